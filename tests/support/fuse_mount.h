// faultfs (tools/faultfs) mounted for a test: a shell script run as root in
// a mount namespace of its own (`unshare -m`) mounts it, as root or as
// another user, runs the test's script inside the mount and unmounts it
// again. Nothing outside the namespace sees the mount, nor the /dev/fuse and
// /etc/fuse.conf put in place for an ordinary user's mount.
#pragma once

#include <string>
#include <vector>

#include "support/harness.h"

namespace qtest {

// Path of the built faultfs.
std::string faultFsPath();

// Empty when faultfs can be tried here; otherwise why not (not root, no
// unshare or awk, faultfs not built, no /dev/fuse).
std::string whyNoFaultFs();

struct FaultFsMount {
  std::string dir;                    // the script starts here; the paths below are in it
  std::string source = "src";         // the directory faultfs shows
  std::string mountpoint = "mnt";     // where it shows it
  std::vector<std::string> options;   // faultfs's options, one a word ("fsync=EIO:J.JOB")
  std::vector<std::string> as;        // a prefix that runs faultfs as another user
                                      // (TestUser::as()); empty: as root
  // In the namespace only: /dev/fuse usable by every user (a fresh node on a
  // tmpfs bound over it) and an /etc/fuse.conf holding user_allow_other, so
  // that an ordinary user's faultfs can mount through fusermount3.
  bool openFuse = false;
  // faultfs is killed once the script has run this long, which ends any call
  // it stalls; the run then says it timed out.
  int limitSeconds = 20;
  std::vector<std::string> env;       // NAME=VALUE entries for the script
  // Set: the script starts first, in `dir`, and the file system is mounted
  // only once the file of this path (relative to `dir`) exists; then the
  // file of the same path with ".mounted" added is made.
  std::string mountWhen;
};

struct FaultFsRun {
  bool mounted = false;   // faultfs was mounted and the script ran
  bool timedOut = false;  // the script outlived limitSeconds
  // out: what the script printed; err: its standard error, then faultfs's
  // (or why the mount failed); status: the script's exit status.
  RunResult run;
};

// Mounts faultfs as `mount` says and runs `script` with sh in the mount
// point (in `dir`, with mountWhen). The script sees the utility as $Q, the line-file probe as $P,
// faultfs as $F and the mount point's absolute path as $M.
FaultFsRun runOnFaultFs(const FaultFsMount& mount, const std::string& script);

}  // namespace qtest
