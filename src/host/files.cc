#include "host/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "host/system_calls.h"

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

// The kernel's mount id that is never given again (Linux 6.8), asked for
// beside the one it reuses: a kernel that knows it answers with it.
constexpr unsigned kMountIdUnique = 0x4000U;
constexpr unsigned kStatMask = STATX_BASIC_STATS | STATX_MNT_ID | kMountIdUnique;

// Attributes as the kernel holds them, without asking a file system that
// must fetch them (a FUSE daemon, a server): a daemon cannot keep a look
// at one of its objects waiting, nor answer for it.
constexpr int kNoSync = AT_STATX_DONT_SYNC;

void fill(const struct statx& st, FileInfo& info) {
  info.device = makedev(st.stx_dev_major, st.stx_dev_minor);
  info.inode = st.stx_ino;
  info.mode = st.stx_mode;
  info.owner = st.stx_uid;
  info.group = st.stx_gid;
  info.links = st.stx_nlink;
  info.mountUnique = (st.stx_mask & kMountIdUnique) != 0;
  info.mount = (st.stx_mask & (STATX_MNT_ID | kMountIdUnique)) != 0 ? st.stx_mnt_id : 0;
}

// The name under which the kernel reaches an open descriptor's file itself.
// Made on the stack: no string is allocated for it.
struct DescriptorPath {
  explicit DescriptorPath(int fd) {
    static constexpr std::string_view kStart = "/proc/self/fd/";
    kStart.copy(text, kStart.size());
    *std::to_chars(text + kStart.size(), text + sizeof text - 1, fd).ptr = '\0';
  }
  const char* c_str() const { return text; }
  char text[32];
};

DescriptorPath descriptorPath(int fd) { return DescriptorPath(fd); }

// Gives `each` the name and type of every entry of the open directory `fd`
// but "." and "..", read in blocks straight from the kernel, with no stream
// set up around the descriptor: 0, or the errno of a read that failed (a
// partial listing could hide an entry, so it is no listing). A block of
// 32 KB takes about a thousand entries a call; a small directory's one
// call writes only the first page of it.
template <typename Each>
int forEachEntry(int fd, ReadBlock& readBlock, Each each) {
  static_assert(alignof(ReadBlock) >= alignof(struct dirent64));
  char* const block = readBlock.bytes;
  for (;;) {
    const ssize_t got = sys::getdents64(fd, block, sizeof readBlock.bytes);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(block + at);
      at += e->d_reclen;
      const std::string_view name(e->d_name);
      if (name != "." && name != "..") each(e->d_name, e->d_type);
    }
  }
}

}  // namespace

bool FileInfo::isDirectory() const { return S_ISDIR(mode); }
bool FileInfo::isRegular() const { return S_ISREG(mode); }
bool FileInfo::isSymlink() const { return S_ISLNK(mode); }
bool FileInfo::isFifo() const { return S_ISFIFO(mode); }
bool FileInfo::isSocket() const { return S_ISSOCK(mode); }

