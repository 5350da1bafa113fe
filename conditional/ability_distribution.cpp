// The EM fit of a group's ability distribution on the nodes, as a histogram or as a normal
// distribution.
#include "conditional/ability_distribution.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr double likelihoodCutoff = -abilityPatternCutoff;

using Weights = std::vector<double>;

double moment(const Weights& w, double centre, int power) {
  double sum = 0.0;
  for (int q = 0; q < abilityNodeCount; ++q) {
    const double d = abilityOfNode(q) - centre;
    sum += w[static_cast<size_t>(q)] * (power == 1 ? d : d * d);
  }
  return sum;
}

void normalize(Weights& w) {
  double sum = 0.0;
  for (const double x : w) sum += x;
  if (sum > 0.0) {
    for (double& x : w) x /= sum;
  }
}

}  // namespace

int32 AbilityLikelihoodRows::add(std::span<const double> logLikelihood) {
  double top = -std::numeric_limits<double>::infinity();
  for (const double x : logLikelihood) top = std::max(top, x);
  if (!std::isfinite(top)) return -1;
  int first = 0;
  int last = static_cast<int>(logLikelihood.size()) - 1;
  while (!(logLikelihood[static_cast<size_t>(first)] - top >= likelihoodCutoff)) ++first;
  while (!(logLikelihood[static_cast<size_t>(last)] - top >= likelihoodCutoff)) --last;
  const size_t count = static_cast<size_t>(last - first + 1);
  if (used_ + count > chunkValues) {
    chunks_.push_back(std::make_unique<float[]>(std::max(chunkValues, count)));
    used_ = 0;
  }
  float* values = chunks_.back().get() + used_;
  used_ += count;
  for (int q = first; q <= last; ++q) {
    const double x = logLikelihood[static_cast<size_t>(q)] - top;
    values[q - first] = x >= likelihoodCutoff ? static_cast<float>(std::exp(x)) : 0.0f;
  }
  rows_.push_back({values, top, static_cast<int16>(first), static_cast<int16>(count)});
  return static_cast<int32>(rows_.size() - 1);
}

void AbilityPatterns::add(std::span<const double> logLikelihood, double count, bool watched) {
  if (!(count > 0.0)) return;
  add(own_, own_.add(logLikelihood), count, watched);
}

void AbilityPatterns::add(const AbilityLikelihoodRows& rows, int32 row, double count,
                          bool watched) {
  if (row < 0 || !(count > 0.0)) return;
  const AbilityLikelihoodRows::Row& r = rows.rows_[static_cast<size_t>(row)];
  patterns_.push_back({r.values, r.firstNode, r.nodeCount, count, r.logScale, watched});
  records_ += count;
}

// The EM step over the pattern sets: from weights f, the expected records at every node
// (Σ_r n_r P(θ_q | pattern r), into `expected`) and the log likelihood of f. The patterns are
// taken in chunks of abilityPatternsPerChunk, each summed on its own and the chunks' sums added
// in order.
class AbilityEm {
 public:
  AbilityEm(std::span<const AbilityPatterns* const> sets, const AbilityChunkRunner& runner)
      : runner_(runner) {
    size_t count = 0;
    for (const AbilityPatterns* set : sets) count += set->patterns_.size();
    patterns_.reserve(count);
    for (const AbilityPatterns* set : sets) {
      records_ += set->records_;
      patterns_.insert(patterns_.end(), set->patterns_.begin(), set->patterns_.end());
    }
    chunks_ = (patterns_.size() + abilityPatternsPerChunk - 1) / abilityPatternsPerChunk;
    partial_.assign(chunks_ * partialWidth, 0.0);
  }

  double records() const { return records_; }

  double step(const Weights& f, Weights& expected) {
    forEachChunk([&](size_t c) { stepChunk(c, f); });
    std::fill(expected.begin(), expected.end(), 0.0);
    double logLikelihood = 0.0;
    for (size_t c = 0; c < chunks_; ++c) {
      const double* part = partial_.data() + c * partialWidth;
      logLikelihood += part[abilityNodeCount];
      for (int q = 0; q < abilityNodeCount; ++q) expected[static_cast<size_t>(q)] += part[q];
    }
    return logLikelihood;
  }

  // Whether the expected ability of every watched pattern differs by less than `tolerance`
  // between f and g. A chunk stops at its first pattern that moved further, so that the test
  // costs little while the fit is far from settled.
  bool abilitiesSettled(const Weights& f, const Weights& g, double tolerance) {
    forEachChunk([&](size_t c) { partial_[c * partialWidth] = chunkSettled(c, f, g, tolerance); });
    for (size_t c = 0; c < chunks_; ++c) {
      if (partial_[c * partialWidth] == 0.0) return false;
    }
    return true;
  }

 private:
  // A chunk's sums: the expected records at the nodes, then the log likelihood.
  static constexpr size_t partialWidth = abilityNodeCount + 1;

