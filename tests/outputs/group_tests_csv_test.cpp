// The group tests file: its header, the fields of each kind of row (empty where nothing was
// computed, quoted where a label needs it), Holm's adjustment over every categorization, and
// a failed write.
#include "outputs/group_tests_csv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "recordio/job_error.h"

namespace {

// Groups are numbered from 1, so entry 0 only fills the slot. The labels cover the three spellings
// a row needs once the padding is trimmed: a comma forces quotes, inner quotes are doubled inside
// quotes, and "others" stays bare.
const std::vector<std::string> groupLabels = {"", "  girls, 9th   ", "boys \"B\"        ",
                                              "others          "};

TEST(GroupTestsCsvRow, FillsTheFieldsOfEachKindOfRow) {
  struct Case {
    const char* name;
    GroupTestRow row;
    std::string line;
  };
  GroupTestRow mean;
  mean.categorization = 2;
  mean.test = GroupTestKind::Mean;
  mean.group = 1;
  mean.category = 3;
  mean.n = 414;
  mean.hasMean = true;
  mean.mean = -0.39147664323043124;
  mean.standardError = 0.0625;
  // An infinite z is written as -Inf and is not left empty.
  mean.z = -std::numeric_limits<double>::infinity();

  // The copy keeps the mean, standard error and z set above, so the expected empty fields show
  // that hasMean decides whether they are written, not their values.
  GroupTestRow emptyMean = mean;
  emptyMean.n = 0;
  emptyMean.hasMean = false;
  emptyMean.note = noPersonsNote;

  GroupTestRow difference;
  difference.categorization = 1;
  difference.test = GroupTestKind::Difference;
  difference.group = 2;
  difference.otherGroup = 1;
  difference.n = 656;
  difference.otherN = 414;
  difference.hasTest = true;
  difference.df = 1;
  difference.chiSquare = 93.55167544816504;
  difference.pValue = 3.9573252183610914e-22;
  difference.pHolm = 1e-20;

  // hasTest stays false here, so df, chi-square and both p-values come out empty and the note
  // alone tells why.
  GroupTestRow equality;
  equality.categorization = 1;
  equality.test = GroupTestKind::Equality;
  equality.n = 1070;
  equality.note = notPositiveDefiniteNote;

  GroupTestRow types;
  types.categorization = 1;
  types.test = GroupTestKind::Types;
  types.group = 3;
  types.n = 12;
  types.hasTest = true;
  types.df = 2;
  // With hasTest set, a NaN result is written as NaN; an empty field would mean that nothing was
  // computed. The 2 degrees of freedom still appear beside it.
  types.chiSquare = std::numeric_limits<double>::quiet_NaN();
  types.pValue = std::numeric_limits<double>::quiet_NaN();
  types.pHolm = std::numeric_limits<double>::quiet_NaN();
  types.leftOut = "A+ trivial;B, C+ non-trivial";

  GroupTestRow ability;
  ability.categorization = 1;
  ability.test = GroupTestKind::Ability;
  ability.group = 2;
  ability.n = 656;
  ability.hasAbility = true;
  // The ability mean shares the mean column with the other kinds of row, while its standard
  // deviation goes to the sd column near the end; standard_error stays empty.
  ability.abilityMean = 0.34498045792063875;
  ability.abilitySd = 1.0427675799160379;

  // hasAbility remains true with n at 0, so the numbers are still written, next to the note that
  // says where they come from.
  GroupTestRow pooled = ability;
  pooled.n = 0;
  pooled.note = pooledAbilityNote;

  GroupTestRow personFit;
  personFit.categorization = 1;
  personFit.test = GroupTestKind::PersonFit;
  personFit.group = 1;
  personFit.n = 414;
  personFit.hasMean = true;
  personFit.mean = 0.0625;
  personFit.standardError = 0.011;
  personFit.z = 1.25;
  personFit.hasExpected = true;
  personFit.expected = 0.04875;

  const Case cases[] = {
      {"mean", mean, "2,mean,\"girls, 9th\",,3,414,,-0.39147664323043124,0.0625,-Inf,,,,,,,,"},
      {"empty group", emptyMean,
       "2,mean,\"girls, 9th\",,3,0,,,,,,,,,,no persons in the analyses,,"},
      {"difference", difference,
       "1,difference,\"boys \"\"B\"\"\",\"girls, 9th\",,656,414,,,,1,93.55167544816504,"
       "3.9573252183610914e-22,1e-20,,,,"},
      {"equality", equality,
       "1,equality,,,,1070,,,,,,,,,,covariance matrix not positive definite,,"},
      {"types", types, "1,types,others,,,12,,,,,2,NaN,NaN,NaN,\"A+ trivial;B, C+ non-trivial\",,,"},
      {"ability", ability,
       "1,ability,\"boys \"\"B\"\"\",,,656,,0.34498045792063875,,,,,,,,,1.0427675799160379,"},
      {"pooled ability", pooled,
       "1,ability,\"boys \"\"B\"\"\",,,0,,0.34498045792063875,,,,,,,,no persons of the group: "
       "the distribution of all groups together,1.0427675799160379,"},
      {"person fit", personFit,
       "1,person_fit,\"girls, 9th\",,,414,,0.0625,0.011,1.25,,,,,,,,0.04875"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(groupTestsCsvRow(c.row, groupLabels), c.line) << c.name;
  }
}

// Two groups of two categories with opposite means, one person each in the analyses.
std::vector<GroupTally> tallies(double deviation) {
  std::vector<GroupTally> t(3);
  for (int g = 1; g <= 2; ++g) {
    t[g].inAnalyses = 1;
    // The groups mirror each other: for a deviation of 1.5, group 1 gets +1.5 in category 1 and
    // -1.5 in category 2, and group 2 the reverse. Both sums hold magnitudes, the sign being given
    // by which of them is filled.
    const double d = g == 1 ? deviation : -deviation;
    (d > 0 ? t[g].positiveDeviationSum[1] : t[g].negativeDeviationSum[1]) = std::abs(d);
    (d > 0 ? t[g].negativeDeviationSum[2] : t[g].positiveDeviationSum[2]) = std::abs(d);
    t[g].covarianceSum = {0, 0.25, -0.25, 0.25};
  }
  return t;
}

TEST(GroupTestsCsvWriter, AdjustsOverTheTestsOfEveryCategorization) {
  const std::vector<std::string> labels = {"", "A               ", "B               "};
  const std::vector<std::string> categoryLabels = {"", "one", "two", "three", "four"};
  const std::vector<bool> lacks = {false, false};
  GroupTestsCsvWriter writer(labels);
  // Being declared outside the loop, it keeps the tallies of both categorizations alive until the
  // writer has written the file.
  std::vector<std::vector<GroupTally>> kept;
  for (int k = 1; k <= 2; ++k) {
    kept.push_back(tallies(1.5 * k));
    CategorizationOutcome o;
    o.categorization = static_cast<int16>(k);
    o.ncat = 4;  // no type counts: three tests per categorization
    o.tallies = kept.back();
    o.lacksCategory = &lacks;
    o.categoryLabels = categoryLabels;
    // Four categories whose variances make the matrices regular.
    for (GroupTally& t : kept.back()) {
      for (int a = 1; a <= 4; ++a) {
        // Each row of the full matrix sums to 0.75 - 3 * 0.25 = 0, so all four categories together
        // are singular; any three of them give eigenvalues 1, 1 and 0.25, which is positive
        // definite.
        for (int b = 1; b <= a; ++b) t.covarianceSum[pairIndex(a, b)] = a == b ? 0.75 : -0.25;
      }
    }
    writer.onCategorization(o);
  }
  std::ostringstream out;
  writer.write(out, "g.csv");
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) {
    // getline removes only the line feed, so the carriage return left at the end shows that rows
    // end in CR LF.
    ASSERT_TRUE(line.ends_with('\r')) << line;
    lines.push_back(line.substr(0, line.size() - 1));
  }
  // The header, then for each of the two categorizations 2 groups * 4 categories = 8 mean rows and
  // 3 test rows (one per group and one difference): 23 lines.
  ASSERT_EQ(lines.size(), 1u + 2 * (8 + 3));
  EXPECT_EQ(lines[0], std::string(groupTestsHeader) + itemHeader);
  // The comparison above uses the constant itself and would follow any change to it; the
  // spelled-out text pins the names and order of the columns.
  EXPECT_EQ(std::string(groupTestsHeader),
            "categorization,test,group,other_group,category,n,other_n,mean,standard_error,z,df,"
            "chi_square,p_value,p_holm,left_out,note,sd,expected");

  // Six p-values in all; each row's p_holm from its rank among them.
  std::vector<double> p;
  std::vector<double> holm;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> fields;
    std::stringstream row(lines[i]);
    // Splitting at bare commas works because the labels A and B need no quotes. Counted from 0,
    // field 12 is p_value and field 13 p_holm; mean rows leave them empty and are passed over.
    for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
    if (fields.size() > 12 && !fields[12].empty()) {
      p.push_back(std::stod(fields[12]));
      holm.push_back(std::stod(fields[13]));
    }
  }
  ASSERT_EQ(p.size(), 6u);
  // The smallest p-value is multiplied by the number of tests in the whole file.
  const size_t smallest = static_cast<size_t>(std::min_element(p.begin(), p.end()) - p.begin());
  EXPECT_NEAR(holm[smallest], std::min(1.0, 6 * p[smallest]), 1e-15);
  // Below 1/6 the product stays under the cap of 1, so the check above really tells a factor of 6
  // from the 3 of a single categorization.
  EXPECT_LT(p[smallest], 1.0 / 6);
}

TEST(GroupTestsCsvWriter, AFailedWriteNamesTheFile) {
  GroupTestsCsvWriter writer(groupLabels);
  std::ostringstream out;
  // The stream is already bad before the first write, so even a file without any categorization
  // has to report the failure. The path is only used for the message, as the output goes to a
  // string stream.
  out.setstate(std::ios::badbit);
  try {
    writer.write(out, "out/groups.csv");
    ADD_FAILURE() << "no error";
  } catch (const JobError& error) {
    EXPECT_EQ(error.lines().front(), " ***Error while writing the group tests file out/groups.csv");
  }
}

}  // namespace
