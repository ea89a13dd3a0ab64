// System calls: the calls of the kernel that the host layer makes, each
// passed to the kernel through syscall(2) instead of a wrapper of the C
// library of its own. Relocations are resolved at start, so every wrapper
// that the executable names is a symbol the dynamic loader looks up and
// binds at each start, called or not; these share one.
//
// The C library keeps every call it does more for than pass on: the clock
// (the vDSO, and what date faking replaces), memory, a signal's handler
// (its return trampoline), the account databases, the spawn, the access
// test for the effective ids (faccessat with AT_EACCESS), and the flushes
// and random bytes that tests and benchmarks replace. The signal mask and
// the terminal's settings are changed here with what little the library
// adds. Each returns what the call returns, and sets errno on failure, as
// the wrapper would.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>

// The kernel's structures that pass through here unchanged (struct stat for
// newfstatat, a signal set's words) are the C library's own on the 64-bit
// Linux ABIs with the GNU C library.
#if !defined(__GLIBC__) || !defined(__linux__)
#error "host/system_calls.h is for Linux with the GNU C library"
#endif
static_assert(sizeof(long) == 8 && sizeof(off_t) == 8, "host/system_calls.h passes 64-bit ABIs' structures");

namespace quorvex::host::sys {

inline int openat(int dir, const char* path, int flags, mode_t mode = 0) {
  return static_cast<int>(::syscall(SYS_openat, dir, path, flags, mode));
}
inline int open(const char* path, int flags, mode_t mode = 0) { return sys::openat(AT_FDCWD, path, flags, mode); }
inline int openat2(int dir, const char* path, const struct open_how* how) {
  return static_cast<int>(::syscall(SYS_openat2, dir, path, how, sizeof *how));
}
inline int close(int fd) { return static_cast<int>(::syscall(SYS_close, fd)); }
inline ssize_t read(int fd, void* buffer, std::size_t size) { return ::syscall(SYS_read, fd, buffer, size); }
inline ssize_t write(int fd, const void* buffer, std::size_t size) { return ::syscall(SYS_write, fd, buffer, size); }
inline ssize_t pread(int fd, void* buffer, std::size_t size, off_t at) {
  return ::syscall(SYS_pread64, fd, buffer, size, at);
}
inline ssize_t pwrite(int fd, const void* buffer, std::size_t size, off_t at) {
  return ::syscall(SYS_pwrite64, fd, buffer, size, at);
}
inline int fstatat(int dir, const char* path, struct stat* st, int flags) {
  return static_cast<int>(::syscall(SYS_newfstatat, dir, path, st, flags));
}
inline int fstat(int fd, struct stat* st) { return sys::fstatat(fd, "", st, AT_EMPTY_PATH); }
inline int statx(int dir, const char* path, int flags, unsigned mask, struct statx* st) {
  return static_cast<int>(::syscall(SYS_statx, dir, path, flags, mask, st));
}
inline int stat(const char* path, struct stat* st) { return sys::fstatat(AT_FDCWD, path, st, 0); }
inline ssize_t readlinkat(int dir, const char* path, char* buffer, std::size_t size) {
  return ::syscall(SYS_readlinkat, dir, path, buffer, size);
}
inline ssize_t readlink(const char* path, char* buffer, std::size_t size) {
  return sys::readlinkat(AT_FDCWD, path, buffer, size);
}
inline int access(const char* path, int mode) { return static_cast<int>(::syscall(SYS_faccessat, AT_FDCWD, path, mode)); }
inline ssize_t getdents64(int fd, void* buffer, std::size_t size) { return ::syscall(SYS_getdents64, fd, buffer, size); }
// The kernel's getcwd gives the length; the wrapper gives the buffer.
inline char* getcwd(char* buffer, std::size_t size) {
  return ::syscall(SYS_getcwd, buffer, size) < 0 ? nullptr : buffer;
}
inline int renameat(int fromDir, const char* from, int toDir, const char* to, unsigned flags = 0) {
  return static_cast<int>(::syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}
inline int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  return static_cast<int>(::syscall(SYS_linkat, fromDir, from, toDir, to, flags));
}
inline int unlinkat(int dir, const char* path, int flags) {
  return static_cast<int>(::syscall(SYS_unlinkat, dir, path, flags));
}
inline off_t lseek(int fd, off_t at, int whence) { return ::syscall(SYS_lseek, fd, at, whence); }
inline int fcntl(int fd, int command, long argument = 0) {
  return static_cast<int>(::syscall(SYS_fcntl, fd, command, argument));
}
inline int flock(int fd, int operation) { return static_cast<int>(::syscall(SYS_flock, fd, operation)); }
inline int fallocate(int fd, int mode, off_t at, off_t length) {
  return static_cast<int>(::syscall(SYS_fallocate, fd, mode, at, length));
}
inline int ftruncate(int fd, off_t length) { return static_cast<int>(::syscall(SYS_ftruncate, fd, length)); }
inline int fchown(int fd, uid_t owner, gid_t group) { return static_cast<int>(::syscall(SYS_fchown, fd, owner, group)); }
inline int fchmod(int fd, mode_t mode) { return static_cast<int>(::syscall(SYS_fchmod, fd, mode)); }
inline mode_t umask(mode_t mask) { return static_cast<mode_t>(::syscall(SYS_umask, mask)); }
inline ssize_t getxattr(const char* path, const char* name, void* value, std::size_t size) {
  return ::syscall(SYS_getxattr, path, name, value, size);
}
inline ssize_t flistxattr(int fd, char* list, std::size_t size) { return ::syscall(SYS_flistxattr, fd, list, size); }
inline ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size) {
  return ::syscall(SYS_fgetxattr, fd, name, value, size);
}
inline int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
  return static_cast<int>(::syscall(SYS_fsetxattr, fd, name, value, size, flags));
}
inline int fremovexattr(int fd, const char* name) { return static_cast<int>(::syscall(SYS_fremovexattr, fd, name)); }
inline int ioctl(int fd, unsigned long request, void* argument) {
  return static_cast<int>(::syscall(SYS_ioctl, fd, request, argument));
}
inline int ioctl(int fd, unsigned long request, long value) {
  return static_cast<int>(::syscall(SYS_ioctl, fd, request, value));
}
// Drops what the terminal holds: typed and not read (TCIFLUSH), written and
// not sent (TCOFLUSH), or both.
inline int tcflush(int fd, int queue) { return sys::ioctl(fd, TCFLSH, static_cast<long>(queue)); }
// A terminal is what answers the terminal's settings request.
inline bool isatty(int fd) {
  struct termios settings;
  return sys::ioctl(fd, TCGETS, &settings) == 0;
}
inline pid_t tcgetpgrp(int fd) {
  pid_t group = 0;
  return sys::ioctl(fd, TIOCGPGRP, &group) == 0 ? group : -1;
}
inline int nanosleep(const struct timespec* pause, struct timespec* left) {
  return static_cast<int>(::syscall(SYS_nanosleep, pause, left));
}
inline pid_t waitpid(pid_t pid, int* status, int options) {
  return static_cast<pid_t>(::syscall(SYS_wait4, pid, status, options, nullptr));
}
inline int setrlimit(int resource, const struct rlimit* limit) {
  return static_cast<int>(::syscall(SYS_prlimit64, 0, resource, limit, nullptr));
}
inline pid_t getpid() { return static_cast<pid_t>(::syscall(SYS_getpid)); }
inline pid_t getpgrp() { return static_cast<pid_t>(::syscall(SYS_getpgid, 0)); }
inline uid_t getuid() { return static_cast<uid_t>(::syscall(SYS_getuid)); }
inline uid_t geteuid() { return static_cast<uid_t>(::syscall(SYS_geteuid)); }
inline gid_t getgid() { return static_cast<gid_t>(::syscall(SYS_getgid)); }
inline gid_t getegid() { return static_cast<gid_t>(::syscall(SYS_getegid)); }
inline int poll(struct pollfd* fds, nfds_t count, int timeout) {
  struct timespec wait {timeout / 1000, (timeout % 1000) * 1000000L};
  return static_cast<int>(::syscall(SYS_ppoll, fds, count, timeout < 0 ? nullptr : &wait, nullptr, 0));
}
inline int kill(pid_t pid, int sig) { return static_cast<int>(::syscall(SYS_kill, pid, sig)); }
// The signal to this process, which has one thread.
inline int raise(int sig) { return sys::kill(sys::getpid(), sig); }
[[noreturn]] inline void exitGroup(int status) {
  ::syscall(SYS_exit_group, status);
  __builtin_unreachable();
}

