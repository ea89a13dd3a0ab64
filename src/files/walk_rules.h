// Walk rules: what a walk through a job file's path, the trust check and
// the record need to know of the run, handed to them by the step that
// starts them: who runs, which mounts are someone else's, whether the
// kernel protects links in sticky directories, and who is in which group.
#pragma once

#include <sys/types.h>

#include "files/mount_view.h"
#include "host/ownership.h"

namespace quorvex {

// fs.protected_symlinks, read from the kernel when first needed (a link in
// a sticky directory that every user can write): most runs never ask.
class LinkProtection {
 public:
  LinkProtection() = default;
  // Known already, as a test sets it.
  explicit LinkProtection(bool on) : known_(on ? 1 : 0) {}
  bool on();

 private:
  int known_ = -1;
};

struct WalkRules {
  uid_t runner;
  MountView& mounts;
  LinkProtection& links;
  host::AccountDatabase& accounts;
};

}  // namespace quorvex
