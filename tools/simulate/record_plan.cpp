// Planning the columns of the simulated data records and the exclusion settings.
#include "tools/simulate/record_plan.h"

#include <cmath>

namespace simulate {

namespace {

int digits(int value) { return value >= 10 ? 1 + digits(value / 10) : 1; }

}  // namespace

RecordPlan planRecords(const Options& options, const Design& design) {
  RecordPlan plan;
  // Exclusion codes lie above every score, so that no true score is ever taken for one.
  plan.exclusionCodes = options.maxScore < 8 ? std::vector<int>{8, 9} : std::vector<int>{98, 99};
  plan.responseWidth = plan.exclusionCodes.back() > 9 ? 2 : 1;
  // Faulty records carry booklet bookletCount + 1 or group groupCount + 1, so the fields are
  // wide enough for these too.
  plan.bookletWidth = digits(options.booklets + 1);
  plan.groupWidth = digits(options.groups + 1);
  plan.bookletColumn = 10;
  plan.groupColumn = plan.bookletColumn + plan.bookletWidth + 1;
  plan.firstResponseColumn = plan.groupColumn + plan.groupWidth + 1;
  plan.responseFieldCount = options.layoutCode == 0 ? design.maxBookletLength : design.itemCount;
  plan.longestLine = plan.firstResponseColumn - 1 + plan.responseFieldCount * plan.responseWidth;
  if (plan.longestLine > 2047)
    throw OptionError("data lines of " + std::to_string(plan.longestLine) +
                      " characters exceed the 2047 a record may hold: fewer items" +
                      (options.layoutCode != 0 ? " or --layout-code 0" : ""));

  // MAXEXCL lets through the records whose number of exclusions is usual for the rate (mean
  // plus two standard deviations of the count in the longest booklet), so that a small share
  // of records is set aside for too many of them, as in real data.
  const double mean = options.exclusionRate * design.maxBookletLength;
  plan.maxExcl =
      options.maxExcl >= 0 ? options.maxExcl : int(std::ceil(mean + 2.0 * std::sqrt(mean)));
  plan.minSc = options.minSc;

  const std::string w = std::to_string(plan.responseWidth);
  const std::string n = std::to_string(plan.responseFieldCount);
  if (options.layout == LayoutKind::Numbers) {
    plan.layoutLine = std::to_string(plan.bookletColumn) + " " + std::to_string(plan.bookletWidth) +
                      " " + std::to_string(plan.groupColumn) + " " +
                      std::to_string(plan.groupWidth) + " " +
                      std::to_string(plan.firstResponseColumn) + " " + w;
  } else {
    plan.layoutLine = "(9X,I" + std::to_string(plan.bookletWidth) + ",1X,I" +
                      std::to_string(plan.groupWidth) + ",1X," + n + "I" + w + ")";
  }
  return plan;
}

}  // namespace simulate