// Signal sets, bit (signal - 1) of the C library's words, as its own
// functions keep them.
inline void sigemptyset(sigset_t* set) { *set = sigset_t{}; }
inline void sigaddset(sigset_t* set, int sig) {
  constexpr unsigned kBits = 8 * sizeof set->__val[0];
  set->__val[static_cast<unsigned>(sig - 1) / kBits] |= 1UL << (static_cast<unsigned>(sig - 1) % kBits);
}
inline bool sigismember(const sigset_t* set, int sig) {
  constexpr unsigned kBits = 8 * sizeof set->__val[0];
  return (set->__val[static_cast<unsigned>(sig - 1) / kBits] >> (static_cast<unsigned>(sig - 1) % kBits)) & 1;
}
// The kernel fills the first of the set's words (its 64 signals).
inline int sigpending(sigset_t* set) {
  sys::sigemptyset(set);
  return static_cast<int>(::syscall(SYS_rt_sigpending, set, 8));
}
// The signal mask, changed as the C library changes it: the kernel takes
// and gives the first of the set's words, and the library's two internal
// signals (the first two real-time ones) are taken out of a set that
// would block them.
inline int sigprocmask(int how, const sigset_t* set, sigset_t* old) {
  sigset_t passed;
  if (set != nullptr && (sys::sigismember(set, __SIGRTMIN) || sys::sigismember(set, __SIGRTMIN + 1))) {
    passed = *set;
    passed.__val[0] &= ~(3UL << (__SIGRTMIN - 1));
    set = &passed;
  }
  return static_cast<int>(::syscall(SYS_rt_sigprocmask, how, set, old, 8));
}

