// Benchmark of the analysis on a real job: the catalogues are read and the data pass is run
// once into a scratch file; then every iteration analyses every categorization from that file,
// as the program does after its data pass. Reports persons per second, the data pass's time
// for comparison, and what the table store computed.
//
//     bench_analysis <job definition file> [--threads N] [--kept-mb M] [--retained-rows R]
//                    [--model2-expectations METHOD] [benchmark options]
//
// --threads sets the analysis's threads (1 by default); --kept-mb and --retained-rows the
// table store's room for kept item sets and the rows it retains; --model2-expectations chooses
// the model-2 method as the program's option does (warm-grid by default). The job's file
// names are taken relative to the job's folder, as when the program is run from there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/categorization_driver.h"
#include "datapass/data_file.h"
#include "datapass/data_pass.h"
#include "datapass/person_record.h"
#include "recordio/job_error.h"
#include "recordio/layout.h"
#include "setup/job.h"

namespace {

// Takes report lines and forgets them.
class NullSink : public recordio::LineSink {
 public:
  bool put(std::string_view) override { return true; }
  bool endLine() override { return true; }
};

void analyse(benchmark::State& state, Job& job, ScratchFile& scratch, int32 validRecords,
             double dataPassSeconds, AnalysisOptions options) {
  AnalysisCounts counts;
  for (auto _ : state) {
    NullSink sink;
    recordio::LineWriter writer(sink);
    counts = analyseCategorizations(job.settings, job.labels, job.items, job.booklets, validRecords,
                                    scratch, writer, nullptr, options);
  }
  state.counters["persons/s"] = benchmark::Counter(static_cast<double>(validRecords),
                                                   benchmark::Counter::kIsIterationInvariantRate);
  state.counters["dataPass_s"] = dataPassSeconds;
  state.counters["itemSets"] = static_cast<double>(counts.itemSetComputations);
  state.counters["scores"] = static_cast<double>(counts.scoreComputations);
}

// The table store's limits asked for on the command line.
struct LimitOptions {
  std::optional<int64> keptBytes;
  std::optional<int64> retainedRows;
};

// Takes the program's own options out of argv; returns false on a bad one.
bool takeOptions(int& argc, char** argv, AnalysisOptions& options, LimitOptions& limits) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--model2-expectations" && i + 1 < argc) {
      const std::optional<Model2Expectations> method = parseModel2Expectations(argv[++i]);
      if (!method) return false;
      options.model2Expectations = *method;
    } else if ((arg == "--threads" || arg == "--kept-mb" || arg == "--retained-rows") &&
               i + 1 < argc) {
      const long value = std::strtol(argv[++i], nullptr, 10);
      if (value < 0) return false;
      if (arg == "--threads") {
        options.threads = std::max(1, static_cast<int>(value));
      } else if (arg == "--kept-mb") {
        limits.keptBytes = static_cast<int64>(value) << 20;
      } else {
        limits.retainedRows = static_cast<int64>(value);
      }
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  AnalysisOptions options;
  LimitOptions limits;
  if (!takeOptions(argc, argv, options, limits)) {
    std::fprintf(stderr, "bench_analysis: bad option value\n");
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: bench_analysis <job definition file> [--threads N] [--kept-mb M] "
                 "[--retained-rows R] [--model2-expectations METHOD] [benchmark options]\n");
    return 2;
  }
  Job job;
  ScratchFile scratch;
  DataPassCounts counts;
  double dataPassSeconds = 0.0;
  try {
    const std::filesystem::path jobFile = std::filesystem::absolute(argv[1]);
    std::filesystem::current_path(jobFile.parent_path());
    job = loadJob(jobFile.string());

    const auto start = std::chrono::steady_clock::now();
    DataFile data(maxRecordLength);
    data.open(job.settings.dataFileName);
    counts = runDataPass(job.settings, job.items, job.booklets, job.recordLayout, data, scratch,
                         nullptr);
    scratch.rewind();
    dataPassSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } catch (const JobError& error) {
    for (const std::string& line : error.lines()) std::fprintf(stderr, "%s\n", line.c_str());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  const std::string name = "Analysis/model" + std::to_string(job.settings.modelCode);
  options.dataPass = &counts;
  // Limits not given are the program's own.
  if (limits.keptBytes || limits.retainedRows) {
    TableStoreLimits chosen;
    chosen.keptBytes = limits.keptBytes.value_or(chosen.keptBytes);
    chosen.retainedRows = limits.retainedRows.value_or(chosen.retainedRows);
    options.storeLimits = chosen;
  }
  benchmark::RegisterBenchmark(name.c_str(), [&](benchmark::State& state) {
    analyse(state, job, scratch, counts.validRecordCount, dataPassSeconds, options);
  })->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
