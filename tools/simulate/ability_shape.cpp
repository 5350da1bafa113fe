// Drawing standardized abilities of the three shapes.
#include "tools/simulate/ability_shape.h"

#include <cmath>

namespace simulate {

namespace {

constexpr double gammaShape = 4.0;
constexpr double modeDistance = 0.8;  // the two modes at -0.8 and +0.8 ...
constexpr double modeSpread = 0.6;    // ... each with this SD: 0.8^2 + 0.6^2 = 1

// A gamma value of the shape (at least 1) and scale 1, by the squeeze method of Marsaglia and
// Tsang: a transformed normal value, accepted with the exact density ratio.
double gamma(Random& random, double shape) {
  const double d = shape - 1.0 / 3.0;
  const double c = 1.0 / std::sqrt(9.0 * d);
  for (;;) {
    const double x = random.normal();
    const double v = std::pow(1.0 + c * x, 3);
    if (v <= 0.0) continue;
    const double u = random.uniform();
    if (u > 0.0 && std::log(u) < 0.5 * x * x + d - d * v + d * std::log(v)) return d * v;
  }
}

}  // namespace

double standardizedAbility(Random& random, AbilityShape shape) {
  switch (shape) {
    case AbilityShape::Normal: return random.normal();
    case AbilityShape::Skewed:
      return (gamma(random, gammaShape) - gammaShape) / std::sqrt(gammaShape);
    case AbilityShape::Bimodal: {
      const double mode = random.chance(0.5) ? modeDistance : -modeDistance;
      return mode + modeSpread * random.normal();
    }
  }
  return random.normal();
}

}  // namespace simulate
