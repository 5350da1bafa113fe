// Building the rotated block design and the categorizations of a simulated job.
#include "tools/simulate/design.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "tools/simulate/random.h"

namespace simulate {

namespace {

// Share of the items of a later categorization that stay outside it.
constexpr double outsideShare = 0.1;

// Gives every item of every block its category in every categorization: a random first few
// positions of the block take the categories 1..c in turn, so that each category appears in
// the block; the rest draw a category (or, in later categorizations, none).
void assignCategories(Design& design, Random& random) {
  const int categorizations = int(design.categoryCounts.size());
  design.categoryOf.assign(design.itemCount, std::vector<int>(categorizations, 0));
  std::vector<int> positions;
  for (size_t block = 0; block < design.blockFirst.size(); ++block) {
    const int first = design.blockFirst[block], size = design.blockSize[block];
    for (int j = 0; j < categorizations; ++j) {
      const int c = design.categoryCounts[j];
      positions.resize(size);
      std::iota(positions.begin(), positions.end(), 0);
      for (int p = size - 1; p > 0; --p)  // Fisher-Yates with the simulator's own stream
        std::swap(positions[p], positions[random.below(p + 1)]);
      for (int p = 0; p < size; ++p) {
        int category;
        if (p < c)
          category = p + 1;
        else if (j > 0 && random.chance(outsideShare))
          category = 0;
        else
          category = 1 + int(random.below(c));
        design.categoryOf[first - 1 + positions[p]][j] = category;
      }
    }
  }
}

}  // namespace

std::vector<int> categoryCountsFor(int categorizations) {
  static const int counts[] = {2, 3, 4, 2};
  return std::vector<int>(counts, counts + categorizations);
}

Design buildDesign(const Options& options) {
  Design design;
  const int booklets = options.booklets;
  const int perBooklet = std::min(options.blocksPerBooklet, booklets);
  design.categoryCounts = categoryCountsFor(options.categorizations);
  const int largestCategoryCount =
      *std::max_element(design.categoryCounts.begin(), design.categoryCounts.end());

  // As many blocks as booklets; the items are spread over them as evenly as possible.
  const long items = std::lround(double(options.itemsPerBooklet) * booklets / perBooklet);
  if (items > 32767)
    throw OptionError("the design needs " + std::to_string(items) +
                      " items, more than 32767: fewer booklets or items per booklet");
  design.itemCount = int(items);
  const int base = design.itemCount / booklets, extra = design.itemCount % booklets;
  if (base < largestCategoryCount)
    throw OptionError("blocks of " + std::to_string(base) + " items cannot hold all " +
                      std::to_string(largestCategoryCount) +
                      " categories: more items per booklet or fewer blocks per booklet");
  int next = 1;
  for (int block = 0; block < booklets; ++block) {
    design.blockFirst.push_back(next);
    design.blockSize.push_back(base + (block < extra ? 1 : 0));
    next += design.blockSize.back();
  }

  design.bookletBlocks.resize(booklets);
  design.bookletItems.resize(booklets);
  for (int b = 0; b < booklets; ++b) {
    for (int t = 0; t < perBooklet; ++t) {
      const int block = (b + t) % booklets;
      design.bookletBlocks[b].push_back(block);
      for (int i = 0; i < design.blockSize[block]; ++i)
        design.bookletItems[b].push_back(design.blockFirst[block] + i);
    }
    design.maxBookletLength = std::max(design.maxBookletLength, int(design.bookletItems[b].size()));
  }

  Random random(options.seed, designStream);
  assignCategories(design, random);
  return design;
}

}  // namespace simulate
