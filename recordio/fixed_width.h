// Fixed-width integer aliases used by every table of the program.
//
// Counts, codes, scores, item numbers and list entries are 16-bit signed values; record and
// disposition counters are 32-bit. Values read from files are range-checked against these
// widths before they are stored.
#pragma once

#include <cstdint>

using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;