  template <class Work>
  void forEachChunk(const Work& work) {
    if (runner_ && chunks_ > 1) {
      runner_(chunks_, std::function<void(size_t)>(work));
    } else {
      for (size_t c = 0; c < chunks_; ++c) work(c);
    }
  }

  std::span<const AbilityPatterns::Pattern> chunk(size_t c) const {
    const size_t first = c * abilityPatternsPerChunk;
    return std::span<const AbilityPatterns::Pattern>(patterns_).subspan(
        first, std::min(abilityPatternsPerChunk, patterns_.size() - first));
  }

  void stepChunk(size_t c, const Weights& f) {
    double* __restrict out = partial_.data() + c * partialWidth;
    std::fill(out, out + partialWidth, 0.0);
    double logLikelihood = 0.0;
    for (const AbilityPatterns::Pattern& p : chunk(c)) {
      const float* __restrict l = p.values;
      const double* __restrict w = f.data() + p.firstNode;
      const int n = p.nodeCount;
      // Four sums side by side, so that the additions need not wait for one another.
      double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
      int i = 0;
      for (; i + 4 <= n; i += 4) {
        s0 += l[i] * w[i];
        s1 += l[i + 1] * w[i + 1];
        s2 += l[i + 2] * w[i + 2];
        s3 += l[i + 3] * w[i + 3];
      }
      for (; i < n; ++i) s0 += l[i] * w[i];
      const double sum = (s0 + s1) + (s2 + s3);
      if (!(sum > 0.0)) {
        logLikelihood = -std::numeric_limits<double>::infinity();
        continue;
      }
      logLikelihood += p.count * (p.logScale + std::log(sum));
      const double factor = p.count / sum;
      double* __restrict e = out + p.firstNode;
      for (i = 0; i < n; ++i) e[i] += factor * l[i] * w[i];
    }
    out[abilityNodeCount] = logLikelihood;
  }

  double chunkSettled(size_t c, const Weights& f, const Weights& g, double tolerance) const {
    for (const AbilityPatterns::Pattern& p : chunk(c)) {
      if (!p.watched) continue;
      const float* l = p.values;
      const double* theta = nodeAbility_.data() + p.firstNode;
      const double* wf = f.data() + p.firstNode;
      const double* wg = g.data() + p.firstNode;
      double sf = 0.0, tf = 0.0, sg = 0.0, tg = 0.0;
      for (int i = 0; i < p.nodeCount; ++i) {
        const double lf = l[i] * wf[i];
        const double lg = l[i] * wg[i];
        sf += lf;
        tf += lf * theta[i];
        sg += lg;
        tg += lg * theta[i];
      }
      if (sf > 0.0 && sg > 0.0 && !(std::abs(tf / sf - tg / sg) < tolerance)) return 0.0;
    }
    return 1.0;
  }

  const AbilityChunkRunner& runner_;
  std::vector<AbilityPatterns::Pattern> patterns_;
  size_t chunks_ = 0;
  std::vector<double> partial_;  // partialWidth a chunk
  std::array<double, abilityNodeCount> nodeAbility_ = [] {
    std::array<double, abilityNodeCount> theta{};
    for (int q = 0; q < abilityNodeCount; ++q) theta[static_cast<size_t>(q)] = abilityOfNode(q);
    return theta;
  }();
  double records_ = 0.0;
};

std::vector<double> normalNodeWeights(double mean, double sd) {
  Weights w(abilityNodeCount, 0.0);
  if (sd >= abilityNodeStep / 4.0) {
    for (int q = 0; q < abilityNodeCount; ++q) {
      const double z = (abilityOfNode(q) - mean) / sd;
      w[static_cast<size_t>(q)] = std::exp(-0.5 * z * z);
    }
    normalize(w);
  }
  double sum = 0.0;
  for (const double x : w) sum += x;
  if (!(sum > 0.0)) {
    const double at = std::round(mean / abilityNodeStep) + abilityNodeHalfCount;
    const int q = static_cast<int>(std::clamp(at, 0.0, double{abilityNodeCount - 1}));
    w[static_cast<size_t>(q)] = 1.0;
  }
  return w;
}

