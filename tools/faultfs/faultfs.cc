// faultfs: a FUSE file system for the tests that need failures no ordinary
// file system gives on demand. It shows the directory SOURCE at MOUNTPOINT
// and makes chosen calls fail:
//
//   faultfs SOURCE MOUNTPOINT [OP=ERRNO[:PART]]... [delay-OP=MS[:PART]]...
//
// OP is one of flush (every close), fsync, fsyncdir, opendir, create,
// write, chmod, chown; ERRNO one of EIO, EACCES, EPERM, ENOSPC, EMFILE,
// ENFILE. With PART, only files
// whose name holds PART fail. delay-write and delay-create make each write
// to such a file, or its creation, take MS milliseconds first. It runs in the foreground, single-threaded,
// until the mount goes (or with it the mount namespace).
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

namespace {

std::string g_source;

struct Fault {
  int error = 0;
  std::string part;
};
std::map<std::string, Fault> g_faults;  // by operation
std::map<std::string, Fault> g_delays;  // by operation: milliseconds

std::string real(const char* path) { return g_source + path; }

// The errno (negated, as FUSE wants it) that `op` fails with on `path`, or 0.
int fault(const char* op, const char* path) {
  auto it = g_faults.find(op);
  if (it == g_faults.end()) return 0;
  if (!it->second.part.empty() && (path == nullptr || !strstr(path, it->second.part.c_str()))) return 0;
  return -it->second.error;
}

int result(int rc) { return rc < 0 ? -errno : 0; }

void delay(const char* op, const char* path) {
  auto it = g_delays.find(op);
  if (it == g_delays.end() || !strstr(path, it->second.part.c_str())) return;
  const long ms = it->second.error;
  timespec ts{ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&ts, nullptr);
}

// An open file: its descriptor in SOURCE and the name it was opened under.
struct Handle {
  int fd;
  std::string path;
};
Handle* handle(fuse_file_info* fi) { return reinterpret_cast<Handle*>(fi->fh); }
// The open file a call names, if it names one (not an open directory).
Handle* opened(fuse_file_info* fi) { return fi && fi->fh && handle(fi)->fd >= 0 ? handle(fi) : nullptr; }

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
  if (Handle* h = opened(fi)) return result(fstat(h->fd, st));
  return result(lstat(real(path).c_str(), st));
}

