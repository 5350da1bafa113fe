// The counts of the persons' patterns and the terms of the parameters' error from them.
#include "analysis/item_parameter_error.h"

#include "conditional/expected_score_derivatives.h"

// Condenses the persons of a categorization into counts per item set, total score and group, then
// turns those counts into the Jacobians and their products with the covariance matrix.
// startCategorization must come first, because addPerson uses its items to reduce the exclusions
// and terms uses its tables and group count. terms reads the counts without changing them, and the
// next start clears them.
void ItemParameterError::startCategorization(const CategorizationItems& items,
                                             const ItemTable& table, int groupCount) {
  items_ = &items;
  table_ = &table;
  groups_ = groupCount;
  counts_.clear();
}

// The exclusions are reduced to those inside the categorization before they form the key, so
// persons who differ only in exclusions outside it share one pattern. A new pattern starts at 0
// through the map's operator[].
void ItemParameterError::addPerson(int group, int booklet, std::span<const int16> excluded,
                                   int totalScore) {
  excludedInCategorization(*items_, excluded, scratch_);
  Pattern key{static_cast<int16>(booklet), scratch_};
  ++counts_[std::move(key)][{static_cast<int16>(totalScore), static_cast<int16>(group)}];
}

ParameterErrorTerms ItemParameterError::terms() const {
  const int ncat = items_->ncat;
  const size_t parameters = static_cast<size_t>(covariance_.parameterCount);
  ParameterErrorTerms terms;
  terms.ncat = ncat;
  terms.groups = groups_;
  terms.jacobian.assign(static_cast<size_t>(groups_) + 1,
                        std::vector<double>(static_cast<size_t>(ncat) * parameters, 0.0));
  std::vector<int64> persons(static_cast<size_t>(groups_) + 1, 0);

  ExpectedScoreDerivatives derivatives;
  std::vector<int16> scores;
  for (const auto& [set, patterns] : counts_) {
    scores.clear();
    // The map is sorted by score, then group, so equal scores are adjacent and comparing with the
    // last one is enough: keys (3,1), (3,2), (5,1) give the scores 3, 5.
    for (const auto& [pattern, count] : patterns) {
      if (scores.empty() || scores.back() != pattern.first) scores.push_back(pattern.first);
    }
    expectedScoreDerivatives(*items_, set.booklet, booklets_.itemsOf(set.booklet), set.excluded,
                             scores, derivatives);
    // q only moves forward, as the patterns come in the order that built the scores; it needs no
    // bound because each pattern's score is in the list.
    size_t q = 0;
    for (const auto& [pattern, count] : patterns) {
      while (scores[q] != pattern.first) ++q;
      const int g = pattern.second;
      persons[static_cast<size_t>(g)] += count;
      std::vector<double>& jacobian = terms.jacobian[static_cast<size_t>(g)];
      for (int p = 0; p < derivatives.parameterCount(); ++p) {
        // Steps count from 1, so step 1 of an item lands on the item's offset itself. This column
        // must match the parameter order of the covariance matrix.
        const size_t position =
            static_cast<size_t>(table_->paramOffset[static_cast<size_t>(
                derivatives.parameterItem[static_cast<size_t>(p)])]) +
            static_cast<size_t>(derivatives.parameterStep[static_cast<size_t>(p)] - 1);
        for (int j = 1; j <= ncat; ++j) {
          // The mean deviation is observed minus expected: it moves against the expectation.
          jacobian[static_cast<size_t>(j - 1) * parameters + position] -=
              static_cast<double>(count) * derivatives.at(static_cast<int>(q), p, j);
        }
      }
    }
  }
  for (int g = 1; g <= groups_; ++g) {
    // Skipping an empty group avoids 0/0 and leaves its Jacobian at zero.
    if (persons[static_cast<size_t>(g)] == 0) continue;
    const double n = static_cast<double>(persons[static_cast<size_t>(g)]);
    for (double& entry : terms.jacobian[static_cast<size_t>(g)]) entry /= n;
  }

  // J_g Σ first, then its products with every J_h.
  const size_t n = static_cast<size_t>(groups_) + 1;
  // Sized by maxCategories rather than ncat because index() strides by it; group 0 stays unused.
  terms.cross.assign(n * n * maxCategories * maxCategories, 0.0);
  std::vector<double> times(static_cast<size_t>(ncat) * parameters);
  for (int g = 1; g <= groups_; ++g) {
    const std::vector<double>& jg = terms.jacobian[static_cast<size_t>(g)];
    for (int a = 0; a < ncat; ++a) {
      const double* row = jg.data() + static_cast<size_t>(a) * parameters;
      for (size_t c = 0; c < parameters; ++c) {
        double sum = 0.0;
        for (size_t p = 0; p < parameters; ++p) {
          sum += row[p] * covariance_.matrix[p * parameters + c];
        }
        times[static_cast<size_t>(a) * parameters + c] = sum;
      }
    }
    for (int h = 1; h <= groups_; ++h) {
      const std::vector<double>& jh = terms.jacobian[static_cast<size_t>(h)];
      for (int a = 1; a <= ncat; ++a) {
        for (int b = 1; b <= ncat; ++b) {
          double sum = 0.0;
          for (size_t p = 0; p < parameters; ++p) {
            sum += times[static_cast<size_t>(a - 1) * parameters + p] *
                   jh[static_cast<size_t>(b - 1) * parameters + p];
          }
          terms.at(g, h, a, b) = sum;
        }
      }
    }
  }
  return terms;
}
