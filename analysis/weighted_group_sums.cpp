// Adding every record to its group's weighted sums, chunk by chunk.
#include "analysis/weighted_group_sums.h"

#include <deque>
#include <future>
#include <memory>
#include <system_error>

namespace {

using ChunkRecord = WeightedSumsObserver::ChunkRecord;

// Empty sums of `groups` groups (entry 0 unused) with R replicates.
std::vector<WeightedGroupSums> emptySums(int groups, int replicates) {
  // The extra entry lets groups be indexed from 1. The replicate vectors below hold blocks of R
  // values, block k or t starting at k * R or t * R, with block 0 unused: with R = 80, category 2
  // lies at 160 to 239.
  std::vector<WeightedGroupSums> sums(static_cast<size_t>(groups) + 1);
  const auto r = static_cast<size_t>(replicates);
  for (WeightedGroupSums& s : sums) {
    s.replicateWeight.assign(r, 0.0);
    s.replicateDeviation.assign(r * categoryArraySize, 0.0);
    s.replicateTypeResidual.assign(r * profileTypeArraySize, 0.0);
  }
  return sums;
}

// Adds one record in the analyses to its group's sums.
void addInAnalyses(const ChunkRecord& p, double w, const double* replicate, int replicateCount,
                   int ncat, int types, WeightedGroupSums& sums) {
  for (int k = 1; k <= ncat; ++k) sums.deviationSum[k] += w * p.deviations[k];
  // The variance of a weighted sum takes the squared weights, so the covariances add with w² where
  // the deviations add with w.
  const double w2 = w * w;
  for (int m = 1; m <= pairCount(ncat); ++m) sums.covarianceSum[m] += w2 * p.covariance[m];
  // A record without a type still counts in the means. It is kept out of the observed and the
  // expected type sums alike, so that their differences still cancel over the types.
  if (p.classified) {
    ++sums.typeCount[static_cast<size_t>(p.finalType)];
    sums.typeWeight[static_cast<size_t>(p.finalType)] += w;
    for (int t = 1; t <= types; ++t) {
      const double pt = p.typeProbability[t];
      sums.expectedTypeCount[t] += pt;
      sums.expectedTypeWeight[t] += w * pt;
      sums.squaredExpected[t] += w2 * pt;
      for (int u = 1; u <= t; ++u) {
        sums.squaredProducts[pairIndex(t, u)] += w2 * pt * p.typeProbability[u];
      }
    }
  }
  if (replicate == nullptr) return;
  const auto count = static_cast<size_t>(replicateCount);
  double* weight = sums.replicateWeight.data();
  for (size_t r = 0; r < count; ++r) weight[r] += replicate[r];
  for (int k = 1; k <= ncat; ++k) {
    double* deviation = sums.replicateDeviation.data() + static_cast<size_t>(k) * count;
    const double d = p.deviations[k];
    for (size_t r = 0; r < count; ++r) deviation[r] += replicate[r] * d;
  }
  if (!p.classified) return;
  for (int t = 1; t <= types; ++t) {
    double* residual = sums.replicateTypeResidual.data() + static_cast<size_t>(t) * count;
    // A record of type 2 with probability 0.7 for type 2 and 0.3 for type 1 has residuals +0.3 and
    // -0.3, so its residuals sum to zero.
    const double e = (t == p.finalType ? 1.0 : 0.0) - p.typeProbability[t];
    for (size_t r = 0; r < count; ++r) residual[r] += replicate[r] * e;
  }
}

template <class Array>
void addArray(Array& to, const Array& from) {
  // The loop runs over the size of `to`; the replicate vectors match because both sides come from
  // emptySums with the same R.
  for (size_t i = 0; i < to.size(); ++i) to[i] += from[i];
}

// Adds the sums of a later chunk to those of the chunks before it.
void addSums(WeightedGroupSums& to, const WeightedGroupSums& from) {
  // total_ gets its values through this function alone, so a sum added to WeightedGroupSums but
  // not here would stay zero in the results.
  addArray(to.records, from.records);
  addArray(to.weightSums, from.weightSums);
  addArray(to.deviationSum, from.deviationSum);
  addArray(to.covarianceSum, from.covarianceSum);
  addArray(to.typeCount, from.typeCount);
  addArray(to.expectedTypeCount, from.expectedTypeCount);
  addArray(to.typeWeight, from.typeWeight);
  addArray(to.expectedTypeWeight, from.expectedTypeWeight);
  addArray(to.squaredExpected, from.squaredExpected);
  addArray(to.squaredProducts, from.squaredProducts);
  addArray(to.replicateWeight, from.replicateWeight);
  addArray(to.replicateDeviation, from.replicateDeviation);
  addArray(to.replicateTypeResidual, from.replicateTypeResidual);
}

}  // namespace

