// Each person's exact p-value of the profile: the probability, over the score vectors of the
// person's item set and total score, that the profile statistic is at least the person's own
// (conditional/profile_tail.h), and the probability under the model that a person of that item
// set and score gets a p-value below personFitAlpha, from which a group's expected share of such
// persons follows exactly.
//
// The tails are held per item set (with its variant) and total score on the thread that reads
// the records, and computed there when first asked for; they are functions of the key alone,
// so what is held changes no number. Only for outputs: the report does not show them.
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "analysis/model2_expectations.h"
#include "recordio/fixed_width.h"
#include "setup/job_tables.h"

// The level of the share of persons with a small p-value in the groups' person-fit rows.
inline constexpr double personFitAlpha = 0.05;

struct PersonProfileP {
  bool computed = false;    // two or three categories
  double statistic = 0.0;   // the person's profile statistic, as the p-value takes it
  double p = 0.0;           // P(Q >= q); NaN when the total score's statistic is not a number
  double shareBelow = 0.0;  // P(p < personFitAlpha) for the item set and total score
};

// A group's persons with a p-value (that is a number) in one categorization: how many, how many
// below personFitAlpha, and the sum of their probabilities of a p-value below it, with the sum
// of the variances of those events.
struct PersonFitTally {
  int64 persons = 0;
  int64 below = 0;
  double expectedBelow = 0.0;
  double varianceBelow = 0.0;

  void add(const PersonProfileP& person) {
    if (!person.computed || person.p != person.p) return;
    ++persons;
    if (person.p < personFitAlpha) ++below;
    expectedBelow += person.shareBelow;
    varianceBelow += person.shareBelow * (1.0 - person.shareBelow);
  }
};

// The booklets' item sets with the vectors of their scores, which the engines of a pool share
// (person_profile_p.cpp).
struct SharedBookletTails;

class PersonProfilePValues {
 public:
  PersonProfilePValues();
  ~PersonProfilePValues();
  PersonProfilePValues(const PersonProfilePValues&) = delete;
  PersonProfilePValues& operator=(const PersonProfilePValues&) = delete;

  // Forgets every tail and serves categorization j with ncat categories. Under model code 2
  // the tails are those of `method`: at ability 0, at the variant's grid point under warm-grid,
  // or of the mixture over the distribution of the variant's group of `groups` [1..G] (which
  // must stay alive and unchanged while they are served), as the analysis's tables take it.
  void startCategorization(const ItemTable& items, const BookletTable& booklets, int j, int ncat,
                           int modelCode, Model2Expectations method,
                           std::span<const GroupAbility> groups = {});

  // Whether the categorization served has p-values.
  bool serves() const;

  // The p-value of the observed scores x(1..ncat) with total score s on booklet `booklet`
  // without `excluded` (any order), with `variant` (the grid index under warm-grid, the group
  // under the mixture, else 0).
  // Requires an item set that passed the analysis's checks and s within its scores.
  PersonProfileP pValue(int booklet, std::span<const int16> excluded, int variant, int s,
                        std::span<const int16> observed);

  // Takes the booklets' item sets from `shared` (which must outlive the engine and be cleared
  // only with every engine's startCategorization) instead of holding them itself.
  void share(SharedBookletTails* shared);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The engines of the threads that compute p-values at once: each thread leases one for a block
// of records, and gives it back, with the tails it holds, for the next block of any thread. The
// booklets' vectors, which every thread needs, are held once for all engines. The values do not
// depend on which engine computes them.
class PersonProfilePool {
 public:
  // The booklets' shared vectors within `sharedRoom` bytes (beyond it an engine computes them
  // for the record at hand); the room changes no value.
  explicit PersonProfilePool(size_t sharedRoom = size_t{64} << 20);
  ~PersonProfilePool();

  // An engine held by one thread until the lease ends.
  class Lease {
   public:
    Lease(PersonProfilePool& pool, std::unique_ptr<PersonProfilePValues> engine)
        : pool_(pool), engine_(std::move(engine)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { pool_.giveBack(std::move(engine_)); }
    PersonProfilePValues& operator*() { return *engine_; }
    PersonProfilePValues* operator->() { return engine_.get(); }

   private:
    PersonProfilePool& pool_;
    std::unique_ptr<PersonProfilePValues> engine_;
  };

  // Serves the categorization as PersonProfilePValues::startCategorization says, with every
  // engine. Requires no lease in force.
  void startCategorization(const ItemTable& items, const BookletTable& booklets, int j, int ncat,
                           int modelCode, Model2Expectations method,
                           std::span<const GroupAbility> groups = {});
  // Whether the categorization served has p-values.
  bool serves() const { return serves_; }
  // An engine for the categorization served, made when none is free. Any thread.
  Lease lease();

 private:
  void giveBack(std::unique_ptr<PersonProfilePValues> engine);

  struct Served {
    const ItemTable* items = nullptr;
    const BookletTable* booklets = nullptr;
    int j = 0;
    int ncat = 0;
    int modelCode = 1;
    Model2Expectations method = Model2Expectations::abilityZero;
    std::span<const GroupAbility> groups;
  };
  Served served_;
  bool serves_ = false;
  std::mutex mutex_;
  std::vector<std::unique_ptr<PersonProfilePValues>> free_;  // guarded by mutex_
  std::unique_ptr<SharedBookletTails> shared_;
};
