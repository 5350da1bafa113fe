// The items of a categorization as the kernels read them, made from the item table: terms at
// ability 0 under model code 1, odds with the guessing parameter under model code 2, and the
// items outside the categorization left out of the item sets.
#include "analysis/kernel_items.h"

#include <gtest/gtest.h>

#include <vector>

#include "conditional/symmetric_functions.h"
#include "support/item_fixture.h"

namespace {

TEST(CategorizationItems, EnterEachItemByItsTermsOrItsOddsAtAbilityZero) {
  // Item 1 has a guessing parameter, item 3 two response categories and weight 2; item 2 lies
  // outside categorization 2.
  const Fixture f =
      makeFixture({{1, {1.0}, {1, 1}, 0.2}, {1, {2.0}, {2, 0}, 0.0}, {2, {0.5, 3.0}, {2, 2}, 0.0}},
                  {{1, 2, 3}});
  const CategorizationItems model1 = categorizationItems(f.items, 2, 2, 1);
  EXPECT_EQ(model1.categorization, 2);
  EXPECT_EQ(model1.ncat, 2);
  EXPECT_EQ(model1.category, (std::vector<int16>{0, 1, 0, 2}));
  EXPECT_EQ(model1.weight, (std::vector<int16>{0, 1, 1, 2}));
  EXPECT_EQ(model1.levels, (std::vector<int16>{0, 1, 1, 2}));
  // Guessing plays no part under model 1.
  EXPECT_EQ(model1.parameters, (std::vector<double>{1.0, 2.0, 0.5, 3.0}));
  EXPECT_EQ(model1.parametersOf(3)[1], 3.0);

  const CategorizationItems model2 = categorizationItems(f.items, 1, 2, 2);
  EXPECT_EQ(model2.category, (std::vector<int16>{0, 1, 2, 2}));
  EXPECT_DOUBLE_EQ(model2.parametersOf(1)[0], 1.5);  // p = 0.5 * 0.8 + 0.2 = 0.6: odds 1.5
  EXPECT_EQ(model2.parametersOf(2)[0], 2.0);
  EXPECT_EQ(model2.parametersOf(3)[1], 3.0);
  SymmetricFunctionSet set;
  set.computeSymmetricFunctions(model2, 1, bookletItems(f, 1), {});
  EXPECT_DOUBLE_EQ(set.gammaIn(1)[1], 1.5);
  EXPECT_DOUBLE_EQ(set.gammaAll()[1], 3.5);
}

}  // namespace