int readlinkOp(const char* path, char* buf, size_t size) {
  ssize_t n = readlink(real(path).c_str(), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = 0;
  return 0;
}

int mknodOp(const char* path, mode_t mode, dev_t dev) {
  if (S_ISFIFO(mode)) return result(mkfifo(real(path).c_str(), mode));
  return result(mknod(real(path).c_str(), mode, dev));
}

int mkdirOp(const char* path, mode_t mode) { return result(mkdir(real(path).c_str(), mode)); }
int unlinkOp(const char* path) { return result(unlink(real(path).c_str())); }
int rmdirOp(const char* path) { return result(rmdir(real(path).c_str())); }
int symlinkOp(const char* from, const char* to) { return result(symlink(from, real(to).c_str())); }
int linkOp(const char* from, const char* to) { return result(link(real(from).c_str(), real(to).c_str())); }

int renameOp(const char* from, const char* to, unsigned int flags) {
  if (flags != 0) return -EINVAL;
  return result(rename(real(from).c_str(), real(to).c_str()));
}

int chmodOp(const char* path, mode_t mode, fuse_file_info* fi) {
  Handle* h = opened(fi);
  if (int e = fault("chmod", h ? h->path.c_str() : path)) return e;
  return result(h ? fchmod(h->fd, mode) : chmod(real(path).c_str(), mode));
}

int chownOp(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
  Handle* h = opened(fi);
  if (int e = fault("chown", h ? h->path.c_str() : path)) return e;
  return result(h ? fchown(h->fd, uid, gid) : lchown(real(path).c_str(), uid, gid));
}

int truncateOp(const char* path, off_t size, fuse_file_info* fi) {
  Handle* h = opened(fi);
  return result(h ? ftruncate(h->fd, size) : truncate(real(path).c_str(), size));
}

int utimensOp(const char* path, const struct timespec tv[2], fuse_file_info* fi) {
  if (Handle* h = opened(fi)) return result(futimens(h->fd, tv));
  return result(utimensat(AT_FDCWD, real(path).c_str(), tv, AT_SYMLINK_NOFOLLOW));
}

int keep(const char* path, int fd, fuse_file_info* fi) {
  if (fd < 0) return -errno;
  fi->fh = reinterpret_cast<uint64_t>(new Handle{fd, path});
  fi->direct_io = 1;
  return 0;
}

int openOp(const char* path, fuse_file_info* fi) {
  return keep(path, open(real(path).c_str(), fi->flags & ~O_NOFOLLOW), fi);
}

int createOp(const char* path, mode_t mode, fuse_file_info* fi) {
  if (int e = fault("create", path)) return e;
  int rc = keep(path, open(real(path).c_str(), fi->flags, mode), fi);
  delay("create", path);
  return rc;
}

int readOp(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  ssize_t n = pread(handle(fi)->fd, buf, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

int writeOp(const char*, const char* buf, size_t size, off_t offset, fuse_file_info* fi) {
  const Handle* h = handle(fi);
  if (int e = fault("write", h->path.c_str())) return e;
  delay("write", h->path.c_str());
  ssize_t n = pwrite(h->fd, buf, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

int statfsOp(const char* path, struct statvfs* st) { return result(statvfs(real(path).c_str(), st)); }

int flushOp(const char*, fuse_file_info* fi) { return fault("flush", handle(fi)->path.c_str()); }

int releaseOp(const char*, fuse_file_info* fi) {
  Handle* h = handle(fi);
  close(h->fd);
  delete h;
  return 0;
}

int fsyncOp(const char*, int, fuse_file_info* fi) {
  if (int e = fault("fsync", handle(fi)->path.c_str())) return e;
  return result(fsync(handle(fi)->fd));
}

int opendirOp(const char* path, fuse_file_info* fi) {
  if (int e = fault("opendir", path)) return e;
  fi->fh = reinterpret_cast<uint64_t>(new Handle{-1, path});
  return 0;
}

int releasedirOp(const char*, fuse_file_info* fi) {
  delete handle(fi);
  return 0;
}

int fsyncdirOp(const char*, int, fuse_file_info* fi) { return fault("fsyncdir", handle(fi)->path.c_str()); }

int readdirOp(const char*, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info* fi, fuse_readdir_flags) {
  DIR* d = opendir(real(handle(fi)->path.c_str()).c_str());
  if (d == nullptr) return -errno;
  while (dirent* e = readdir(d)) fill(buf, e->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  closedir(d);
  return 0;
}

int accessOp(const char* path, int mask) { return result(access(real(path).c_str(), mask)); }

int fallocateOp(const char*, int mode, off_t offset, off_t length, fuse_file_info* fi) {
  return result(fallocate(handle(fi)->fd, mode, offset, length));
}

int errnoNamed(const std::string& name) {
  if (name == "EIO") return EIO;
  if (name == "EACCES") return EACCES;
  if (name == "EPERM") return EPERM;
  if (name == "ENOSPC") return ENOSPC;
  if (name == "EMFILE") return EMFILE;
  if (name == "ENFILE") return ENFILE;
  fprintf(stderr, "faultfs: unknown errno %s\n", name.c_str());
  exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: faultfs SOURCE MOUNTPOINT [OP=ERRNO[:PART]]...\n");
    return 2;
  }
  char source[4096];
  if (realpath(argv[1], source) == nullptr) {
    perror("faultfs: source");
    return 2;
  }
  g_source = source;
  for (int i = 3; i < argc; ++i) {
    std::string word = argv[i];
    std::size_t eq = word.find('=');
    if (eq == std::string::npos) {
      fprintf(stderr, "faultfs: bad fault %s\n", argv[i]);
      return 2;
    }
    std::string op = word.substr(0, eq), value = word.substr(eq + 1), part;
    std::size_t colon = value.find(':');
    if (colon != std::string::npos) {
      part = value.substr(colon + 1);
      value = value.substr(0, colon);
    }
    if (op.rfind("delay-", 0) == 0) {
      g_delays[op.substr(6)] = {std::atoi(value.c_str()), part};
    } else {
      g_faults[op] = {errnoNamed(value), part};
    }
  }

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

  char fg[] = "-f", single[] = "-s", o[] = "-o", opts[] = "fsname=faultfs,allow_other";
  char* fuseArgv[] = {argv[0], argv[2], fg, single, o, opts, nullptr};
  return fuse_main(6, fuseArgv, &ops, nullptr);
}
