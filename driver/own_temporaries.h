// The program's own temporary files beside its outputs: their names, which say that they are the
// program's and which process made them, the lock that every running process holds on its own,
// their removal on SIGINT, SIGTERM and SIGHUP, and the removal of those that runs killed without
// a chance to remove them (SIGKILL, a crash of the machine) left behind.
//
// A name is ".profile-analysis-PID-XXXXXX.tmp" (PID the process number, six random letters): it
// does not depend on the output's name, so that an output name as long as the file system allows
// has a temporary name too.
#pragma once

#include <sys/types.h>

#include <string>

namespace own_temporaries {

// A fresh temporary name of this process.
std::string freshName();

// True when `name` is a temporary name of the program; `process` receives its process number.
bool isOwnName(const std::string& name, pid_t& process);

// Takes the lock on an open temporary file that tells other runs it is in use; the lock lasts
// as long as the file is open in this process and ends with it, however the process ends.
void holdLock(int descriptor);

// Removes the temporary files in the folder open as `folder` that were left by runs that have
// ended: no process holds their lock and their process number is not alive. Files of this
// process, and any that cannot be judged, are left alone.
void removeAbandoned(int folder);

// Registers the temporary file `name` in the folder open as `folder` for removal when the
// process is ended by SIGINT, SIGTERM or SIGHUP; returns its slot, or -1 when every slot is
// taken (it is then removed by the normal paths only).
int registerForSignals(int folder, const std::string& name);
void unregisterForSignals(int slot);

}  // namespace own_temporaries
