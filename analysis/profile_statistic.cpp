// Classification of one observed profile: its statistic, its type and the trivial rule in one
// step, as the analysis of a person needs them.
#include "analysis/profile_statistic.h"

ProfileClass classifyProfile(int ncat, std::span<const int16> x, std::span<const double> e,
                             std::span<const int16> categoryMaxScore, double median) {
  ProfileClass result;
  result.statistic = profileStatistic(ncat, x, e, categoryMaxScore);
  result.type = finalProfileType(ncat, profileType(ncat, x, e), result.statistic, median);
  return result;
}