// The chunks of one categorization: the one being filled, those being added up, and the sums
// of those taken, in chunk order.
class WeightedSumsObserver::Chunks {
 public:
  Chunks(const RecordWeights& weights, int groups, int replicates, int threads, int ncat, int types)
      : weights_(weights),
        groups_(groups),
        replicates_(replicates),
        threads_(threads),
        ncat_(ncat),
        types_(types),
        total_(emptySums(groups, replicates)) {
    // With this capacity reserved filling_ does not reallocate before it is full, and the
    // reference from next() stays valid until taken().
    filling_.reserve(sumChunkRecords);
  }
  // Threads read this object through the captured `this`, so it waits for them, for instance when
  // the observer goes in the middle of a categorization.
  ~Chunks() {
    for (Slot& slot : slots_) {
      if (slot.future.valid()) slot.future.wait();
    }
  }

  // The place of the next record, and then its being taken (the chunk goes when full).
  ChunkRecord& next() { return filling_.emplace_back(); }
  void taken() {
    if (filling_.size() == sumChunkRecords) send();
  }

  // The sums of every chunk, added in chunk order.
  std::vector<WeightedGroupSums> finish() {
    // The last chunk is sent even when partly filled; without this its records would be lost.
    if (!filling_.empty()) send();
    while (!slots_.empty()) takeFirst();
    return std::move(total_);
  }

 private:
  using Sums = std::vector<WeightedGroupSums>;
  // A chunk's sums come from one of the two members: `future` if a thread was started, otherwise
  // `ready`.
  struct Slot {
    std::future<Sums> future;  // valid while the chunk is added up on a thread
    Sums ready;
  };

  // May run on several threads while the caller goes on filling and taking chunks. It therefore
  // reads only members that stay fixed after construction, and must not touch filling_, slots_ or
  // total_.
  Sums sumOf(const std::vector<ChunkRecord>& records) const {
    Sums sums = emptySums(groups_, replicates_);
    // Local to the call, so that chunks added up at the same time do not share the buffer.
    std::vector<double> scratch(static_cast<size_t>(replicates_));
    for (const ChunkRecord& p : records) {
      WeightedGroupSums& s = sums[static_cast<size_t>(p.group)];
      const double w = weights_.weight(p.recordIndex);
      const auto slot = static_cast<size_t>(dispositionSlot(p.disposition));
      ++s.records[slot];
      s.weightSums[slot] += w;
      if (p.disposition == Disposition::InAnalyses) {
        addInAnalyses(p, w, weights_.replicates(p.recordIndex, scratch.data()), replicates_, ncat_,
                      types_, s);
      }
    }
    return sums;
  }

  // Hands the full chunk to a thread of its own, or adds it up here (on one thread, or when no
  // thread is to be had); either way it is taken after the chunks before it.
  void send() {
    // Shared between the thread's function and this one: if no thread can be started, the records
    // are still here to be added up below.
    auto records = std::make_shared<std::vector<ChunkRecord>>();
    records->swap(filling_);
    filling_.reserve(sumChunkRecords);
    Slot slot;
    // A full queue first gives up its oldest chunk, waiting for it if need be. With 4 threads the
    // fifth chunk waits for the first, which also bounds the records held in memory.
    if (threads_ > 1) {
      while (static_cast<int>(slots_.size()) >= threads_) takeFirst();
      try {
        slot.future = std::async(std::launch::async, [this, records] { return sumOf(*records); });
      } catch (const std::system_error&) {
        slot.future = {};
      }
    }
    if (!slot.future.valid()) slot.ready = sumOf(*records);
    slots_.push_back(std::move(slot));
    if (threads_ <= 1) takeFirst();
  }

