#include "host/ownership.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gshadow.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "host/system_calls.h"

namespace quorvex::host {

namespace {

constexpr std::size_t kFirstBuffer = 1024;
constexpr std::size_t kLastBuffer = 1 << 20;

// Calls a reentrant database look-up with a buffer that grows while the
// entry does not fit.
template <typename Entry, typename Lookup>
bool lookUp(Lookup lookup, Entry& entry, std::vector<char>& buffer) {
  for (std::size_t size = kFirstBuffer; size <= kLastBuffer; size *= 2) {
    buffer.resize(size);
    Entry* found = nullptr;
    const int rc = lookup(&entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE) continue;
    return rc == 0 && found != nullptr;
  }
  return false;
}

}  // namespace

std::optional<UserEntry> userEntry(uid_t uid) {
  struct passwd entry;
  std::vector<char> buffer;
  auto lookup = [uid](struct passwd* e, char* b, std::size_t n, struct passwd** found) {
    return getpwuid_r(uid, e, b, n, found);
  };
  if (!lookUp(lookup, entry, buffer)) return std::nullopt;
  return UserEntry{entry.pw_name, entry.pw_gid};
}

std::optional<GroupEntry> groupEntry(gid_t gid) {
  struct group entry;
  std::vector<char> buffer;
  auto lookup = [gid](struct group* e, char* b, std::size_t n, struct group** found) {
    return getgrgid_r(gid, e, b, n, found);
  };
  if (!lookUp(lookup, entry, buffer)) return std::nullopt;
  GroupEntry result{entry.gr_name, {}};
  for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member)
    result.members.emplace_back(*member);
  return result;
}

namespace {

// A password field that holds a password: not empty, not a locked or
// disabled one ("!", "*", "!..."), and not "x", which sends the reader to
// the shadow file.
bool holdsPassword(const char* field) {
  if (field == nullptr || field[0] == '\0') return false;
  if (field[0] == '!' || field[0] == '*') return false;
  return !(field[0] == 'x' && field[1] == '\0');
}

void addNames(char** names, std::vector<std::string>& to) {
  for (char** name = names; name != nullptr && *name != nullptr; ++name) to.emplace_back(*name);
}

}  // namespace

void AccountDatabase::load() {
  loaded_ = true;
  setpwent();
  while (const struct passwd* entry = getpwent()) users_.push_back({entry->pw_name, entry->pw_uid, entry->pw_gid});
  endpwent();
  setgrent();
  while (const struct group* entry = getgrent()) {
    Group group{entry->gr_name, entry->gr_gid, {}, holdsPassword(entry->gr_passwd)};
    addNames(entry->gr_mem, group.members);
    groups_.push_back(std::move(group));
  }
  endgrent();
  // Readable by root and the shadow group only; for others it lists nothing.
  setsgent();
  while (const struct sgrp* entry = getsgent()) {
    ShadowGroup group{entry->sg_namp, {}, holdsPassword(entry->sg_passwd)};
    addNames(entry->sg_adm, group.named);
    addNames(entry->sg_mem, group.named);
    shadow_.push_back(std::move(group));
  }
  endsgent();
}

GroupMembers AccountDatabase::membersOf(gid_t gid, uid_t uid) {
  if (!loaded_) load();
  GroupMembers members;
  for (const User& user : users_) {
    if (user.uid == uid) members.userListed = true;
    if (user.gid == gid) members.primaryOf.push_back(user.name);
  }
  for (const Group& group : groups_) {
    if (group.gid != gid) continue;
    members.groupListed = true;
    members.named.insert(members.named.end(), group.members.begin(), group.members.end());
    if (group.password) members.password = true;
    for (const ShadowGroup& shadow : shadow_) {
      if (shadow.name != group.name) continue;
      members.named.insert(members.named.end(), shadow.named.begin(), shadow.named.end());
      if (shadow.password) members.password = true;
    }
  }
  return members;
}

int hasAccessAcl(const Fd& fd, bool& has) {
  // A descriptor that only names its file has no attribute calls of its
  // own; its entry under /proc/self/fd stands for the file itself.
  const std::string path = "/proc/self/fd/" + std::to_string(fd.get());
  has = sys::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0;
  if (has || errno == ENODATA || errno == ENOTSUP) return 0;
  return errno;
}

}  // namespace quorvex::host
