// Chi-square tail probabilities from Boost.Math, and the adjustments of Holm and of
// Benjamini and Hochberg.
#include "analysis/p_values.h"

#include <algorithm>
#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>
#include <limits>

namespace {

// Domain and overflow errors give NaN and infinity instead of exceptions; the arguments are
// checked before the call, so neither is expected. Results below the smallest double are 0.
using Policy = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>>;

// The places of the p-values that are numbers, from the smallest p to the largest (ties in
// their order).
std::vector<size_t> ascendingNumbers(std::span<const double> p) {
  std::vector<size_t> order;
  for (size_t i = 0; i < p.size(); ++i) {
    if (!std::isnan(p[i])) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return p[a] < p[b]; });
  return order;
}

}  // namespace

double chiSquareSurvival(double x, int df) {
  if (std::isnan(x) || df < 1) return std::numeric_limits<double>::quiet_NaN();
  if (x <= 0.0) return 1.0;
  if (std::isinf(x)) return 0.0;
  const boost::math::chi_squared_distribution<double, Policy> distribution(df);
  return boost::math::cdf(boost::math::complement(distribution, x));
}

std::vector<double> holmAdjusted(std::span<const double> p) {
  std::vector<double> adjusted(p.size(), std::numeric_limits<double>::quiet_NaN());
  const std::vector<size_t> order = ascendingNumbers(p);
  const double m = static_cast<double>(order.size());
  double running = 0.0;
  for (size_t rank = 0; rank < order.size(); ++rank) {
    const double scaled = std::min(1.0, (m - static_cast<double>(rank)) * p[order[rank]]);
    running = std::max(running, scaled);
    adjusted[order[rank]] = running;
  }
  return adjusted;
}

std::vector<double> benjaminiHochbergAdjusted(std::span<const double> p) {
  std::vector<double> adjusted(p.size(), std::numeric_limits<double>::quiet_NaN());
  const std::vector<size_t> order = ascendingNumbers(p);
  const double m = static_cast<double>(order.size());
  double running = 1.0;
  for (size_t rank = order.size(); rank-- > 0;) {
    const double scaled = m / static_cast<double>(rank + 1) * p[order[rank]];
    running = std::min(running, scaled);
    adjusted[order[rank]] = running;
  }
  return adjusted;
}

std::string_view pAdjustmentName(PAdjustment method) {
  return method == PAdjustment::holm ? "holm" : "bh";
}

std::optional<PAdjustment> parsePAdjustment(std::string_view name) {
  if (name == "holm") return PAdjustment::holm;
  if (name == "bh") return PAdjustment::benjaminiHochberg;
  return std::nullopt;
}

const char* pAdjustmentNames() { return "holm or bh"; }

std::vector<double> adjustedPValues(std::span<const double> p, PAdjustment method) {
  return method == PAdjustment::holm ? holmAdjusted(p) : benjaminiHochbergAdjusted(p);
}
