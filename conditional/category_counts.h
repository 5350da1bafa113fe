// How many categories, category pairs and profile types a categorization can have, and how
// they are numbered. Every table of the kernels and of the analysis that holds one entry per
// category, pair or type is sized from these.
//
// Such tables are indexed from 1 with entry 0 unused, so each is one entry longer than the
// largest count it holds: the ...ArraySize constants below. The entries (a, b), b <= a, of a
// symmetric matrix over the categories, the pairs, are numbered row by row: 1 is (1,1), 2 is
// (2,1), 3 is (2,2), 4 is (3,1), ..., 10 is (4,4).
#pragma once

#include "recordio/fixed_width.h"

// Largest number of categories of a categorization the analysis takes.
inline constexpr int maxCategories = 4;
// Largest number of category pairs (four categories).
inline constexpr int maxPairCount = maxCategories * (maxCategories + 1) / 2;
// Largest number of final profile types (three categories), and of the types before the trivial
// ones are told apart, which are half of them.
inline constexpr int maxProfileTypes = 12;
inline constexpr int maxNonTrivialTypes = maxProfileTypes / 2;

// Sizes of the tables indexed from 1: categories [1..ncat], pairs [1..pairCount], final types
// [1..profileTypeCount] and types before the trivial shift [1..profileTypeCount / 2].
inline constexpr int categoryArraySize = maxCategories + 1;
inline constexpr int pairArraySize = maxPairCount + 1;
inline constexpr int profileTypeArraySize = maxProfileTypes + 1;
inline constexpr int nonTrivialTypeArraySize = maxNonTrivialTypes + 1;

// Returns the number of category pairs of ncat categories.
constexpr int pairCount(int ncat) { return ncat * (ncat + 1) / 2; }

// Returns the number of pair (a, b), for either order of a and b.
constexpr int pairIndex(int a, int b) { return a >= b ? a * (a - 1) / 2 + b : b * (b - 1) / 2 + a; }

// Returns the number of final profile types: 4 for two categories, 12 for three, 0 otherwise
// (four categories are not classified).
constexpr int16 profileTypeCount(int ncat) { return ncat == 2 ? 4 : ncat == 3 ? 12 : 0; }

static_assert(pairCount(maxCategories) == maxPairCount);
static_assert(pairIndex(maxCategories, maxCategories) == maxPairCount);
static_assert(profileTypeCount(3) == maxProfileTypes);
