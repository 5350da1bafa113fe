// The wording of the kernels' failures.
#include "analysis/kernel_messages.h"

// Words a kernel failure as one message line: the fault picks the sentence, and the failure's two
// numbers, made text beforehand, fill it.
std::string kernelMessage(const KernelFailure& failure) {
  // What this number stands for depends on the fault: a categorization, item, booklet or count of
  // score vectors.
  const std::string subject = std::to_string(failure.subject);
  const std::string value = std::to_string(failure.value);
  switch (failure.fault) {
    case KernelFault::categoryCount:
      return " ***Error: categorization " + subject + " has " + value +
             " categories; 2 to 4 can be analysed";
    case KernelFault::negativeWeight:
      return " ***Error: item " + subject + " has a negative discrimination index";
    case KernelFault::itemSetTooLarge:
      return " ***Error: the items of booklet " + subject + " can give a score above " + value;
    case KernelFault::workSpaceSize:
      return " ***Error: work space for " + subject + " score vectors";
    case KernelFault::workSpaceMemory:
      return " ***Error: not enough memory for the work space of " + subject + " score vectors";
    case KernelFault::scoreVectorsMemory:
      return " ***Error: not enough memory for the " + subject +
             " score vectors of one total score";
  }
  // A fault without a case above ends here, its numbers left out.
  return " ***Error: a computation of the conditional tables failed";
}
