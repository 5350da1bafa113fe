// A count of the test program's allocations, for tests that a computation allocates nothing
// once its storage has grown. Linking support_allocation_counter into a test program replaces
// its operator new and operator delete by counting ones.
#pragma once

namespace support {

// Whether allocations are counted: not under the address sanitizer, which keeps allocations of
// its own. Tests of the count skip themselves without it.
bool allocationsCounted();

// The allocations made by the test program so far.
long allocationCount();

}  // namespace support
