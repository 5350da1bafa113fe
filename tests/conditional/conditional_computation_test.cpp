// Tests of the recomputation as the driver repeats it for person after person: once its
// storage has grown, a recomputation for the same or a smaller item set allocates nothing.
#include "support/conditional_computation.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

#include "support/allocation_counter.h"
#include "support/item_fixture.h"

namespace {

void recompute(ConditionalComputation& c, const CategorizationItems& items, const Fixture& f,
               int booklet, const std::vector<int16>& excluded, bool allScores) {
  c.computeSymmetricFunctions(items, booklet, bookletItems(f, booklet), excluded);
  const int lo = allScores ? 1 : c.itemSetMaxScore() / 2;
  const int hi = allScores ? c.itemSetMaxScore() - 1 : lo;
  c.expectedCategoryScores(lo, hi);
  while (c.conditionalProfileDistribution(lo, hi)) c.setWorkSpaceSize(c.workSpaceSize() * 2);
}

TEST(ConditionalComputation, RecomputingWithinGrownStorageAllocatesNothing) {
  if (!support::allocationsCounted())
    GTEST_SKIP() << "allocations are not counted under the sanitizer";
  // Three categories fill the work space; four have the lists and tables of pairs instead.
  for (const int ncat : {3, 4}) {
    std::mt19937 rng(2718);
    Fixture f = randomFixture(rng, 60, ncat, 2, 3);
    // Booklet 2: every other item of booklet 1, in reverse order.
    std::vector<int16> second{0};
    for (int i = 59; i >= 1; i -= 2) second.push_back(static_cast<int16>(i));
    f.booklets.bookletItems.push_back(second);
    f.booklets.declaredItemCount.push_back(static_cast<int16>(second.size() - 1));

    const std::vector<int16> none;
    const std::vector<int16> three{4, 17, 33};
    const std::vector<int16> one{5};
    const CategorizationItems items = kernelItems(f, 1, ncat);

    // The plain tables, and the scaled ones with their own storage.
    for (const Scaling scaling : {Scaling::whenNeeded, Scaling::always}) {
      ConditionalComputation c;
      c.setScaling(scaling);
      recompute(c, items, f, 1, none, true);
      const long before = support::allocationCount();
      recompute(c, items, f, 2, none, true);
      recompute(c, items, f, 1, none, false);
      recompute(c, items, f, 1, three, false);
      recompute(c, items, f, 2, one, true);
      recompute(c, items, f, 1, none, true);
      const long after = support::allocationCount();
      EXPECT_EQ(after - before, 0) << ncat << (c.scaled() ? " scaled" : " plain");
      EXPECT_EQ(c.scaled(), scaling == Scaling::always);
      if (ncat == 3) {
        EXPECT_GT(c.workSpaceSize(), initialWorkSpaceSize);  // the work space grew
      }
    }
  }
}

}  // namespace
