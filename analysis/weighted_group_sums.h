// The weighted sums of the groups: what the weighted results need of every record, added up
// in record order as the analysis hears of it, so that they are the same on any number of
// threads.
//
// For a record p of weight w_p in the analyses, with deviations d_p and conditional covariances
// W_p given its total score: Σ w_p, Σ w_p d_p, Σ w_p² W_p; for a record with a type, the
// weighted type counts Σ w_p [type t], their expectations Σ w_p π_pt, and Σ w_p² π_pt,
// Σ w_p² π_pt π_pu for the model's covariance of the counts. With R replicate weights w_pr the
// same first sums again for every replicate. Every record, whatever its disposition, adds its
// weight to its group's sum of that disposition.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "analysis/analysis_observer.h"
#include "analysis/weighted_records.h"
#include "conditional/category_counts.h"

// The dispositions in the order of the disposition table.
inline constexpr int dispositionKinds = 4;
constexpr int dispositionSlot(Disposition disposition) { return static_cast<int>(disposition); }

struct WeightedGroupSums {
  std::array<int64, dispositionKinds> records{};      // by dispositionSlot
  std::array<double, dispositionKinds> weightSums{};  // by dispositionSlot

  int64 inAnalyses() const { return records[dispositionSlot(Disposition::InAnalyses)]; }
  double weightSum() const { return weightSums[dispositionSlot(Disposition::InAnalyses)]; }

  std::array<double, categoryArraySize> deviationSum{};           // [1..ncat] Σ w d
  std::array<double, pairArraySize> covarianceSum{};              // [1..pairCount] Σ w² W
  std::array<int32, profileTypeArraySize> typeCount{};            // [1..types] unweighted
  std::array<double, profileTypeArraySize> expectedTypeCount{};   // Σ π_t, unweighted
  std::array<double, profileTypeArraySize> typeWeight{};          // Σ w [type t]
  std::array<double, profileTypeArraySize> expectedTypeWeight{};  // Σ w π_t
  std::array<double, profileTypeArraySize> squaredExpected{};     // Σ w² π_t
  std::array<double, maxTypePairCount + 1> squaredProducts{};     // Σ w² π_t π_u, by pairIndex

  // Replicate r (1..R): [r - 1] Σ w_r; [k * R + r - 1] Σ w_r d_k; [t * R + r - 1]
  // Σ w_r ([type t] − π_t). The replicates of one category or type lie side by side, so that
  // a record adds to all of them in one sweep.
  std::vector<double> replicateWeight;
  std::vector<double> replicateDeviation;
  std::vector<double> replicateTypeResidual;

  double replicateDeviationAt(int r, int k) const {
    const size_t count = replicateWeight.size();
    return replicateDeviation[static_cast<size_t>(k) * count + static_cast<size_t>(r)];
  }
  double replicateTypeResidualAt(int r, int t) const {
    const size_t count = replicateWeight.size();
    return replicateTypeResidual[static_cast<size_t>(t) * count + static_cast<size_t>(r)];
  }
};

// The sums of every group of one categorization.
struct WeightedCategorization {
  int categorization = 0;
  int ncat = 0;
  int pairCount = 0;
  int profileTypeCount = 0;
  std::vector<std::string> categoryLabels;  // [1..ncat]
  std::vector<WeightedGroupSums> groups;    // [1..G]
};

// The records of a categorization go to the sums in chunks of sumChunkRecords records in
// their order: each chunk is added up on its own (on a thread of its own, up to `threads` at
// once) and the chunks' sums are added in chunk order, so that the sums are the same bits for
// any number of threads.
inline constexpr size_t sumChunkRecords = 4096;

class WeightedSumsObserver : public AnalysisObserver {
 public:
  // `weights` must outlive the observer; `groupCount` is the number of the records' own groups
  // (the groups unless the weights bring --by groups); `threads` how many chunks may be added
  // up at once.
  WeightedSumsObserver(const RecordWeights& weights, int groupCount, int threads = 1);
  ~WeightedSumsObserver() override;

  void onPerson(const PersonOutcome& person) override;
  void onCategorization(const CategorizationOutcome& categorization) override;

  // The categorizations done so far, in order.
  const std::vector<WeightedCategorization>& categorizations() const { return done_; }
  // The number of groups of the weighted results.
  int groupCount() const { return groupCount_; }

  // What a chunk keeps of a record. Of the arrays only the entries of the categorization's
  // categories, pairs and types are written and read (a record outside the analyses has none):
  // they are not cleared, since every record of every categorization passes through here.
  struct ChunkRecord {
    ChunkRecord() {}  // NOLINT(modernize-use-equals-default): nothing cleared
    int32 recordIndex;
    int32 group;
    Disposition disposition;
    bool classified;
    int16 finalType;
    std::array<double, categoryArraySize> deviations;
    std::array<double, pairArraySize> covariance;
    std::array<double, profileTypeArraySize> typeProbability;
  };

 private:
  class Chunks;

  void start(const PersonOutcome& person);

  const RecordWeights& weights_;
  int groupCount_;
  int replicateCount_;
  int threads_;
  WeightedCategorization current_;
  bool started_ = false;
  std::unique_ptr<Chunks> chunks_;
  std::vector<WeightedCategorization> done_;
};
