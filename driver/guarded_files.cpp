// The input files of a run and its renamed outputs, by device and inode.
#include "driver/guarded_files.h"

#include <utility>

GuardedFiles::GuardedFiles(const std::vector<JobFile>& files) {
  for (const JobFile& file : files) {
    // Outputs are left out here; they come in through add once they have taken their names.
    if (file.read) inputs_.push_back(file);
  }
  refresh();
}

void GuardedFiles::refresh() {
  for (const JobFile& input : inputs_) {
    struct stat info {};
    // stat follows links, so the file behind the name is noted. A name that leads nowhere is
    // passed over, and a file already noted keeps its first role and name in messages.
    if (::stat(input.name.c_str(), &info) == 0 && find(info) == nullptr) {
      add(info, input.role, input.name);
    }
  }
}

void GuardedFiles::add(const struct stat& file, std::string role, std::string name) {
  entries_.push_back({file.st_dev, file.st_ino, std::move(role), std::move(name)});
}

const GuardedFiles::Entry* GuardedFiles::find(const struct stat& file) const {
  for (const Entry& entry : entries_) {
    if (entry.device == file.st_dev && entry.inode == file.st_ino) return &entry;
  }
  return nullptr;
}
