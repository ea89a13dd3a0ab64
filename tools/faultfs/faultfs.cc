// faultfs: a FUSE file system for the tests that need failures no ordinary
// file system gives on demand. It shows the directory SOURCE at MOUNTPOINT
// and makes chosen calls fail, stall or report themselves:
//
//   faultfs SOURCE MOUNTPOINT [OPTION]...
//
//   OP=ERRNO[:PART]     OP fails with ERRNO. OP is one of flush (every
//                       close), fsync, fsyncdir, opendir, create, write,
//                       chmod, chown, getxattr (the reading of an extended
//                       attribute, a POSIX ACL's included; without this
//                       option the file system has no extended attributes,
//                       with it every other file shows SOURCE's). With
//                       PART, only files whose name holds PART fail.
//   readdir=ERRNO:N[:PART]
//                       A directory listing (of a directory whose name holds
//                       PART) fails with ERRNO once N entries have been
//                       given. "." and ".." come first and do not count: the
//                       first N entries of SOURCE's own order are given, in
//                       as many calls as the kernel makes, and the call that
//                       asks for what follows them fails (with N 0, the one
//                       after "." and ".."). A directory of N entries or
//                       fewer is listed whole.
//   delay-OP=MS[:PART]  Each write (OP write) to such a file, or its
//                       creation (OP create), takes MS milliseconds first.
//   log=PATH            Appends a line "OP NAME" for every call the file
//                       system gets to PATH (a file outside the mount, opened
//                       before mounting), e.g. "fsyncdir /" or
//                       "fsync /J.JOB"; NAME is the name within the mount, the
//                       name it was opened under for a call on an open file
//                       or directory, and both names (from, to) for rename,
//                       link and symlink. OP is one of getattr (every lookup
//                       of a name is one too), access, open, create, read,
//                       write, flush, fsync, release, opendir, readdir,
//                       fsyncdir, releasedir, mknod, mkdir, unlink, rmdir,
//                       rename, link, symlink, readlink, chmod, chown,
//                       truncate, utimens, statfs, fallocate, listxattr,
//                       and getxattr where a getxattr fault is set.
//   claim=PATH=UID:GID:MODE
//                       getattr of PATH (exact, within the mount: "/" is its
//                       root) reports that owner, group and permission bits
//                       (MODE in octal; the file type is kept), whatever
//                       SOURCE says. Repeatable.
//   xattr=PATH=NAME     The attribute list of PATH (exact, within the mount)
//                       names NAME (system.nfs4_acl, say), whose value is
//                       never given; no other file lists any. Repeatable.
//   stall-OP[=PART]     Every call OP on a name holding PART (every call OP
//                       without PART) holds its caller, and with it the whole
//                       file system, until the kernel drops the connection
//                       (the mount is unmounted, or faultfs killed), or
//                       until faultfs gets SIGTERM, SIGINT or SIGHUP, when
//                       the call fails with EIO. A caller held this way
//                       cannot be killed, and keeps a plain umount from
//                       going through: killing faultfs is what ends it. OP
//                       is any call the log names but release and
//                       releasedir: getattr (lookups included), open,
//                       opendir, readdir, read and so on.
//   stall-from=PATH     The stalls hold only once PATH (outside the mount)
//                       exists: a test opens its files first, then stalls.
//   private             Mounted without allow_other: only the user who
//                       mounts it may look into it, root not included.
//
// A rename with flags (RENAME_NOREPLACE and the like) fails with EINVAL, as
// on file systems whose daemons do not take them.
//
// ERRNO is one of EIO, EACCES, EPERM, ENOSPC, EMFILE, ENFILE, ENOMEM,
// ENOENT, EROFS, EDQUOT, or a number from 1 to 511 (the kernel passes any of
// them on, also those the C library has no name or words for). It mounts
// with allow_other (unless private), so that root and every user see the
// mount; started by an ordinary user it mounts through the
// setuid fusermount3, which allows that where /etc/fuse.conf holds
// user_allow_other. It runs in the foreground, single-threaded, until the
// mount goes (or with it the mount namespace).
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string g_source;

