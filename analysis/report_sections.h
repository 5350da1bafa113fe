// The values of a categorization's report tables, computed once after its pass over the person
// records: the disposition table, the items-per-category table and the contingency tables. The
// report's text writers (analysis/disposition_tables.h, analysis/contingency_tables.h) and the
// web page render the same values, so that the two can never disagree on a count or a total.
//
// Letters: j is a categorization, k a category of it. Arrays that hold categories or types are
// indexed from 1 (entry 0 unused, or "code zero" where said); rows are listed in their order.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "analysis/categorization_driver.h"
#include "recordio/fixed_width.h"
#include "setup/job_tables.h"

// One line of the disposition table is a DispositionCounts (analysis/categorization_driver.h).
struct DispositionRow {
  std::string groupLabel;  // as in the label file, 16 characters
  DispositionCounts counts;
};

struct DispositionTable {
  std::vector<DispositionRow> groups;  // groups 1..groupCount in order
  DispositionCounts total;             // the sums over the groups
};

// One line of the items-per-category table: a booklet's items, or all items of the item file.
struct ItemCountRow {
  int booklet = 0;             // 0 for all items
  bool lacksCategory = false;  // the booklet has no item in some category 1..ncat
  // [0] the items outside the categorization ("code zero"), [1..ncat] those of each category.
  std::array<int, maxCategories + 1> items{};
  int total = 0;  // the sum of [0..ncat]
};

struct ItemsPerCategoryTable {
  int ncat = 0;
  std::vector<std::string> categoryLabels;  // [1..ncat], 16 characters each
  std::vector<ItemCountRow> booklets;       // booklets 1..bookletCount in order
  ItemCountRow allItems;

  // Returns whether some booklet is marked as lacking a category.
  bool anyLacking() const;
};

// Width of a column label of a profile type.
inline constexpr int typeLabelLength = 17;

// Column labels of the non-trivial types, [1..profileTypeCount/2].
using TypeLabels = std::array<std::string, maxProfileTypes / 2 + 1>;

// One group's line of the contingency tables: the observed and the expected number of its
// persons of each profile type, [1..typeCount].
struct TypeCountRow {
  std::string groupLabel;  // as in the label file, 16 characters
  std::array<int32, maxProfileTypes + 1> observed{};
  std::array<double, maxProfileTypes + 1> expected{};
};

struct ContingencyTable {
  int typeCount = 0;  // 4 or 12; 0 (and no groups) for a categorization without profile types
  TypeLabels typeLabels;
  std::vector<TypeCountRow> groups;  // groups 1..groupCount in order

  int nonTrivialCount() const { return typeCount / 2; }
  // Returns the column label of type t (1..typeCount): a trivial type has the label of the
  // non-trivial type it shifts.
  const std::string& typeLabel(int t) const { return typeLabels[(t - 1) % nonTrivialCount() + 1]; }
};

// The three tables of one categorization.
struct ReportTables {
  DispositionTable dispositions;
  ItemsPerCategoryTable itemsPerCategory;
  ContingencyTable contingency;
};

// Returns the column labels of the non-trivial types at [1..profileTypeCount/2], each 17
// characters: for category k (1..ncat) its label (at [k] of `categoryLabels`, blank padded to
// 16) followed by "+" right after its last non-blank character, the column of the profiles in
// which only category k lies above its expectation; with three categories also, at [k + 3],
// the same with "-", the column of the profiles in which every category but k lies above.
// Requires ncat 2 or 3.
TypeLabels buildTypeLabels(int ncat, std::span<const std::string> categoryLabels);

// `groupLabels` and `tallies` hold the groups at [1..groupCount] (entry 0 unused).
DispositionTable tabulateDispositions(std::span<const std::string> groupLabels,
                                      std::span<const GroupTally> tallies);

// The items of every booklet in the ncat categories of categorization j, with the category
// labels at [1..ncat] of `categoryLabels` and the booklets that lack a category at
// [1..bookletCount] of `lacksCategory` (a booklet beyond its end lacks none).
ItemsPerCategoryTable tabulateItemsPerCategory(const BookletTable& booklets, int j, int ncat,
                                               std::span<const std::string> categoryLabels,
                                               const std::vector<bool>& lacksCategory);

// The type counts of every group for ncat categories; an empty table when ncat has no profile
// types (four categories).
ContingencyTable tabulateTypeCounts(int ncat, std::span<const std::string> categoryLabels,
                                    std::span<const std::string> groupLabels,
                                    std::span<const GroupTally> tallies);

// All three tables of categorization j with ncat categories, from the same arguments as above.
ReportTables tabulateReportTables(const BookletTable& booklets, int j, int ncat,
                                  std::span<const std::string> categoryLabels,
                                  const std::vector<bool>& lacksCategory,
                                  std::span<const std::string> groupLabels,
                                  std::span<const GroupTally> tallies);
