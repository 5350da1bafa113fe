// Reading a job: the readers of its files in the order the run needs them.
#include "setup/job.h"

#include "setup/booklet_file.h"
#include "setup/file_checks.h"
#include "setup/item_file.h"
#include "setup/job_definition.h"
#include "setup/label_file.h"

Job loadJob(const std::string& jobFileName) {
  requireExistingFile(jobFileName);
  Job job;
  job.settings = readJobDefinition(jobFileName);
  job.labels = readLabelFile(job.settings);
  job.items = readItemFile(job.settings);
  job.booklets = readBookletFile(job.settings, job.items);
  const int16 fields = responseFieldCount(job.settings, job.booklets);
  if (!job.settings.formatGiven) requireUsableLayoutNumbers(job.settings.layoutNumbers);
  job.recordLayout = tryRecordLayout(recordLayoutText(job.settings, fields), fields);
  return job;
}
