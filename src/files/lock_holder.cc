/*
 * Words the kernel's record of who holds a file's lock as the detail of a refusal with code 70. A
 * holder that the table or /proc does not show leaves the detail empty, and the refusal is raised
 * all the same.
 */
#include "files/lock_holder.h"

#include "base/run_error.h"
#include "host/lock_table.h"
#include "host/ownership.h"

namespace quorvex {

namespace {

// The user a process runs as: the owner of its /proc entry. False when
// it cannot be seen.
bool userOf(long pid, uid_t& user) {
  host::FileInfo info;
  if (pid <= 0 || host::statPath("/proc/" + std::to_string(pid), info) != 0) return false;
  user = info.owner;
  return true;
}

std::string holderWords(long pid, uid_t runner, bool namePid) {
  uid_t user = 0;
  if (!userOf(pid, user) || (user == runner && !namePid)) return {};
  const std::string process = "held by process " + std::to_string(pid);
  // Tested before root, so when root itself is the runner the words are just "held by process
  // 812".
  if (user == runner) return process;
  if (user == 0) return process + " of root";
  const auto entry = host::userEntry(user);
  return process + " of user " + std::to_string(user) + (entry ? " (" + entry->name + ")" : "") +
         ": whoever can read a job file can hold its lock";
}

}  // namespace

void raiseLockHeld(const host::Fd& file, const host::FileInfo& info, uid_t runner, bool namePid) {
  const std::optional<long> holder = host::wholeFileLockHolder(file, info);
  raise(ErrorCode::PermissionDenied, Cause::LockHeld, holder ? holderWords(*holder, runner, namePid) : "");
}

}  // namespace quorvex
