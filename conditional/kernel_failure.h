// What a kernel could not do, as plain values and no text: the kernels throw a KernelFailure,
// and the analysis, which knows how the program words its messages, turns it into one
// (analysis/kernel_messages.h). So the kernels hold no report text.
#pragma once

#include <cstdint>
#include <exception>

enum class KernelFault {
  categoryCount,       // `subject` categorization with `value` categories, not 2 to 4
  negativeWeight,      // `subject` item with response categories and a negative weight
  itemSetTooLarge,     // the items of booklet `subject` can give a score above `value`
  workSpaceSize,       // work space asked for `subject` score vectors, not a positive number
  workSpaceMemory,     // no memory for the work space of `subject` score vectors
  scoreVectorsMemory,  // no memory for the `subject` score vectors of one total score
};

struct KernelFailure : std::exception {
  KernelFailure(KernelFault why, std::int64_t what, std::int64_t amount = 0)
      : fault(why), subject(what), value(amount) {}
  const char* what() const noexcept override { return "a kernel of the conditional tables failed"; }

  KernelFault fault;
  std::int64_t subject;
  std::int64_t value;
};