namespace {

void describe(AbilityDistributionFit& fit) {
  fit.mean = moment(fit.weights, 0.0, 1);
  fit.sd = std::sqrt(std::max(moment(fit.weights, fit.mean, 2), 0.0));
}

// EM of the normal form. On the nodes the form is an exponential family in θ and θ², so its
// likelihood is largest where the mean and variance of the distribution on the nodes equal
// those of the expected records at the nodes; each step moves the normal's parameters by the
// difference between the two (the nodes cut the normal's tails and are coarse for a narrow
// one, so the parameters are not the moments themselves).
void fitNormal(AbilityEm& em, const AbilityFitControl& control, double mean, double sd,
               AbilityDistributionFit& fit) {
  Weights expected(abilityNodeCount);
  double previous = -std::numeric_limits<double>::infinity();
  for (int steps = 0; steps < control.maxIterations; ++steps) {
    const Weights f = normalNodeWeights(mean, sd);
    const double logLikelihood = em.step(f, expected);
    ++fit.iterations;
    normalize(expected);
    const double targetMean = moment(expected, 0.0, 1);
    const double targetSd = std::sqrt(std::max(moment(expected, targetMean, 2), 0.0));
    const double haveMean = moment(f, 0.0, 1);
    const double haveSd = std::sqrt(std::max(moment(f, haveMean, 2), 0.0));
    const double nextMean = mean + (targetMean - haveMean);
    const double nextSd = haveSd > 0.0 ? sd * targetSd / haveSd : targetSd;
    // A distribution narrower than the grid's step has no deviation to speak of: there its
    // likelihood alone decides.
    const bool narrow = sd < abilityNodeStep && nextSd < abilityNodeStep;
    const bool still =
        (narrow || (std::abs(nextMean - mean) < control.parameterTolerance &&
                    std::abs(nextSd - sd) < control.parameterTolerance)) &&
        logLikelihood - previous < control.logLikelihoodTolerance * std::max(em.records(), 1000.0);
    fit.weights = f;
    fit.logLikelihood = logLikelihood;
    previous = logLikelihood;
    mean = nextMean;
    sd = nextSd;
    if (still) {
      fit.converged = true;
      break;
    }
  }
  if (!fit.converged) fit.weights = normalNodeWeights(mean, sd);
}

// EM of the histogram with squared extrapolation: two EM steps from f0 give f1 and f2, the
// extrapolation f0 - 2αr + α²v (r = f1 - f0, v = f2 - 2 f1 + f0, α = -|r|/|v|, at most -1)
// is projected onto the weights, and one EM step from there is the next point, unless the
// extrapolated point is less likely than f1, when f2 is.
void fitHistogram(AbilityEm& em, const AbilityFitControl& control, AbilityDistributionFit& fit) {
  Weights f0 = fit.weights;
  Weights f1(abilityNodeCount), f2(abilityNodeCount), fx(abilityNodeCount), f3(abilityNodeCount);
  const double n = em.records();
  double previous = -std::numeric_limits<double>::infinity();
  const auto emStep = [&](const Weights& from, Weights& to) {
    const double logLikelihood = em.step(from, to);
    for (double& x : to) x /= n;
    ++fit.iterations;
    return logLikelihood;
  };
  const int last = fit.iterations + control.maxIterations;
  while (fit.iterations < last) {
    const double l0 = emStep(f0, f1);
    if (l0 - previous < control.logLikelihoodTolerance * std::max(n, 1000.0) &&
        em.abilitiesSettled(f0, f1, control.abilityTolerance)) {
      fit.weights = f1;
      fit.logLikelihood = l0;
      fit.converged = true;
      return;
    }
    previous = l0;
    const double l1 = emStep(f1, f2);
    double rr = 0.0, vv = 0.0;
    for (size_t q = 0; q < f0.size(); ++q) {
      const double r = f1[q] - f0[q];
      const double v = f2[q] - 2.0 * f1[q] + f0[q];
      rr += r * r;
      vv += v * v;
    }
    if (!(vv > 0.0)) {
      f0 = f2;
      continue;
    }
    const double alpha = std::min(-std::sqrt(rr / vv), -1.0);
    for (size_t q = 0; q < f0.size(); ++q) {
      const double r = f1[q] - f0[q];
      const double v = f2[q] - 2.0 * f1[q] + f0[q];
      fx[q] = std::max(f0[q] - 2.0 * alpha * r + alpha * alpha * v, 0.0);
    }
    normalize(fx);
    const double lx = emStep(fx, f3);
    if (lx >= l1) {
      f0.swap(f3);
    } else {
      f0.swap(f2);
    }
  }
  fit.weights = f0;
  fit.logLikelihood = em.step(f0, f1);
}

}  // namespace

AbilityDistributionFit fitAbilityDistribution(std::span<const AbilityPatterns* const> patterns,
                                              AbilityDistributionForm form, double startMean,
                                              double startSd, const AbilityFitControl& control,
                                              const AbilityChunkRunner& runner) {
  AbilityDistributionFit fit;
  AbilityEm em(patterns, runner);
  if (!(em.records() > 0.0)) {
    fit.weights = normalNodeWeights(startMean, startSd);
    fit.converged = true;
    describe(fit);
    return fit;
  }
  fitNormal(em, control, startMean, startSd, fit);
  if (form == AbilityDistributionForm::histogram) {
    fit.converged = false;
    fitHistogram(em, control, fit);
  }
  describe(fit);
  return fit;
}
