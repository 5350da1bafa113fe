// The kernels' failures as the run words them, and a run of the analysis that ends on one: the
// message of the failure, whichever thread computed the tables.
#include "analysis/kernel_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/analysis_job.h"
#include "analysis/categorization_driver.h"
#include "recordio/job_error.h"

namespace {

using analysis_job::item;
using analysis_job::Job;
using analysis_job::JobSpec;
using analysis_job::makeJob;
using analysis_job::Person;
using analysis_job::scratchRecord;

TEST(KernelMessages, WordEveryFailure) {
  struct Case {
    KernelFailure failure;
    const char* message;
  };
  const Case cases[] = {
      {{KernelFault::categoryCount, 3, 5},
       " ***Error: categorization 3 has 5 categories; 2 to 4 can be analysed"},
      {{KernelFault::negativeWeight, 12}, " ***Error: item 12 has a negative discrimination index"},
      {{KernelFault::itemSetTooLarge, 2, 16383},
       " ***Error: the items of booklet 2 can give a score above 16383"},
      {{KernelFault::workSpaceSize, -4}, " ***Error: work space for -4 score vectors"},
      {{KernelFault::workSpaceMemory, 1 << 30},
       " ***Error: not enough memory for the work space of 1073741824 score vectors"},
      {{KernelFault::scoreVectorsMemory, 70000},
       " ***Error: not enough memory for the 70000 score vectors of one total score"},
  };
  for (const Case& c : cases) EXPECT_EQ(kernelMessage(c.failure), c.message);
}

TEST(KernelMessages, EndTheAnalysisOnAnyThreads) {
  // Item 2 has a negative weight, which the item file's reader would have refused: the first
  // record's tables fail.
  JobSpec design;
  design.items = {item(1.0, {1}), item(0.5, {2}, -1), item(2.0, {2})};
  design.booklets = {{1, 2, 3}};
  design.categoryCounts = {2};
  design.groups = 1;
  Job job = makeJob(design);
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    ScratchFile scratch;
    for (int n = 0; n < 50; ++n) {
      scratch.writePersonRecord(scratchRecord(job, Person{1, 1, {1, 0, 1}, {}}), 1);
    }
    scratch.rewind();
    recordio::RecordingSink sink;
    recordio::LineWriter writer(sink);
    AnalysisOptions options;
    options.threads = threads;
    try {
      analyseCategorizations(job.settings, job.labels, job.items, job.booklets, 50, scratch, writer,
                             nullptr, options);
      ADD_FAILURE() << "no error";
    } catch (const JobError& error) {
      EXPECT_EQ(error.lines(),
                std::vector<std::string>{" ***Error: item 2 has a negative discrimination index"});
    }
  }
}

}  // namespace
