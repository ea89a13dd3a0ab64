#include "files/mount_view.h"

#include <fcntl.h>

#include "host/error_words.h"
#include "host/mount_table.h"
#include "host/ownership.h"
#include "host/system_calls.h"

namespace quorvex {

namespace {

std::string userName(uid_t uid) {
  const auto entry = host::userEntry(uid);
  return entry ? entry->name : std::string();
}

// The mount of the directory at `path` ("/" or "."): known, or not.
bool startMountOf(const char* path, host::FileInfo& info, std::uint64_t& plain) {
  host::Fd fd(host::sys::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.isOpen() || host::mountOf(fd.get(), info) != 0) return false;
  plain = info.mount;
  return !info.mountUnique || host::plainMountId(fd.get(), plain) == 0;
}

// The refusals, worded only when there is one to give, and copied only
// when there is one. Kept out of line: a routine run finds its files on
// mounts it can trust.
[[gnu::cold]] std::string objectOn(const host::FileInfo& info, std::string_view shown, std::string_view where) {
  return std::string(info.isDirectory() ? "directory " : "") + std::string(shown) + std::string(where);
}

[[gnu::cold]] std::string foreignRefusal(const host::FileInfo& info, std::string_view shown,
                                         const ForeignMount& mount) {
  if (mount.point == shown) return objectOn(info, shown, " is the mount point of " + mount.owner);
  return objectOn(info, shown, " is on " + mount.owner + ", mounted at " + mount.point);
}

[[gnu::cold]] std::string unlistedRefusal(const host::FileInfo& info, std::string_view shown) {
  return objectOn(info, shown,
                  " is on a mount that the kernel's mount table does not show, so who controls it cannot be told");
}

[[gnu::cold]] std::string unknownMountRefusal(std::string_view shown, int err) {
  return "cannot tell which mount " + std::string(shown) + " is on (" + host::errorWords(err) + ")";
}

[[gnu::cold]] std::string unreadableTableRefusal(int err) {
  return "the mount table /proc/self/mountinfo cannot be read (" + host::errorWords(err) +
         "), so mounts of other users cannot be ruled out";
}

// A refusal's words copied, for the mount's record or a second question.
[[gnu::cold]] std::optional<std::string> copyOf(const std::string& refusal) { return refusal; }

// A refusal, or none, as found again.
std::optional<std::string> again(const std::optional<std::string>& refusal) {
  if (refusal) return copyOf(*refusal);
  return std::nullopt;
}

}  // namespace

int MountView::load() {
  loaded_ = true;
  if (const int err = host::openMountTable(table_)) return err;
  // Before the first read: a change between the two is then seen at the
  // first question.
  host::mountTableChanged(table_);
  if (const int err = host::readMountTable(table_, text_, block_)) return err;
  // Absent on most machines: a helper that was never used writes nothing.
  std::string helperNotes;
  if (host::readWholeFile(host::kHelperNotesPath, helperNotes) != 0) helperNotes.clear();
  foreign_ = foreignMountsIn(text_, helperNotes, runner_, userName);
  return 0;
}

int MountView::refresh() {
  if (!loaded_) return error_ = load();
  if (error_ == 0 && host::mountTableChanged(table_)) error_ = load();
  return error_;
}

bool MountView::isStartMount(const host::FileInfo& info, std::uint64_t plainId) {
  for (auto [start, path] : {std::pair{&root_, "/"}, {&current_, "."}}) {
    if (!start->asked) start->known = startMountOf(path, start->info, start->plain);
    start->asked = true;
    if (!start->known) continue;
    if (info.mountUnique && start->info.mountUnique ? info.mount == start->info.mount : plainId == start->plain)
      return true;
  }
  return false;
}

std::optional<std::string> MountView::judge(std::uint64_t plainId, const host::FileInfo& info,
                                            std::string_view shown) {
  for (const ForeignMount& mount : foreign_)
    if (mount.id == plainId) return foreignRefusal(info, shown, mount);
  if (host::tableLists(text_, plainId) || isStartMount(info, plainId)) return std::nullopt;
  return unlistedRefusal(info, shown);
}

std::optional<std::string> MountView::refusing(const host::Fd& object, const host::FileInfo& info,
                                               std::string_view shown) {
  if (info.mountUnique) {
    for (const Known& known : known_)
      if (known.unique == info.mount) return again(known.refusal);
  }
  std::uint64_t plainId = info.mount;
  if (const int err = info.mountUnique ? host::plainMountId(object.get(), plainId) : 0)
    return unknownMountRefusal(shown, err);
  if (const int err = refresh()) return unreadableTableRefusal(err);
  std::optional<std::string> refusal = judge(plainId, info, shown);
  if (info.mountUnique) {
    // Room for a few mounts at once: a run comes upon one or two.
    if (known_.capacity() == 0) known_.reserve(4);
    known_.push_back({info.mount, again(refusal)});
  }
  return refusal;
}

std::string MountView::shutOut(std::string_view shown) {
  return std::string(shown) + " is on a FUSE file system of another user that lets no one else in";
}

}  // namespace quorvex
