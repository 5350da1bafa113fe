// The messages of what the kernels could not do: the kernels say what failed in plain values
// (conditional/kernel_failure.h), and the analysis words it here, once for every place that
// calls them.
#pragma once

#include <string>

#include "conditional/kernel_failure.h"

// Returns the message line of `failure`, as the run's console and report show it.
std::string kernelMessage(const KernelFailure& failure);
