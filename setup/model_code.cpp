// The refusal of a model code the program does not know.
#include "setup/model_code.h"

#include <string>

#include "recordio/job_error.h"

void requireKnownModelCode(int modelCode) {
  if (isKnownModelCode(modelCode)) return;
  throw JobError(" ***Error: model code " + std::to_string(modelCode) +
                 " is not known; it must be 1 or 2");
}
