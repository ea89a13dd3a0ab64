#include "files/foreign_mounts.h"

#include "host/error_words.h"
#include "host/files.h"
#include "host/mount_table.h"
#include "host/ownership.h"

namespace quorvex {

namespace {

bool isFuse(std::string_view type) { return type == "fuse" || type == "fuseblk" || type.substr(0, 5) == "fuse."; }

std::optional<uid_t> userIdOf(std::string_view options) {
  const auto text = host::optionValue(options, "user_id");
  if (!text || text->empty() || text->size() > 10) return std::nullopt;
  unsigned long id = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<unsigned long>(c - '0');
  }
  // A number no uid can be is no user's (cut to 32 bits it could read as root).
  if (id > static_cast<uid_t>(-1)) return std::nullopt;
  return static_cast<uid_t>(id);
}

std::string userName(uid_t uid) {
  const auto entry = host::userEntry(uid);
  return entry ? entry->name : std::string();
}

}  // namespace

std::vector<ForeignMount> foreignMountsIn(std::string_view mountinfo, std::string_view helperNotes, uid_t runner,
                                          std::string (*nameOf)(uid_t)) {
  std::vector<ForeignMount> foreign;
  for (std::string_view text = mountinfo; !text.empty();) {
    // Most lines are no FUSE mount's: a line is read whole only when "fuse"
    // stands in it.
    const std::size_t fuse = text.find("fuse");
    if (fuse == std::string_view::npos) break;
    const std::size_t start = text.rfind('\n', fuse);
    if (start != std::string_view::npos) text.remove_prefix(start + 1);
    const std::optional<host::MountLine> mount = host::mountLineOf(host::takeLine(text));
    if (!mount || !isFuse(mount->type)) continue;
    // A FUSE mount without a readable user is no one's we know.
    std::optional<uid_t> user = userIdOf(mount->superOptions);
    if (!user) user = userIdOf(mount->options);
    if (user && (*user == runner || *user == 0)) continue;
    std::string owner = "a FUSE file system of ";
    if (!user) {
      owner += "an unknown user";
    } else {
      owner += "user " + std::to_string(*user);
      const std::string name = nameOf(*user);
      if (!name.empty()) owner += " (" + name + ")";
    }
    foreign.push_back({host::unescaped(mount->point), std::move(owner)});
  }
  for (std::string_view text = helperNotes; !text.empty();) {
    const std::optional<host::HelperNote> note = host::helperNoteOf(host::takeLine(text));
    if (!note) continue;
    const auto helper = host::optionValue(note->attrs, "uhelper");
    const auto helperToo = host::optionValue(note->opts, "uhelper");
    if ((!helper || *helper != "udisks2") && (!helperToo || *helperToo != "udisks2")) continue;
    // A note outlives its mount when the helper did not see it go: only a
    // mount that the kernel's table holds counts.
    const std::string point = host::unescaped(note->target);
    for (std::string_view lines = mountinfo; !lines.empty();) {
      const std::optional<host::MountLine> mount = host::mountLineOf(host::takeLine(lines));
      if (mount && host::unescaped(mount->point) == point) {
        foreign.push_back({point, "a file system that udisks2 mounted for a user"});
        break;
      }
    }
  }
  return foreign;
}

void ForeignMounts::load() {
  loaded_ = true;
  std::string mountinfo;
  error_ = host::readWholeFile(host::kMountInfoPath, mountinfo);
  if (error_ != 0) return;
  // Absent on most machines: a helper that was never used writes nothing.
  std::string helperNotes;
  if (host::readWholeFile(host::kHelperNotesPath, helperNotes) != 0) helperNotes.clear();
  mounts_ = foreignMountsIn(mountinfo, helperNotes, runner_, userName);
}

std::optional<std::string> ForeignMounts::refusing(std::string_view dir, std::string_view entry) {
  if (!loaded_) load();
  // No foreign mount, no path to put together.
  if (error_ == 0 && mounts_.empty()) return std::nullopt;
  std::string path(dir);
  if (path.empty() || path.back() != '/') path += '/';
  return refusing(path.append(entry));
}

std::optional<std::string> ForeignMounts::refusing(std::string_view path) {
  if (!loaded_) load();
  if (error_ != 0)
    return "the mount table /proc/self/mountinfo cannot be read (" + host::errorWords(error_) +
           "), so mounts of other users cannot be ruled out";
  for (const ForeignMount& mount : mounts_)
    if (mount.point == path) return "directory " + mount.point + " is the mount point of " + mount.owner;
  return std::nullopt;
}

}  // namespace quorvex
