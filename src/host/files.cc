#include "host/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvex::host {

namespace {

void fill(const struct stat& st, FileInfo& info) {
  info.device = st.st_dev;
  info.inode = st.st_ino;
  info.mode = st.st_mode;
  info.owner = st.st_uid;
  info.group = st.st_gid;
  info.links = st.st_nlink;
}

int result(int rc) { return rc == 0 ? 0 : errno; }

}  // namespace

bool FileInfo::isDirectory() const { return S_ISDIR(mode); }
bool FileInfo::isCharDevice() const { return S_ISCHR(mode); }
bool FileInfo::isRegular() const { return S_ISREG(mode); }
bool FileInfo::isSymlink() const { return S_ISLNK(mode); }

std::optional<std::string> currentDirectory() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

std::optional<std::vector<std::string>> directoryEntries(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(d);
  return names;
}

int statPath(const std::string& path, FileInfo& info) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno;
  fill(st, info);
  return 0;
}

int lstatPath(const std::string& path, FileInfo& info) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno;
  fill(st, info);
  return 0;
}

int statFd(int fd, FileInfo& info) {
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  fill(st, info);
  return 0;
}

std::string parentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool parentMissing(const std::string& path) {
  FileInfo info;
  return statPath(parentOf(path), info) != 0 || !info.isDirectory();
}

std::string pathOfOpenFile(int fd) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0 || target[0] != '/') return {};
  std::string path(target, static_cast<std::size_t>(n));
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() &&
      path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    return {};
  return path;
}

std::string followLinks(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {
    FileInfo info;
    if (lstatPath(current, info) != 0 || !info.isSymlink()) return current;
    char target[PATH_MAX];
    ssize_t n = readlink(current.c_str(), target, sizeof target - 1);
    if (n < 0) return current;
    std::string next(target, static_cast<std::size_t>(n));
    current = next[0] == '/' ? next : parentOf(current) + "/" + next;
  }
  return current;
}

int openRead(const std::string& path, int& fd) {
  fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  return fd < 0 ? errno : 0;
}

int openWrite(const std::string& path, int& fd) {
  // Non-blocking only for the open itself (a FIFO without a reader).
  fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return 0;
}

namespace {

// A temporary file is ".NAME.quorvex-" and six random characters.
constexpr const char* kTempMark = ".quorvex-";
constexpr std::size_t kTempRandom = 6;

std::string directoryPart(const std::string& target) {
  std::size_t slash = target.find_last_of('/');
  return slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
}

std::string tempPrefix(const std::string& target) {
  std::size_t slash = target.find_last_of('/');
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  return "." + base + kTempMark;
}

}  // namespace

void removeStaleTemps(const std::string& target, uid_t owner) {
  const std::string dir = directoryPart(target);
  const std::string prefix = tempPrefix(target);
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    const std::string_view name(e->d_name);
    if (name.size() != prefix.size() + kTempRandom || name.substr(0, prefix.size()) != prefix)
      continue;
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        (st.st_uid == geteuid() || st.st_uid == owner))
      unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

int createTemp(const std::string& target, int& fd, std::string& path) {
  std::string name = directoryPart(target) + tempPrefix(target) + std::string(kTempRandom, 'X');
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  path = name;
  return 0;
}

int lockNoWait(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int readSome(int fd, unsigned char* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  for (;;) {
    ssize_t n = read(fd, buffer, size);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

namespace {

// Writes everything, at the file position or (positioned) from offset 0.
int writeEverything(int fd, const unsigned char* bytes, std::size_t size, std::size_t& stored,
                    bool positioned) {
  stored = 0;
  while (stored < size) {
    ssize_t n = positioned
                    ? pwrite(fd, bytes + stored, size - stored, static_cast<off_t>(stored))
                    : write(fd, bytes + stored, size - stored);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    stored += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

int writeChecked(int fd, const unsigned char* bytes, std::size_t size, std::size_t& stored) {
  return writeEverything(fd, bytes, size, stored, false);
}

int writeFromStart(int fd, const unsigned char* bytes, std::size_t size, std::size_t& stored) {
  return writeEverything(fd, bytes, size, stored, true);
}

int reserveSpace(int fd, std::size_t size) {
  if (size == 0) return 0;
  // The size stays as it is: a run killed before its write leaves the old
  // bytes alone, with nothing appended.
  int rc = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0 ? 0 : errno;
  if (rc == EOPNOTSUPP || rc == EINVAL || rc == ENOSYS) return 0;
  return rc;
}

int truncateFile(int fd, std::size_t size) { return result(ftruncate(fd, static_cast<off_t>(size))); }

int syncFile(int fd) { return result(fsync(fd)); }

int syncDirectoryOf(const std::string& path) {
  int fd = open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int rc = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  // Some file systems cannot sync a directory; the rename stands regardless.
  return rc == EINVAL || rc == EROFS ? 0 : rc;
}

int copyOwnership(int fd, const FileInfo& from) {
  // The owner first: changing it may clear the set-id bits the mode restores.
  if (fchown(fd, from.owner, from.group) != 0) {
    if (fchown(fd, static_cast<uid_t>(-1), from.group) != 0) {
      // Not permitted for an ordinary user: the file stays ours.
    }
  }
  return result(fchmod(fd, from.mode & 07777));
}

int modeForNewFile(int fd) {
  mode_t mask = umask(0);
  umask(mask);
  return result(fchmod(fd, 0666 & ~mask));
}

int replaceFile(const std::string& from, const std::string& to) {
  return result(rename(from.c_str(), to.c_str()));
}

int removeFile(const std::string& path) { return result(unlink(path.c_str())); }

int closeFd(int fd) {
  // Linux frees the descriptor even when close reports an error: no retry.
  return result(close(fd));
}

}  // namespace quorvex::host
