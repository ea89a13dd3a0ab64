// Lock holder: who holds the lock that keeps a job file from this run, in
// the words of the cause line under its refusal. Whoever can read a job
// file can take its lock, so another user's hold is named as theirs.
#pragma once

#include <sys/types.h>

#include <string>

#include "host/fd.h"
#include "host/files.h"

namespace quorvex {

// Raises 70 (LockHeld) for the open job file `file` (`info`), whose lock
// another process holds, naming that process where the kernel's table of
// locks shows it: by its user when it is neither the runner's nor root's;
// by its number alone for one of the runner's when `namePid` (a check; a
// run says only that another process holds it).
[[noreturn]] void raiseLockHeld(const host::Fd& file, const host::FileInfo& info, uid_t runner, bool namePid);

}  // namespace quorvex