// The terminal's settings, read and written as the C library does: the
// kernel's structure holds the flags, the line discipline and the first 19
// control characters; the library's adds 13 more characters (unused) and
// the speeds, which it reads from the control flags.
struct KernelTermios {
  tcflag_t iflag, oflag, cflag, lflag;
  cc_t line;
  cc_t cc[19];
};
static_assert(sizeof(KernelTermios) == 36);
// The library's own input flag for an input speed of zero, never passed on.
constexpr tcflag_t kInputSpeedZero = 020000000000;
inline int kernelModes(int fd, KernelTermios* k) { return static_cast<int>(::syscall(SYS_ioctl, fd, TCGETS, k)); }
inline int tcgetattr(int fd, struct termios* t) {
  KernelTermios k;
  if (sys::kernelModes(fd, &k) != 0) return -1;
  *t = termios{};
  t->c_iflag = k.iflag;
  t->c_oflag = k.oflag;
  t->c_cflag = k.cflag;
  t->c_lflag = k.lflag;
  t->c_line = k.line;
  for (std::size_t i = 0; i < sizeof k.cc; ++i) t->c_cc[i] = k.cc[i];
  t->c_ispeed = t->c_ospeed = k.cflag & (CBAUD | CBAUDEX);
  return 0;
}
// The library's check after a change: the kernel took it all unless
// nothing of the settings changed and the size of a character or the
// reading and parity asked for are not those in force.
inline int takenWhole(const struct termios& asked, const KernelTermios& before, const KernelTermios& now) {
  if (now.oflag != before.oflag || now.lflag != before.lflag || now.line != before.line ||
      (now.iflag | kInputSpeedZero) != (before.iflag | kInputSpeedZero) || now.cflag != before.cflag)
    return 0;
  const tcflag_t differ = asked.c_cflag ^ now.cflag;
  if ((differ & (PARENB | CREAD)) != 0 || ((asked.c_cflag & CSIZE) != 0 && (differ & CSIZE) != 0)) {
    errno = EINVAL;
    return -1;
  }
  return 0;
}
inline int tcsetattr(int fd, int when, const struct termios* t) {
  KernelTermios before;
  const int got = sys::kernelModes(fd, &before);
  if (static_cast<unsigned>(when) > TCSAFLUSH) {
    errno = EINVAL;
    return -1;
  }
  KernelTermios k = {t->c_iflag & ~kInputSpeedZero, t->c_oflag, t->c_cflag, t->c_lflag, t->c_line, {}};
  for (std::size_t i = 0; i < sizeof k.cc; ++i) k.cc[i] = t->c_cc[i];
  if (::syscall(SYS_ioctl, fd, TCSETS + when, &k) != 0) return -1;
  if (got != 0) return 0;
  const int saved = errno;
  KernelTermios now;
  if (sys::kernelModes(fd, &now) != 0) {
    errno = saved;
    return 0;
  }
  const int rc = sys::takenWhole(*t, before, now);
  if (rc == 0) errno = saved;
  return rc;
}

// The value of the environment variable `name`, or nullptr.
inline const char* getenv(const char* name) {
  std::size_t length = 0;
  while (name[length] != '\0') ++length;
  for (char** entry = ::environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* text = *entry;
    std::size_t i = 0;
    while (i < length && text[i] == name[i]) ++i;
    if (i == length && text[i] == '=') return text + length + 1;
  }
  return nullptr;
}

}  // namespace quorvex::host::sys
