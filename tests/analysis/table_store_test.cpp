// The rows of the table store shared between blocks: a row that one block planned is handed to
// every later block that asks for it, and whoever adds such a block up gets the row's values
// once the planning block has computed them, or, when that block failed, computes them itself,
// to the bits a store of its own computes.
#include "analysis/table_store.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

#include "analysis_job.h"

namespace {

using analysis_job::Job;
using analysis_job::makeJob;
using analysis_job::mixedJob;

constexpr int categorization = 3;  // four categories
constexpr int categories = 4;
constexpr int minScore = 1;

void serve(TableStore& store, const Job& job) {
  store.startCategorization(job.items, job.booklets, categorization, categories,
                            job.settings.modelCode, Model2Expectations::abilityZero);
}

TableStore::Request request(int booklet, std::vector<int16>& excluded, int score) {
  TableStore::Request r;
  r.booklet = booklet;
  r.excluded = excluded;
  r.score = score;
  return r;
}

// The tables in a row, one value after another.
std::vector<double> rowOf(const TableStore& store, const double* values) {
  const ScoreTables tables = store.tables(values);
  std::vector<double> row(tables.expected.begin(), tables.expected.end());
  row.insert(row.end(), tables.covariance.begin(), tables.covariance.end());
  row.insert(row.end(), tables.typeProbability.begin(), tables.typeProbability.end());
  row.push_back(tables.median);
  return row;
}

// The row of the tables of `score` of booklet `booklet` without `excluded`, from a store that
// computes it alone.
std::vector<double> aloneRow(const Job& job, int booklet, std::vector<int16> excluded, int score) {
  TableStore store;
  serve(store, job);
  TableStore::Plan plan;
  store.startPlan(plan);
  TableStore::Request r = request(booklet, excluded, score);
  store.lookUp(std::span(&r, 1), minScore, plan);
  store.compute(plan);
  std::vector<double> row = rowOf(store, store.settle(*r.entry, score, r.row));
  store.release(plan);
  return row;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (size_t n = 0; n < a.size(); ++n) {
    if (std::bit_cast<std::uint64_t>(a[n]) != std::bit_cast<std::uint64_t>(b[n])) return false;
  }
  return true;
}

TEST(TableStoreRows, ARowPlannedByAnEarlierBlockIsSettledByItsComputation) {
  const Job job = makeJob(mixedJob(1));
  struct Case {
    const char* name;
    std::vector<int16> excluded;  // kept (none or one item) or held for the blocks (two)
    bool ownerFails;              // the planning block fails before it computes
    bool computedLater;           // on another thread, while the second block waits
  };
  const Case cases[] = {
      {"a booklet, computed first", {}, false, false},
      {"a booklet, computed while the other waits", {}, false, true},
      {"a booklet without two items, computed while the other waits", {2, 7}, false, true},
      {"a booklet, its block failed", {}, true, false},
      {"a booklet without one item, its block failed", {5}, true, false},
      {"a booklet without two items, its block failed", {2, 7}, true, false},
  };
  const int booklet = 1;
  const int score = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableStore store;
    serve(store, job);
    TableStore::Plan first;
    TableStore::Plan second;
    store.startPlan(first);
    store.startPlan(second);
    std::vector<int16> excluded = c.excluded;
    TableStore::Request planned = request(booklet, excluded, score);
    TableStore::Request asked = request(booklet, excluded, score);
    store.lookUp(std::span(&planned, 1), minScore, first);
    store.lookUp(std::span(&asked, 1), minScore, second);
    ASSERT_NE(asked.row.values, nullptr);
    EXPECT_EQ(asked.row.values, planned.row.values);  // one row, planned once
    store.compute(second);                            // nothing of its own to compute
    std::thread later;
    if (c.ownerFails) {
      store.fail(first);
    } else if (c.computedLater) {
      later = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        store.compute(first);
      });
    } else {
      store.compute(first);
    }
    const double* values = store.settle(*asked.entry, score, asked.row);
    if (later.joinable()) later.join();
    EXPECT_TRUE(sameBits(rowOf(store, values), aloneRow(job, booklet, c.excluded, score)));
    store.release(first);
    store.release(second);
  }
}

TEST(TableStoreRows, AnExtremeScoreGetsNoRow) {
  const Job job = makeJob(mixedJob(1));
  TableStore store;
  serve(store, job);
  TableStore::Plan plan;
  store.startPlan(plan);
  std::vector<int16> none;
  std::vector<TableStore::Request> requests = {request(1, none, 0), request(1, none, 1)};
  store.lookUp(requests, minScore, plan);
  const int most = TableStore::itemSetMaxScore(*requests[0].entry);
  std::vector<TableStore::Request> top = {request(1, none, most), request(1, none, most - 1)};
  store.lookUp(top, minScore, plan);
  EXPECT_EQ(requests[0].row.values, nullptr);
  EXPECT_NE(requests[1].row.values, nullptr);
  EXPECT_EQ(top[0].row.values, nullptr);
  EXPECT_NE(top[1].row.values, nullptr);
  store.compute(plan);
  store.release(plan);
}

}  // namespace