struct Fault {
  int error = 0;
  std::string part;
};
std::map<std::string, Fault> g_faults;  // by operation
std::map<std::string, Fault> g_delays;  // by operation: milliseconds
std::map<std::string, std::string> g_stalls;  // by operation: the part of the name
std::string g_stallFrom;                       // stalls hold once this exists

struct ListingFault {
  int error = 0;
  std::size_t after = 0;  // entries given before the listing fails
  std::string part;
};
std::optional<ListingFault> g_listingFault;

struct Claim {
  uid_t uid;
  gid_t gid;
  mode_t mode;
};
std::map<std::string, Claim> g_claims;  // by name within the mount
std::map<std::string, std::string> g_xattrs;  // by name within the mount: the names, each ended by a NUL

int g_log = -1;

std::string real(const char* path) { return g_source + path; }

bool holds(const char* path, const std::string& part) {
  return part.empty() || (path != nullptr && strstr(path, part.c_str()) != nullptr);
}

// The errno (negated, as FUSE wants it) that `op` fails with on `path`, or 0.
int fault(const char* op, const char* path) {
  auto it = g_faults.find(op);
  if (it == g_faults.end() || !holds(path, it->second.part)) return 0;
  return -it->second.error;
}

int result(int rc) { return rc < 0 ? -errno : 0; }

void delay(const char* op, const char* path) {
  auto it = g_delays.find(op);
  if (it == g_delays.end() || !holds(path, it->second.part)) return;
  const long ms = it->second.error;
  timespec ts{ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&ts, nullptr);
}

// Holds the call until the kernel drops the connection (the mount is gone)
// or the session is told to end; the call then fails.
int stallUntilUnmounted() {
  fuse_session* se = fuse_get_session(fuse_get_context()->fuse);
  // With no events asked for, the device reports only its error: the
  // connection gone.
  pollfd device{fuse_session_fd(se), 0, 0};
  while (!fuse_session_exited(se)) {
    if (poll(&device, 1, 100) > 0 && (device.revents & (POLLERR | POLLHUP | POLLNVAL))) break;
  }
  return -EIO;
}

// Every call starts here: it is logged, and stalled if asked. A non-zero
// result is the call's own (negated errno).
int enter(const char* op, const char* path, const char* other = nullptr) {
  if (g_log >= 0) {
    std::string line = op;
    line += ' ';
    line += path ? path : "-";
    if (other) {
      line += ' ';
      line += other;
    }
    line += '\n';
    // O_APPEND and one write a line: the lines stay whole.
    (void)!write(g_log, line.data(), line.size());
  }
  auto it = g_stalls.find(op);
  if (it != g_stalls.end() && holds(path, it->second) &&
      (g_stallFrom.empty() || access(g_stallFrom.c_str(), F_OK) == 0))
    return stallUntilUnmounted();
  return 0;
}

// An open file or directory: its descriptor in SOURCE (none for a
// directory), the name it was opened under, and for a directory the entries
// of the listing being given.
struct Entry {
  std::string name;
  ino_t ino;
  unsigned char type;
};
struct Handle {
  int fd;
  std::string path;
  std::vector<Entry> entries;
};
Handle* handle(fuse_file_info* fi) { return reinterpret_cast<Handle*>(fi->fh); }
// The open file a call names, if it names one (not an open directory).
Handle* opened(fuse_file_info* fi) { return fi && fi->fh && handle(fi)->fd >= 0 ? handle(fi) : nullptr; }
// The name a call on an open file or directory is logged and matched by.
const char* nameOf(fuse_file_info* fi) { return handle(fi)->path.c_str(); }

void* init(fuse_conn_info*, fuse_config* cfg) {
  cfg->use_ino = 1;         // the source's inode numbers, so files can be told apart
  cfg->hard_remove = 1;     // an open file that is removed or replaced just goes
  cfg->nullpath_ok = 1;
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  return nullptr;
}

