// Names, locks and removal of the program's temporary files beside its outputs.
#include "driver/own_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>

namespace own_temporaries {

namespace {

constexpr char prefix[] = ".profile-analysis-";
constexpr char suffix[] = ".tmp";
constexpr size_t randomLetters = 6;

// The registered temporary files of the run, removed by the signal handler. Plain storage
// only, so that the handler touches nothing that could be half changed.
constexpr int slots = 16;
constexpr size_t maxNameLength = 64;
char pendingNames[slots][maxNameLength];
int pendingFolders[slots];
volatile std::sig_atomic_t pendingInUse[slots];

extern "C" void removePendingFiles(int signal) {
  for (int i = 0; i < slots; ++i) {
    if (pendingInUse[i] != 0) ::unlinkat(pendingFolders[i], pendingNames[i], 0);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// True when the process `process` may still be running: it exists, or cannot be asked.
bool mayBeAlive(pid_t process) { return ::kill(process, 0) == 0 || errno != ESRCH; }

// Opens the entry `name` of `folder` without following a link, for the lock; -1 when it is no
// plain file or cannot be opened.
int openForLock(int folder, const char* name) {
  int descriptor = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    descriptor = ::openat(folder, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  }
  if (descriptor < 0) return -1;
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(descriptor);
    return -1;
  }
  return descriptor;
}

// Removes `name` from `folder` when its run has ended. The lock taken first keeps a run that
// starts to use the file now from losing it; the entry must still be the file that was locked.
void removeWhenAbandoned(int folder, const char* name, pid_t process) {
  if (process == ::getpid() || mayBeAlive(process)) return;
  const int descriptor = openForLock(folder, name);
  if (descriptor < 0) return;
  struct stat locked {};
  struct stat named {};
  if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0 && ::fstat(descriptor, &locked) == 0 &&
      ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && locked.st_dev == named.st_dev &&
      locked.st_ino == named.st_ino) {
    ::unlinkat(folder, name, 0);
  }
  ::close(descriptor);
}

}  // namespace

std::string freshName() {
  static std::mt19937_64 random{std::random_device{}()};
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = prefix + std::to_string(::getpid()) + "-";
  for (size_t i = 0; i < randomLetters; ++i) name += letters[random() % 62];
  return name + suffix;
}

bool isOwnName(const std::string& name, pid_t& process) {
  const size_t prefixLength = sizeof prefix - 1;
  const size_t suffixLength = sizeof suffix - 1;
  if (name.size() < prefixLength + 3 + randomLetters + suffixLength) return false;
  if (name.compare(0, prefixLength, prefix) != 0) return false;
  if (name.compare(name.size() - suffixLength, suffixLength, suffix) != 0) return false;
  const size_t lettersStart = name.size() - suffixLength - randomLetters;
  if (name[lettersStart - 1] != '-') return false;
  for (size_t i = lettersStart; i < lettersStart + randomLetters; ++i) {
    if (!isLetter(name[i])) return false;
  }
  const std::string digits = name.substr(prefixLength, lettersStart - 1 - prefixLength);
  if (digits.empty() || digits.size() > 9) return false;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  process = static_cast<pid_t>(std::stol(digits));
  return process > 0;
}

void holdLock(int descriptor) {
  // A file system without locks still works: the process number alone then tells the runs
  // apart.
  ::flock(descriptor, LOCK_EX | LOCK_NB);
}

void removeAbandoned(int folder) {
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    pid_t process = 0;
    if (isOwnName(entry->d_name, process)) removeWhenAbandoned(folder, entry->d_name, process);
  }
  ::closedir(entries);
}

int registerForSignals(int folder, const std::string& name) {
  static const bool installed = [] {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, removePendingFiles);
    return true;
  }();
  (void)installed;
  if (name.size() >= maxNameLength) return -1;
  for (int i = 0; i < slots; ++i) {
    if (pendingInUse[i] != 0) continue;
    std::memcpy(pendingNames[i], name.c_str(), name.size() + 1);
    pendingFolders[i] = folder;
    pendingInUse[i] = 1;
    return i;
  }
  return -1;
}

void unregisterForSignals(int slot) {
  if (slot >= 0) pendingInUse[slot] = 0;
}

}  // namespace own_temporaries
