// Which fields of a layout take the values of one write, found without writing: the walk the
// writer makes through the layout, up to the end of the first line. The trial of a data record
// layout uses it to say what keeps a layout from holding one record.
#pragma once

#include <cstdint>
#include <vector>

#include "recordio/layout.h"

namespace recordio {

struct FirstLineFields {
  // How the walk ended.
  enum class End : std::uint8_t {
    AllValues,    // every value has its field on the first line
    LayoutEnded,  // the layout ended with values left: the write would go on on a second line
    NewLine,      // a '/' ends the first line
    Fault,        // a run-time repeat count (the walk has none), or a layout that goes on and
                  // on without taking a value
  };

  // The data items (I, F, E, A) that take values 1, 2, ... in this order; at most the count
  // of values.
  std::vector<const LayoutItem*> fields;
  End end = End::AllValues;
};

// Walks `layout` as a write of `count` values without run-time counts goes through it, until
// the values have their fields, the layout ends, a '/' is met or the walk cannot go on. The
// items point into `layout`.
FirstLineFields firstLineFields(const Layout& layout, size_t count);

}  // namespace recordio