int getattr(const char* path, struct stat* st, fuse_file_info* fi) {
  Handle* h = opened(fi);
  const char* name = path ? path : h ? h->path.c_str() : nullptr;
  if (int e = enter("getattr", name)) return e;
  const int rc = h ? result(fstat(h->fd, st)) : result(lstat(real(path).c_str(), st));
  if (rc == 0 && name != nullptr) {
    auto it = g_claims.find(name);
    if (it != g_claims.end()) {
      st->st_uid = it->second.uid;
      st->st_gid = it->second.gid;
      st->st_mode = (st->st_mode & S_IFMT) | it->second.mode;
    }
  }
  return rc;
}

int readlinkOp(const char* path, char* buf, size_t size) {
  if (int e = enter("readlink", path)) return e;
  ssize_t n = readlink(real(path).c_str(), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = 0;
  return 0;
}

int mknodOp(const char* path, mode_t mode, dev_t dev) {
  if (int e = enter("mknod", path)) return e;
  if (S_ISFIFO(mode)) return result(mkfifo(real(path).c_str(), mode));
  return result(mknod(real(path).c_str(), mode, dev));
}

int mkdirOp(const char* path, mode_t mode) {
  if (int e = enter("mkdir", path)) return e;
  return result(mkdir(real(path).c_str(), mode));
}
int unlinkOp(const char* path) {
  if (int e = enter("unlink", path)) return e;
  return result(unlink(real(path).c_str()));
}
int rmdirOp(const char* path) {
  if (int e = enter("rmdir", path)) return e;
  return result(rmdir(real(path).c_str()));
}
int symlinkOp(const char* from, const char* to) {
  if (int e = enter("symlink", to, from)) return e;
  return result(symlink(from, real(to).c_str()));
}
int linkOp(const char* from, const char* to) {
  if (int e = enter("link", from, to)) return e;
  return result(link(real(from).c_str(), real(to).c_str()));
}

int renameOp(const char* from, const char* to, unsigned int flags) {
  if (int e = enter("rename", from, to)) return e;
  if (flags != 0) return -EINVAL;
  return result(rename(real(from).c_str(), real(to).c_str()));
}

int chmodOp(const char* path, mode_t mode, fuse_file_info* fi) {
  Handle* h = opened(fi);
  const char* name = h ? h->path.c_str() : path;
  if (int e = enter("chmod", name)) return e;
  if (int e = fault("chmod", name)) return e;
  return result(h ? fchmod(h->fd, mode) : chmod(real(path).c_str(), mode));
}

int chownOp(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
  Handle* h = opened(fi);
  const char* name = h ? h->path.c_str() : path;
  if (int e = enter("chown", name)) return e;
  if (int e = fault("chown", name)) return e;
  return result(h ? fchown(h->fd, uid, gid) : lchown(real(path).c_str(), uid, gid));
}

int truncateOp(const char* path, off_t size, fuse_file_info* fi) {
  Handle* h = opened(fi);
  if (int e = enter("truncate", h ? h->path.c_str() : path)) return e;
  return result(h ? ftruncate(h->fd, size) : truncate(real(path).c_str(), size));
}

int utimensOp(const char* path, const struct timespec tv[2], fuse_file_info* fi) {
  Handle* h = opened(fi);
  if (int e = enter("utimens", h ? h->path.c_str() : path)) return e;
  if (h) return result(futimens(h->fd, tv));
  return result(utimensat(AT_FDCWD, real(path).c_str(), tv, AT_SYMLINK_NOFOLLOW));
}

int keep(const char* path, int fd, fuse_file_info* fi) {
  if (fd < 0) return -errno;
  fi->fh = reinterpret_cast<uint64_t>(new Handle{fd, path, {}});
  fi->direct_io = 1;
  return 0;
}

int openOp(const char* path, fuse_file_info* fi) {
  if (int e = enter("open", path)) return e;
  return keep(path, open(real(path).c_str(), fi->flags & ~O_NOFOLLOW), fi);
}

int createOp(const char* path, mode_t mode, fuse_file_info* fi) {
  if (int e = enter("create", path)) return e;
  if (int e = fault("create", path)) return e;
  int rc = keep(path, open(real(path).c_str(), fi->flags, mode), fi);
  delay("create", path);
  return rc;
}

int readOp(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  if (int e = enter("read", nameOf(fi))) return e;
  ssize_t n = pread(handle(fi)->fd, buf, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

int writeOp(const char*, const char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  const Handle* h = handle(fi);
  if (int e = enter("write", h->path.c_str())) return e;
  if (int e = fault("write", h->path.c_str())) return e;
  delay("write", h->path.c_str());
  ssize_t n = pwrite(h->fd, buf, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

int statfsOp(const char* path, struct statvfs* st) {
  if (int e = enter("statfs", path)) return e;
  return result(statvfs(real(path).c_str(), st));
}

int flushOp(const char*, fuse_file_info* fi) {
  if (int e = enter("flush", nameOf(fi))) return e;
  return fault("flush", nameOf(fi));
}

int releaseOp(const char*, fuse_file_info* fi) {
  Handle* h = handle(fi);
  // Not stalled: the kernel does not wait for a release.
  (void)enter("release", h->path.c_str());
  close(h->fd);
  delete h;
  return 0;
}

int fsyncOp(const char*, int, fuse_file_info* fi) {
  if (int e = enter("fsync", nameOf(fi))) return e;
  if (int e = fault("fsync", nameOf(fi))) return e;
  return result(fsync(handle(fi)->fd));
}

int opendirOp(const char* path, fuse_file_info* fi) {
  if (int e = enter("opendir", path)) return e;
  if (int e = fault("opendir", path)) return e;
  fi->fh = reinterpret_cast<uint64_t>(new Handle{-1, path, {}});
  return 0;
}

int releasedirOp(const char*, fuse_file_info* fi) {
  (void)enter("releasedir", nameOf(fi));
  delete handle(fi);
  return 0;
}

int fsyncdirOp(const char*, int, fuse_file_info* fi) {
  if (int e = enter("fsyncdir", nameOf(fi))) return e;
  return fault("fsyncdir", nameOf(fi));
}

// The source directory's entries in its own order, "." and ".." first.
int listSource(const std::string& path, std::vector<Entry>& entries) {
  DIR* d = opendir(real(path.c_str()).c_str());
  if (d == nullptr) return -errno;
  std::vector<Entry> dots, others;
  while (dirent* e = readdir(d)) {
    const bool dot = strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0;
    (dot ? dots : others).push_back({e->d_name, e->d_ino, e->d_type});
  }
  closedir(d);
  if (dots.size() == 2 && dots[0].name != ".") std::swap(dots[0], dots[1]);
  entries = std::move(dots);
  entries.insert(entries.end(), others.begin(), others.end());
  return 0;
}

// The listing is given by offset: an entry's offset is where the next one
// starts, so the kernel asks for as many entries at a time as its buffer
// takes, and a listing can stop (or fail) after any entry.
int readdirOp(const char*, void* buf, fuse_fill_dir_t fill, off_t offset, fuse_file_info* fi,
              fuse_readdir_flags) {
  Handle* h = handle(fi);
  if (int e = enter("readdir", h->path.c_str())) return e;
  if (offset == 0) {
    if (int e = listSource(h->path, h->entries)) return e;
  }
  std::size_t at = static_cast<std::size_t>(offset), end = h->entries.size();
  if (g_listingFault && holds(h->path.c_str(), g_listingFault->part)) {
    // The entries past which the listing fails: "." and "..", then N more.
    std::size_t limit = 0;
    while (limit < end && (h->entries[limit].name == "." || h->entries[limit].name == "..")) ++limit;
    limit += g_listingFault->after;
    if (limit < end) {
      if (at >= limit) return -g_listingFault->error;
      end = limit;
    }
  }
  for (; at < end; ++at) {
    const Entry& e = h->entries[at];
    struct stat st {};
    st.st_ino = e.ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(e.type));
    if (fill(buf, e.name.c_str(), &st, static_cast<off_t>(at + 1), static_cast<fuse_fill_dir_flags>(0))) break;
  }
  return 0;
}

int listxattrOp(const char* path, char* list, size_t size) {
  if (int e = enter("listxattr", path)) return e;
  auto it = g_xattrs.find(path);
  const std::string names = it == g_xattrs.end() ? "" : it->second;
  if (size == 0) return static_cast<int>(names.size());
  if (size < names.size()) return -ERANGE;
  memcpy(list, names.data(), names.size());
  return static_cast<int>(names.size());
}

int getxattrOp(const char* path, const char* name, char* value, size_t size) {
  // Not answered at all: the kernel asks no more (no extended attributes).
  if (g_faults.find("getxattr") == g_faults.end()) return -ENOSYS;
  if (int e = enter("getxattr", path)) return e;
  if (int e = fault("getxattr", path)) return e;
  const ssize_t n = lgetxattr(real(path).c_str(), name, value, size);
  return n < 0 ? -errno : static_cast<int>(n);
}

int accessOp(const char* path, int mask) {
  if (int e = enter("access", path)) return e;
  return result(access(real(path).c_str(), mask));
}

int fallocateOp(const char*, int mode, off_t offset, off_t length, fuse_file_info* fi) {
  if (int e = enter("fallocate", nameOf(fi))) return e;
  return result(fallocate(handle(fi)->fd, mode, offset, length));
}

[[noreturn]] void refuse(const char* what, const std::string& word) {
  fprintf(stderr, "faultfs: %s: %s\n", what, word.c_str());
  exit(2);
}

int errnoNamed(const std::string& name) {
  static const struct {
    const char* name;
    int value;
  } kErrors[] = {{"EIO", EIO},       {"EACCES", EACCES}, {"EPERM", EPERM}, {"ENOSPC", ENOSPC},
                 {"EMFILE", EMFILE}, {"ENFILE", ENFILE}, {"ENOMEM", ENOMEM}, {"ENOENT", ENOENT},
                 {"EROFS", EROFS},   {"EDQUOT", EDQUOT}};
  for (const auto& e : kErrors)
    if (name == e.name) return e.value;
  if (!name.empty() && name.size() <= 3 && name.find_first_not_of("0123456789") == std::string::npos) {
    const int value = std::atoi(name.c_str());
    if (value >= 1 && value <= 511) return value;
  }
  refuse("unknown errno", name);
}

// A whole decimal (or, with base 8, octal) number, else the option is refused.
unsigned long numberIn(const std::string& text, int base, const std::string& word) {
  if (text.empty() || text.find_first_not_of(base == 8 ? "01234567" : "0123456789") != std::string::npos)
    refuse("bad number in", word);
  return std::strtoul(text.c_str(), nullptr, base);
}

// Splits "A:B:C" at its colons.
std::vector<std::string> fields(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t colon = text.find(':', from);
    out.push_back(text.substr(from, colon - from));
    if (colon == std::string::npos) return out;
    from = colon + 1;
  }
}

bool g_private = false;  // mounted without allow_other

void takeOption(const std::string& word) {
  if (word == "private") {
    g_private = true;
    return;
  }
  if (word.rfind("stall-from=", 0) == 0) {
    g_stallFrom = word.substr(11);
    return;
  }
  if (word.rfind("stall-", 0) == 0) {
    const std::size_t eq = word.find('=');
    const std::string op = word.substr(6, eq == std::string::npos ? std::string::npos : eq - 6);
    if (op.empty()) refuse("bad option", word);
    g_stalls[op] = eq == std::string::npos ? "" : word.substr(eq + 1);
    return;
  }
  const std::size_t eq = word.find('=');
  if (eq == std::string::npos) refuse("bad option", word);
  const std::string op = word.substr(0, eq), value = word.substr(eq + 1);
  if (op == "log") {
    g_log = open(value.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (g_log < 0) refuse(strerror(errno), value);
    return;
  }
  if (op == "claim") {
    // The name may hold '=': the owner comes after the last one.
    const std::size_t last = value.rfind('=');
    if (last == std::string::npos || value[0] != '/') refuse("bad claim", word);
    const std::vector<std::string> f = fields(value.substr(last + 1));
    if (f.size() != 3) refuse("bad claim", word);
    g_claims[value.substr(0, last)] = {static_cast<uid_t>(numberIn(f[0], 10, word)),
                                       static_cast<gid_t>(numberIn(f[1], 10, word)),
                                       static_cast<mode_t>(numberIn(f[2], 8, word) & 07777)};
    return;
  }
  if (op == "xattr") {
    const std::size_t last = value.rfind('=');
    if (last == std::string::npos || value[0] != '/' || last + 1 == value.size()) refuse("bad xattr", word);
    g_xattrs[value.substr(0, last)] += value.substr(last + 1) + '\0';
    return;
  }
  if (op == "readdir") {
    const std::vector<std::string> f = fields(value);
    if (f.size() < 2 || f.size() > 3) refuse("bad listing fault", word);
    g_listingFault = ListingFault{errnoNamed(f[0]), numberIn(f[1], 10, word), f.size() == 3 ? f[2] : ""};
    return;
  }
  std::string amount = value, part;
  const std::size_t colon = value.find(':');
  if (colon != std::string::npos) {
    part = value.substr(colon + 1);
    amount = value.substr(0, colon);
  }
  if (op.rfind("delay-", 0) == 0) {
    g_delays[op.substr(6)] = {static_cast<int>(numberIn(amount, 10, word)), part};
  } else {
    g_faults[op] = {errnoNamed(amount), part};
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: faultfs SOURCE MOUNTPOINT [OPTION]...\n");
    return 2;
  }
  char source[4096];
  if (realpath(argv[1], source) == nullptr) {
    perror("faultfs: source");
    return 2;
  }
  g_source = source;
  for (int i = 3; i < argc; ++i) takeOption(argv[i]);

  static fuse_operations ops{};
  ops.init = init;
  ops.getattr = getattr;
  ops.readlink = readlinkOp;
  ops.mknod = mknodOp;
  ops.mkdir = mkdirOp;
  ops.unlink = unlinkOp;
  ops.rmdir = rmdirOp;
  ops.symlink = symlinkOp;
  ops.rename = renameOp;
  ops.link = linkOp;
  ops.chmod = chmodOp;
  ops.chown = chownOp;
  ops.truncate = truncateOp;
  ops.open = openOp;
  ops.read = readOp;
  ops.write = writeOp;
  ops.statfs = statfsOp;
  ops.flush = flushOp;
  ops.release = releaseOp;
  ops.fsync = fsyncOp;
  ops.opendir = opendirOp;
  ops.readdir = readdirOp;
  ops.releasedir = releasedirOp;
  ops.fsyncdir = fsyncdirOp;
  ops.access = accessOp;
  ops.create = createOp;
  ops.utimens = utimensOp;
  ops.fallocate = fallocateOp;
  ops.listxattr = listxattrOp;
  ops.getxattr = getxattrOp;

  char fg[] = "-f", single[] = "-s", o[] = "-o", opts[] = "fsname=faultfs,allow_other",
       privateOpts[] = "fsname=faultfs";
  char* fuseArgv[] = {argv[0], argv[2], fg, single, o, g_private ? privateOpts : opts, nullptr};
  return fuse_main(6, fuseArgv, &ops, nullptr);
}
