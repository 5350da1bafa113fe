// Benchmark of the data pass on a real job: the catalogues are read once, then every iteration
// reads the whole data file into a fresh scratch file, on one thread and on every core the
// process may use (the argument of each benchmark). Reports records per second.
//
//     bench_datapass <job definition file> [benchmark options]
//
// The job's file names are taken relative to the job's folder, as when the program is run from
// there (a simulated job: simulate --out <folder> --records 1000000 --model 2).
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "datapass/data_file.h"
#include "datapass/data_pass.h"
#include "datapass/person_record.h"
#include "recordio/job_error.h"
#include "setup/job.h"

namespace {

// The cores this process may run on, as the program's default number of threads.
int usableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  return sched_getaffinity(0, sizeof cores, &cores) == 0 ? std::max(CPU_COUNT(&cores), 1) : 1;
}

void passOnce(benchmark::State& state, const Job& job) {
  DataPassOptions options;
  options.threads = static_cast<int>(state.range(0));
  DataPassCounts counts;
  for (auto _ : state) {
    DataFile data(maxRecordLength);
    data.open(job.settings.dataFileName);
    ScratchFile scratch;
    counts = runDataPass(job.settings, job.items, job.booklets, job.recordLayout, data, scratch,
                         nullptr, nullptr, options);
    benchmark::DoNotOptimize(scratch.bytePosition());
  }
  state.counters["records"] = counts.totalRecordCount;
  state.counters["valid"] = counts.validRecordCount;
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(counts.totalRecordCount),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_datapass <job definition file> [benchmark options]\n");
    return 2;
  }
  Job job;
  try {
    const std::filesystem::path jobFile = std::filesystem::absolute(argv[1]);
    std::filesystem::current_path(jobFile.parent_path());
    job = loadJob(jobFile.string());
  } catch (const JobError& error) {
    for (const std::string& line : error.lines()) std::fprintf(stderr, "%s\n", line.c_str());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  const std::string name = "DataPass/model" + std::to_string(job.settings.modelCode);
  benchmark::RegisterBenchmark(name.c_str(), passOnce, job)
      ->ArgName("threads")
      ->Arg(1)
      ->Arg(usableCores())
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
