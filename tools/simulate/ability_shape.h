// The shapes of a group's ability distribution: normal, skewed and bimodal, each standardized
// to mean 0 and standard deviation 1, so that a group's mean and spread stay those of the
// options whatever the shape.
#pragma once

#include "tools/simulate/options.h"
#include "tools/simulate/random.h"

namespace simulate {

// Returns one standardized ability of the shape. Normal: a standard normal value (one draw of
// Random::normal, as the simulator has always drawn it). Skewed: (G - 4) / 2 with G gamma of
// shape 4 and scale 1, skewness 1 with the long tail toward high abilities. Bimodal: with
// equal chance a normal value of mean -0.8 or +0.8 and standard deviation 0.6.
double standardizedAbility(Random& random, AbilityShape shape);

}  // namespace simulate