std::optional<std::string> currentDirectory() {
  char buffer[PATH_MAX];
  if (sys::getcwd(buffer, sizeof buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

namespace {

// Appends the entries of the directory open on `fd`.
int collectEntries(int fd, std::vector<std::string>& names) {
  // Only a search for a lock's holder lists names: rare enough to make its
  // own block.
  const auto block = std::make_unique_for_overwrite<ReadBlock>();
  return forEachEntry(fd, *block, [&names](const char* name, unsigned char) { names.emplace_back(name); });
}

}  // namespace

int directoryEntries(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  const Fd fd(sys::open(dir.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC));
  if (!fd.isOpen()) return errno;
  return collectEntries(fd.get(), names);
}

int entriesAt(const Fd& dir, std::vector<DirEntry>& entries, ReadBlock& block) {
  const Fd own(sys::openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!own.isOpen()) return errno;
  return readEntries(own, entries, block);
}

int readEntries(const Fd& dir, std::vector<DirEntry>& entries, ReadBlock& block) {
  // Room for a directory of job files at once, not grown one doubling at a
  // time from one entry.
  constexpr std::size_t kEntriesAtFirst = 32;
  entries.clear();
  entries.reserve(kEntriesAtFirst);
  return forEachEntry(dir.get(), block, [&entries](const char* name, unsigned char type) {
    entries.push_back(DirEntry{name, type});
  });
}

int openDirectoryAt(const Fd& dir, const std::string& name, Fd& fd, bool& readable) {
  const int err = openOnSameMount(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK, fd);
  readable = err == 0;
  if (err != EACCES) return err;
  // Searchable but not readable: names can still be looked up, made and
  // renamed there.
  return openOnSameMount(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW, fd);
}

int reopenDirectory(const Fd& object, Fd& fd, bool& readable) {
  // "." of the directory held is the directory itself, whatever its name
  // leads to by now: no name is looked up.
  fd = Fd(sys::openat(object.get(), ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
  readable = fd.isOpen();
  if (readable) return 0;
  if (errno != EACCES) return errno;
  fd = Fd(sys::openat(object.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  return fd.isOpen() ? 0 : errno;
}

int openPathAt(const Fd& dir, const std::string& name, Fd& object) {
  object = Fd(sys::openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  return object.isOpen() ? 0 : errno;
}

int openRootPath(Fd& root) {
  root = Fd(sys::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  return root.isOpen() ? 0 : errno;
}

int openCurrentPath(Fd& current) {
  current = Fd(sys::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  return current.isOpen() ? 0 : errno;
}

int readLinkOf(const Fd& link, std::string& target) {
  char text[PATH_MAX];
  const ssize_t n = sys::readlinkat(link.get(), "", text, sizeof text);
  if (n < 0) return errno;
  if (static_cast<std::size_t>(n) == sizeof text) return ENAMETOOLONG;
  target.assign(text, static_cast<std::size_t>(n));
  return 0;
}

int openRegularAt(const Fd& dir, const std::string& name, Fd& fd) {
  return openOnSameMount(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, fd);
}

int statPath(const std::string& path, FileInfo& info) {
  struct stat st;
  if (sys::stat(path.c_str(), &st) != 0) return errno;
  fill(st, info);
  return 0;
}

int statFd(int fd, FileInfo& info) {
  struct statx st;
  if (sys::statx(fd, "", AT_EMPTY_PATH, kStatMask, &st) != 0) return errno;
  fill(st, info);
  // A kernel before 5.8 names the mount in the descriptor's fdinfo alone.
  if (info.mount == 0) return plainMountId(fd, info.mount);
  return 0;
}

int mountOf(int fd, FileInfo& info) {
  struct statx st;
  if (sys::statx(fd, "", AT_EMPTY_PATH | kNoSync, STATX_TYPE | STATX_MNT_ID | kMountIdUnique, &st) != 0)
    return errno;
  info.mode = (info.mode & ~static_cast<mode_t>(S_IFMT)) | (st.stx_mode & S_IFMT);
  info.mountUnique = (st.stx_mask & kMountIdUnique) != 0;
  info.mount = (st.stx_mask & (STATX_MNT_ID | kMountIdUnique)) != 0 ? st.stx_mnt_id : 0;
  if (info.mount == 0) return plainMountId(fd, info.mount);
  return 0;
}

namespace {

// The mount a kernel before 5.8 names in the descriptor's fdinfo alone.
// Kept out of line: the kernels a routine run meets give it to statx.
[[gnu::cold]] int fdinfoMountId(int fd, std::uint64_t& id) {
  std::string fdinfo;
  if (const int err = readWholeFile(("/proc/self/fdinfo/" + std::to_string(fd)).c_str(), fdinfo)) return err;
  const std::size_t at = fdinfo.find("mnt_id:");
  if (at == std::string::npos) return ENOTSUP;
  const char* digits = fdinfo.c_str() + at + 7;
  while (*digits == ' ' || *digits == '\t') ++digits;
  if (std::from_chars(digits, fdinfo.c_str() + fdinfo.size(), id).ec != std::errc()) return ENOTSUP;
  return 0;
}

}  // namespace

int plainMountId(int fd, std::uint64_t& id) {
  struct statx st;
  if (sys::statx(fd, "", AT_EMPTY_PATH | kNoSync, STATX_MNT_ID, &st) != 0) return errno;
  if ((st.stx_mask & STATX_MNT_ID) != 0) {
    id = st.stx_mnt_id;
    return 0;
  }
  return fdinfoMountId(fd, id);
}

namespace {

std::size_t lastSlash(const std::string& path) { return path.find_last_of('/'); }

}  // namespace

std::string baseNameOf(const std::string& path) {
  const std::size_t slash = lastSlash(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int reopenForReading(const Fd& object, Fd& fd) {
  fd = Fd(sys::open(descriptorPath(object.get()).c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  return fd.isOpen() ? 0 : errno;
}

int reopenForWriting(const Fd& object, Fd& fd) {
  fd = Fd(sys::open(descriptorPath(object.get()).c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  return fd.isOpen() ? 0 : errno;
}

int writeAccess(int fd) {
  return result(faccessat(AT_FDCWD, descriptorPath(fd).c_str(), W_OK, AT_EACCESS));
}

int writeAccessAt(const Fd& dir, const std::string& name) {
  return result(faccessat(dir.get(), name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW));
}

int readWholeFile(const char* path, std::string& text) {
  Fd fd(sys::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.isOpen()) return errno;
  text.clear();
  unsigned char buffer[4096];
  for (;;) {
    std::size_t got = 0;
    if (const int err = readSome(fd.get(), buffer, sizeof buffer, got)) return err;
    if (got == 0) return 0;
    text.append(reinterpret_cast<const char*>(buffer), got);
  }
}

int readyToRead(const Fd& fd, const FileInfo& info) {
  if (info.isRegular()) return 0;
  if (info.isFifo()) {
    // A FIFO opened this way reads as empty until a writer comes: wait for
    // its first bytes, or for it to come and go.
    struct pollfd p = {fd.get(), POLLIN, 0};
    while (sys::poll(&p, 1, -1) < 0)
      if (errno != EINTR) return errno;
  }
  return setBlocking(fd);
}

int statAt(const Fd& dir, const std::string& name, FileInfo& info, bool follow) {
  struct statx st;
  if (sys::statx(dir.get(), name.c_str(), (follow ? 0 : AT_SYMLINK_NOFOLLOW) | kNoSync, kStatMask, &st) != 0)
    return errno;
  fill(st, info);
  return 0;
}

int openOnSameMount(const Fd& dir, const std::string& name, int flags, Fd& fd) {
  struct open_how how {};
  how.flags = static_cast<__u64>(static_cast<unsigned>(flags | O_CLOEXEC));
  how.resolve = static_cast<__u64>(RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS);
  fd = Fd(sys::openat2(dir.isOpen() ? dir.get() : AT_FDCWD, name.c_str(), &how));
  if (fd.isOpen()) return 0;
  // Filtered out or unknown (before Linux 5.6): the careful way.
  return errno == ENOSYS ? EXDEV : errno;
}

namespace {

// A temporary file is ".NAME.quorvex-" and six random characters.
constexpr const char* kTempMark = ".quorvex-";
constexpr std::size_t kTempRandom = 6;
constexpr int kTempAttempts = 100;

std::string tempPrefix(const std::string& base) { return "." + base + kTempMark; }

}  // namespace

std::string TempNames::next() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kLength];
  if (used_ == kStock && getrandom(stock_, sizeof stock_, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof stock_))
    used_ = 0;
  if (used_ < kStock) {
    std::copy_n(stock_ + used_, kLength, bytes);
    used_ += kLength;
  } else {
    // No random bytes to be had: names that differ each time all the same
    // (O_EXCL keeps a guessed one from being used).
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned seed = static_cast<unsigned>(sys::getpid()) * 2654435761u + ++counter_ * 40503u +
                    static_cast<unsigned>(now.tv_nsec);
    for (auto& b : bytes) b = static_cast<unsigned char>(seed >>= 3);
  }
  std::string part;
  for (unsigned char b : bytes) part += kChars[b % (sizeof kChars - 1)];
  return part;
}

int createTemp(const Fd& dir, const std::string& base, TempNames& names, Fd& fd, std::string& name) {
  const std::string prefix = tempPrefix(base);
  int err = EEXIST;
  for (int attempt = 0; attempt < kTempAttempts && err == EEXIST; ++attempt) {
    std::string candidate = prefix + names.next();
    fd = Fd(sys::openat(dir.get(), candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.isOpen()) {
      name = std::move(candidate);
      return 0;
    }
    err = errno;
  }
  return err;
}

bool removeStaleTemps(const Fd& dir, const std::string& base, uid_t runner, uid_t owner,
                      const std::vector<DirEntry>& listed,
                      const std::function<bool(std::string_view)>& keep) {
  const std::string prefix = tempPrefix(base);
  bool removed = false;
  for (const DirEntry& entry : listed) {
    const std::string& name = entry.name;
    if (name.size() != prefix.size() + kTempRandom || name.compare(0, prefix.size(), prefix) != 0 || keep(name))
      continue;
    FileInfo info;
    if (statAt(dir, name, info, false) == 0 && info.isRegular() && (info.owner == runner || info.owner == owner) &&
        sys::unlinkat(dir.get(), name.c_str(), 0) == 0)
      removed = true;
  }
  return removed;
}

int renameIn(const Fd& dir, const std::string& from, const std::string& to) {
  return result(sys::renameat(dir.get(), from.c_str(), dir.get(), to.c_str()));
}

int renameNoReplaceIn(const Fd& dir, const std::string& from, const std::string& to) {
  return result(sys::renameat(dir.get(), from.c_str(), dir.get(), to.c_str(), RENAME_NOREPLACE));
}

int linkIn(const Fd& dir, const std::string& from, const std::string& to) {
  return result(sys::linkat(dir.get(), from.c_str(), dir.get(), to.c_str(), 0));
}

int removeIn(const Fd& dir, const std::string& name) { return result(sys::unlinkat(dir.get(), name.c_str(), 0)); }

int syncDirectory(const Fd& dir) {
  const int rc = result(fsync(dir.get()));
  // Some file systems cannot sync a directory; the rename stands regardless.
  return rc == EINVAL || rc == EROFS ? 0 : rc;
}

int setBlocking(const Fd& fd) {
  const int flags = sys::fcntl(fd.get(), F_GETFL);
  if (flags < 0) return errno;
  if ((flags & O_NONBLOCK) == 0) return 0;
  return result(sys::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK));
}

int rewind(const Fd& dir) { return sys::lseek(dir.get(), 0, SEEK_SET) == 0 ? 0 : errno; }

int duplicate(int fd, Fd& copy) {
  copy = Fd(sys::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  return copy.isOpen() ? 0 : errno;
}

int lockNoWait(int fd) {
  while (sys::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int readSome(int fd, unsigned char* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  for (;;) {
    ssize_t n = sys::read(fd, buffer, size);
    if (n >= 0) {
      got = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

namespace {

// Writes everything, at the file position or (positioned) from offset 0.
int writeEverything(int fd, std::string_view bytes, bool positioned) {
  std::size_t stored = 0;
  while (stored < bytes.size()) {
    const char* from = bytes.data() + stored;
    const std::size_t left = bytes.size() - stored;
    ssize_t n = positioned ? sys::pwrite(fd, from, left, static_cast<off_t>(stored)) : sys::write(fd, from, left);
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

int writeChecked(int fd, std::string_view bytes) { return writeEverything(fd, bytes, false); }

int writeFromStart(int fd, std::string_view bytes) { return writeEverything(fd, bytes, true); }

int reserveSpace(int fd, std::size_t size) {
  if (size == 0) return 0;
  // The size stays as it is: a run killed before its write leaves the old
  // bytes alone, with nothing appended.
  int rc = sys::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0 ? 0 : errno;
  if (rc == EOPNOTSUPP || rc == EINVAL || rc == ENOSYS) return 0;
  return rc;
}

int truncateFile(int fd, std::size_t size) { return result(sys::ftruncate(fd, static_cast<off_t>(size))); }

int syncFile(int fd) { return result(fsync(fd)); }

int copyOwnership(int fd, const FileInfo& from, bool& both) {
  // The owner first: changing it may clear the set-id bits the mode restores.
  both = sys::fchown(fd, from.owner, from.group) == 0;
  if (!both) {
    if (sys::fchown(fd, static_cast<uid_t>(-1), from.group) != 0) {
      // Not permitted for an ordinary user: the file stays ours.
    }
  }
  return result(sys::fchmod(fd, from.mode & 07777));
}

int setMode(int fd, mode_t mode) { return result(sys::fchmod(fd, mode & 07777)); }

int modeForNewFile(int fd) {
  mode_t mask = sys::umask(0);
  sys::umask(mask);
  return result(sys::fchmod(fd, 0666 & ~mask));
}

}  // namespace quorvex::host
