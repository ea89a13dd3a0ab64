#include "files/foreign_mounts.h"

#include <string.h>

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
  return static_cast<uid_t>(id);
}

std::string userName(uid_t uid) {
  const auto entry = host::userEntry(uid);
  return entry ? entry->name : std::string();
}

}  // namespace

std::vector<ForeignMount> foreignMountsIn(const std::vector<host::MountEntry>& mounts, uid_t runner,
                                          std::string (*nameOf)(uid_t)) {
  std::vector<ForeignMount> foreign;
  for (const host::MountEntry& mount : mounts) {
    if (isFuse(mount.type)) {
      // A FUSE mount without a readable user is no one's we know.
      const std::optional<uid_t> user = userIdOf(mount.options);
      if (user && (*user == runner || *user == 0)) continue;
      std::string owner = "a FUSE file system of ";
      if (!user) {
        owner += "an unknown user";
      } else {
        owner += "user " + std::to_string(*user);
        const std::string name = nameOf(*user);
        if (!name.empty()) owner += " (" + name + ")";
      }
      foreign.push_back({mount.point, std::move(owner)});
      continue;
    }
    const auto helper = host::optionValue(mount.helperOptions, "uhelper");
    if (helper && *helper == "udisks2")
      foreign.push_back({mount.point, "a file system that udisks2 mounted for a user"});
  }
  return foreign;
}

void ForeignMounts::load() {
  loaded_ = true;
  std::vector<host::MountEntry> mounts;
  error_ = host::readMountTable(mounts);
  if (error_ == 0) mounts_ = foreignMountsIn(mounts, runner_, userName);
}

std::optional<std::string> ForeignMounts::refusing(std::string_view path) {
  if (!loaded_) load();
  if (error_ != 0)
    return std::string("the mount table /proc/self/mountinfo cannot be read (") + strerrordesc_np(error_) +
           "), so mounts of other users cannot be ruled out";
  for (const ForeignMount& mount : mounts_)
    if (mount.point == path) return "directory " + mount.point + " is the mount point of " + mount.owner;
  return std::nullopt;
}

}  // namespace quorvex
