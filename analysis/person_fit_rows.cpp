// The groups' shares of persons with a small p-value of the profile.
#include "analysis/person_fit_rows.h"

#include <cmath>

// Turns each group's tally into one row, passing over entry 0 and leaving a group without persons
// before any division by n. With 100 persons, 8 below, 4 expected and variance 4, the mean is
// 0.08, the standard error 2 / 100 = 0.02 and z = 0.04 / 0.02 = 2.
void appendPersonFitRows(const CategorizationOutcome& outcome, std::vector<GroupTestRow>& rows) {
  for (size_t g = 1; g < outcome.personFit.size(); ++g) {
    const PersonFitTally& tally = outcome.personFit[g];
    GroupTestRow& row = rows.emplace_back();
    row.categorization = outcome.categorization;
    row.test = GroupTestKind::PersonFit;
    row.group = static_cast<int>(g);
    row.n = tally.persons;
    if (tally.persons == 0) {
      row.note = noProfilePNote;
      continue;
    }
    const double n = static_cast<double>(tally.persons);
    row.hasMean = true;
    row.hasExpected = true;
    row.mean = static_cast<double>(tally.below) / n;
    row.expected = tally.expectedBelow / n;
    row.standardError = std::sqrt(tally.varianceBelow) / n;
    row.z = (row.mean - row.expected) / row.standardError;
    // The division above then gave an infinite z or NaN.
    if (row.standardError == 0.0) row.note = zeroStandardErrorNote;
    if (tally.persons < fewPersons) {
      if (!row.note.empty()) row.note += "; ";
      row.note += fewPersonsNote;
    }
  }
}
