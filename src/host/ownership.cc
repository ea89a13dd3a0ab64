#include "host/ownership.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/xattr.h>
#include <unistd.h>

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

uid_t effectiveUser() {
  // Nothing in a run changes its user: asked once, not once a path component.
  static const uid_t user = geteuid();
  return user;
}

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

int openRootObject(Fd& fd) {
  fd = Fd(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  return fd.isOpen() ? 0 : errno;
}

int openObject(const Fd& dir, const std::string& name, Fd& fd) {
  fd = Fd(openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  return fd.isOpen() ? 0 : errno;
}

int readLinkObject(const Fd& link, std::string& target) {
  char text[PATH_MAX];
  const ssize_t n = readlinkat(link.get(), "", text, sizeof text);
  if (n < 0) return errno;
  if (static_cast<std::size_t>(n) == sizeof text) return ENAMETOOLONG;
  target.assign(text, static_cast<std::size_t>(n));
  return 0;
}

int hasAccessAcl(const Fd& fd, bool& has) {
  // A descriptor that only names its file has no attribute calls of its
  // own; its entry under /proc/self/fd stands for the file itself.
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd.get());
  has = getxattr(path, "system.posix_acl_access", nullptr, 0) >= 0;
  if (has || errno == ENODATA || errno == ENOTSUP) return 0;
  return errno;
}

}  // namespace quorvex::host