  void takeFirst() {
    Slot& first = slots_.front();
    // get() blocks until the chunk is done and rethrows what its thread threw. The sums are moved
    // out before pop_front, which destroys the slot.
    const Sums sums = first.future.valid() ? first.future.get() : std::move(first.ready);
    slots_.pop_front();
    // Rounding depends on the order of addition, so even a single thread adds up whole chunks
    // first and then their sums, rather than keeping a running total.
    for (size_t g = 0; g < total_.size(); ++g) addSums(total_[g], sums[g]);
  }

  const RecordWeights& weights_;
  int groups_;
  int replicates_;
  int threads_;
  int ncat_;
  int types_;
  Sums total_;
  std::vector<ChunkRecord> filling_;
  std::deque<Slot> slots_;
};

// When the weights bring their own groups, `groupCount` is ignored and the labels are counted less
// the unused entry 0. A thread count below 1 is taken as 1.
WeightedSumsObserver::WeightedSumsObserver(const RecordWeights& weights, int groupCount,
                                           int threads)
    : weights_(weights),
      groupCount_(weights.byVariables() ? static_cast<int>(weights.groupLabels.size()) - 1
                                        : groupCount),
      replicateCount_(weights.variables->replicateCount),
      threads_(std::max(threads, 1)) {}

// Defined here, where Chunks is a complete type, as the unique_ptr needs to delete it.
WeightedSumsObserver::~WeightedSumsObserver() = default;

void WeightedSumsObserver::start(const PersonOutcome& person) {
  // current_ was moved into done_ by the previous categorization, so it is built afresh.
  current_ = WeightedCategorization();
  current_.categorization = person.categorization;
  current_.ncat = person.ncat;
  current_.groups = emptySums(groupCount_, replicateCount_);
  chunks_ = std::make_unique<Chunks>(weights_, groupCount_, replicateCount_, threads_, person.ncat,
                                     static_cast<int>(person.typeProbability.size()) - 1);
  started_ = true;
}

void WeightedSumsObserver::onPerson(const PersonOutcome& person) {
  if (!started_) start(person);
  ChunkRecord& record = chunks_->next();
  record.recordIndex = person.recordIndex;
  record.group = weights_.byVariables()
                     ? weights_.groupOfRecord[static_cast<size_t>(person.recordIndex)]
                     : person.group;
  record.disposition = person.disposition;
  // ChunkRecord clears nothing, so these two are set for every record, while the arrays are filled
  // just for records in the analyses, the only ones whose arrays sumOf reads.
  record.classified = false;
  record.finalType = 0;
  if (person.disposition == Disposition::InAnalyses) {
    for (int k = 1; k <= person.ncat; ++k) record.deviations[k] = person.deviations[k];
    for (size_t m = 1; m < person.covariance.size(); ++m)
      record.covariance[m] = person.covariance[m];
    record.classified = person.classified;
    record.finalType = person.finalType;
    for (size_t t = 1; t < person.typeProbability.size(); ++t) {
      record.typeProbability[t] = person.typeProbability[t];
    }
  }
  // Comes after the last write to `record`: a full chunk is handed over here, and the reference is
  // then no longer ours to use.
  chunks_->taken();
}

void WeightedSumsObserver::onCategorization(const CategorizationOutcome& outcome) {
  if (!started_) {
    // A categorization without records: empty sums of the right shape.
    PersonOutcome none;
    none.categorization = outcome.categorization;
    none.ncat = outcome.ncat;
    start(none);
  }
  // finish() waits for the chunks still being added up, so it has to come before the reset.
  current_.groups = chunks_->finish();
  chunks_.reset();
  current_.categorization = outcome.categorization;
  current_.ncat = outcome.ncat;
  current_.pairCount = outcome.pairCount;
  current_.profileTypeCount = outcome.profileTypeCount;
  current_.categoryLabels.assign(outcome.categoryLabels.begin(), outcome.categoryLabels.end());
  done_.push_back(std::move(current_));
  // Makes the next record start a new categorization with new chunks.
  started_ = false;
}
