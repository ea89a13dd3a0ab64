/* The due floor: the least a run must do for job files in the current
 * directory that are all due, timed against the utility by
 * bench/compare-peers.
 *
 *   due_floor NAME...         (at most ten; stops with 70 on one not due)
 *
 * Its system calls after the C library's own start (the same as any
 * dynamically linked program's, /bin/true's included):
 *
 *   poll(0, 1, 2; events 0, timeout 0)  a standard descriptor that came in
 *                                    closed (POLLNVAL) would be reopened on
 *                                    /dev/null, so that no file opened
 *                                    later writes where the stream should
 *   rt_sigaction(SIGPIPE, SIG_IGN)   a reader gone from the output must not
 *                                    end the run
 *   rt_sigaction(SIGXFSZ, SIG_IGN)   nor a write beyond the file-size limit
 *   rt_sigaction(SIGCHLD, SIG_DFL)   one that came in ignored would lose the
 *                                    commands' statuses
 *   ioctl(1, TCGETS)                 stream or screen (isatty)
 *   geteuid                          the runner: a FUSE mount of another
 *                                    user is refused; who may own the job
 *                                    files and the directories above them
 *   write x 3                        the header, each line when it ends
 *   brk x 2, openat, fstat x 2,      localtime_r: today's date, the
 *     read, lseek, read, close       time-zone file read once (into the C
 *                                    library's heap)
 *   for each job file:
 *     write                          its reading line, before an open that
 *                                    may block
 *     the first job only:
 *     getcwd                         the start directory's path, for the
 *                                    walks and every path shown
 *     openat(".", O_PATH |           the start directory held, its mount
 *       O_DIRECTORY), then the       judged (as in noop_floor.c: the unique
 *       mount's statx, statx(        mount id; for a mount not met before,
 *       STATX_MNT_ID), openat        its id in the kernel's table, which is
 *       /proc/self/mountinfo, poll,  kept open for the run and read again
 *       lseek, read until 0, openat  only when a poll says it changed, and
 *       /run/mount/utab (ENOENT)     the helper's notes; the verdict kept
 *                                    by the unique id), then its attributes
 *     statx(held, "", AT_EMPTY_PATH) (its identity, for the walks before
 *                                    each record)
 *     openat(held, ".", O_DIRECTORY  the directory of the job files, kept
 *       | O_NONBLOCK), close(held)   open for the whole run
 *     getdents64 until 0             the listing, in calls of 32 KB; the
 *                                    name matched without regard to case,
 *                                    an ambiguous one refused (every later
 *                                    job's entry comes from the listing of
 *                                    the record before it, taken after the
 *                                    command)
 *     openat2(dir, entry, O_NOFOLLOW relative to the listed directory and on
 *       | O_NONBLOCK; RESOLVE_NO_XDEV its mount only; the listing said a
 *       | RESOLVE_NO_MAGICLINKS)     regular file, so no link is followed
 *                                    and no FIFO can hang
 *     statx(fd, "", AT_EMPTY_PATH)   what was opened: a regular file
 *     flock(LOCK_EX | LOCK_NB)       no other run at the same job
 *     statx(dir, entry,              the entry still names what is locked
 *       AT_SYMLINK_NOFOLLOW |
 *       AT_STATX_DONT_SYNC)
 *     read                           its three lines
 *     fcntl(F_DUPFD_CLOEXEC), close  the hold keeps the lock on a duplicate;
 *                                    the reading channel's close is real, so
 *                                    its failure can be reported
 *     the trust walk: who owns and who can write each directory from the
 *     root down (the root itself included), none a link; then the job file
 *     itself, the same file as the one held (device and inode), owned by
 *     the runner or root and written by nobody else; no group-writable
 *     entry is in the fixture, so no group or ACL is looked up:
 *     openat("/", O_PATH |           the root held, then each component
 *       O_DIRECTORY); per component  relative to the one above it; every
 *       openat(O_PATH | O_NOFOLLOW); object held is asked for its mount
 *       for each held object         before anything else (its unique id;
 *       statx(AT_EMPTY_PATH |        a mount met before is not looked up
 *       AT_STATX_DONT_SYNC, MNT_ID | again, and the fixture's are all met
 *       MNT_ID_UNIQUE), then         by the first walk), then for its
 *       statx(AT_EMPTY_PATH), and    attributes
 *       the one above closed; the
 *       job file held the same way
 *       from the last; close x 2
 *     first due job only:
 *       rt_sigaction x 60            every signal's disposition at start
 *                                    (all but SIGKILL, SIGSTOP and the two
 *                                    the C library keeps for itself): the
 *                                    ones not ignored are handed to the
 *                                    command at their default in one step
 *       rt_sigaction x 4             break handlers (SIGINT, SIGQUIT,
 *                                    SIGTERM, SIGHUP): they remove a
 *                                    temporary file
 *     write                          its running line
 *                                    (no call around the command: the break
 *                                    handlers see that one runs, Ctrl-C and
 *                                    Ctrl-\ then do nothing, SIGTERM and
 *                                    SIGHUP wait for the job's record)
 *     posix_spawn /bin/sh -c true    (the C library's clone3, the child's
 *                                    resetting of each signal, execve), with
 *                                    the signals not ignored at start at
 *                                    their default and none blocked
 *     wait4
 *     write x 2                      its completion and updating lines
 *     the record:
 *     getcwd                         the directory's path now
 *     lseek(dir, 0), getdents64      the command may have changed the
 *       until 0                      directory: the name matched again, an
 *                                    ambiguous one refused, and the next
 *                                    job's name with it
 *     the walk from the root         the same as the trust walk's, to the
 *       again, without the job file; directory: the same one as the kept
 *       close                        descriptor's (device and inode), and
 *                                    still nobody else's to change
 *     statx(dir, entry,              the name still names the file that was
 *       AT_SYMLINK_NOFOLLOW |        read: the record goes there
 *       AT_STATX_DONT_SYNC)
 *     faccessat2(dir, entry, W_OK,   the runner may write it (faccessat with
 *       AT_EACCESS |                 flags, as the C library makes it)
 *       AT_SYMLINK_NOFOLLOW)
 *     rt_sigprocmask, [getrandom,]   the temporary file beside it, its name
 *       openat(dir, temp, O_CREAT |  from random bytes (96 drawn at the
 *       O_EXCL | O_NOFOLLOW),        first record, for sixteen names),
 *       rt_sigprocmask               created exclusively and registered for
 *                                    removal with the breaks blocked
 *     flistxattr(held)               who may read it stays as it was: the
 *                                    extended attributes of the file that
 *                                    was read (none in the fixture, so
 *                                    none is read or given)
 *     fgetxattr(temp, system.        an access ACL the temporary file
 *       posix_acl_access)            inherited from the directory's default
 *                                    would be removed before a mode can open
 *                                    its mask (ENODATA in the fixture)
 *     fchown, fchmod                 the owner, group and mode of the file
 *                                    that was read
 *     write, fsync, close(temp)      the three lines, on the disk
 *     renameat(dir, temp, dir, entry) through the directory's descriptor
 *                                    (the job file is there; onto a name
 *                                    that stood empty it would be renameat2
 *                                    with RENAME_NOREPLACE)
 *     fsync(dir)                     the new name on the disk
 *     close(held)                    then the old file is let go
 *   write x 2                        the empty line and "Ok! Done."
 *   exit_group
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "floor_common.h"

extern char **environ;

static const int break_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

static struct floor_run run;
static char temp_name[NAME_MAX + 1];
static volatile sig_atomic_t temp_registered;
static sigset_t came_ignored;
static sigset_t to_default;

static volatile sig_atomic_t command_running;
static volatile sig_atomic_t held_signal;

static void stop(int error, const char *what) {
  errno = error;
  floor_fail(what);
}

static void on_break(int sig) {
  if (command_running) {
    /* The command has Ctrl-C and Ctrl-\ from the terminal; a termination
     * or hang-up waits until its job is recorded. */
    if ((sig == SIGTERM || sig == SIGHUP) && held_signal == 0) held_signal = sig;
    return;
  }
  if (temp_registered) unlinkat(run.dir_fd, temp_name, 0);
  signal(sig, SIG_DFL);
  raise(sig);
}

static void handle_break(int sig) {
  if (sigismember(&came_ignored, sig)) return;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_break;
  sigemptyset(&sa.sa_mask);
  for (size_t i = 0; i < sizeof break_signals / sizeof break_signals[0]; ++i)
    sigaddset(&sa.sa_mask, break_signals[i]);
  if (sigaction(sig, &sa, NULL) != 0) floor_fail("sigaction");
}

/* Once, before the first command: which signals came in ignored (they stay
 * so for the command), and the break handlers. */
static void prepare_for_commands(void) {
  sigemptyset(&came_ignored);
  sigemptyset(&to_default);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction old;
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    if (sigaction(sig, NULL, &old) != 0) continue; /* the C library's own */
    /* SIGPIPE and SIGXFSZ are this process's own by now: their dispositions
     * at start count. */
    const int ignored = sig == SIGPIPE   ? run.pipe_came_ignored
                        : sig == SIGXFSZ ? run.xfsz_came_ignored
                                         : old.sa_handler == SIG_IGN;
    sigaddset(ignored ? &came_ignored : &to_default, sig);
  }
  for (size_t i = 0; i < sizeof break_signals / sizeof break_signals[0]; ++i)
    handle_break(break_signals[i]);
}

/* Nobody but the runner and root can change it. */
static int is_safe(const struct statx *st) {
  if (st->stx_uid != run.runner && st->stx_uid != 0) return 0;
  if (S_ISDIR(st->stx_mode)) {
    if ((st->stx_mode & S_IWGRP) && !(st->stx_mode & S_ISVTX)) return -1;
    return !(st->stx_mode & S_IWOTH) || (st->stx_mode & S_ISVTX);
  }
  if (st->stx_mode & S_IWGRP) return -1;
  return !(st->stx_mode & S_IWOTH);
}

static void require_safe(const struct statx *st, const char *what) {
  const int safe = is_safe(st);
  if (safe < 0) stop(ENOTSUP, "group-writable: the fixture must not need the group check");
  if (!safe) stop(EPERM, what);
}

/* The entry `name` of `dir` held without following a link, its mount
 * judged before anything else is asked of it, then its attributes. */
static int hold(int dir, const char *name, struct statx *st) {
  const int fd = openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) floor_fail(name);
  floor_judge_mount(fd, &run);
  floor_attributes(fd, st);
  return fd;
}

/* The root and the directories of the path from it down, each held
 * relative to the one above it and checked by the trust rule; gives the
 * last one's descriptor, its attributes in *st. */
static int walk(const char *path, struct statx *st) {
  char parts[PATH_MAX];
  memcpy(parts, path, strlen(path) + 1);
  int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) floor_fail("open /");
  floor_judge_mount(fd, &run);
  floor_attributes(fd, st);
  require_safe(st, "/");
  int depth = 0;
  char *save = NULL;
  for (char *part = strtok_r(parts, "/", &save); part != NULL; part = strtok_r(NULL, "/", &save), ++depth) {
    const int next = hold(fd, part, st);
    if (close(fd) != 0) floor_fail("close");
    fd = next;
    if (!S_ISDIR(st->stx_mode)) stop(ENOTSUP, "a link on the path: not in the fixture");
    require_safe(st, part);
  }
  if (depth == 0) stop(ENOTSUP, "job files in the root: not in the fixture");
  return fd;
}

/* The job file and every directory from the root down to it. */
static void check_trust(const struct floor_job *job) {
  struct statx st;
  const int dir = walk(run.cwd, &st);
  const int file = hold(dir, job->entry, &st);
  if (!floor_same_file(&st, &job->stx)) stop(ESTALE, "not the file that was read");
  require_safe(&st, job->name);
  if (close(file) != 0 || close(dir) != 0) floor_fail("close");
}

/* The command through the interpreter, waited for; its status. The break
 * handlers stay in place and only note that a command runs. */
static int run_command(const char *command) {
  const char *argv[] = {"/bin/sh", "-c", command, NULL};
  posix_spawnattr_t attr;
  sigset_t none;
  sigemptyset(&none);
  command_running = 1;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setsigdefault(&attr, &to_default);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], NULL, &attr, (char *const *)argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) stop(rc, "posix_spawn");
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) floor_fail("waitpid");
  command_running = 0;
  return status;
}

/* Six characters for the temporary file's name, from random bytes drawn
 * 96 at a time: one draw serves sixteen names. */
static void random_tail(char *out) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static unsigned char stock[96];
  static size_t used = sizeof stock;
  if (used == sizeof stock) {
    if (getrandom(stock, sizeof stock, GRND_NONBLOCK) != (ssize_t)sizeof stock) floor_fail("getrandom");
    used = 0;
  }
  for (int i = 0; i < 6; ++i) out[i] = letters[stock[used + (size_t)i] % 62];
  used += 6;
  out[6] = '\0';
}

static void write_all(int fd, const char *bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      floor_fail("write");
    }
    bytes += n;
    size -= (size_t)n;
  }
}

/* Today's day as the third line, crash-safely: the old content or the new
 * one at any moment. */
static void record(struct floor_job *job, int held, const char *next_name, char *next_entry) {
  /* Where the record goes, as it is now: the command may have moved or
   * changed things. The same listing finds the next job's entry: nothing
   * changes the directory before it is read. */
  char path[PATH_MAX];
  if (getcwd(path, sizeof path) == NULL) floor_fail("getcwd");
  const char *names[2] = {job->name, next_name};
  char entries[2][NAME_MAX + 1];
  floor_list_match(run.dir_fd, names, next_name != NULL ? 2 : 1, entries);
  memcpy(job->entry, entries[0], sizeof entries[0]);
  if (next_name != NULL) memcpy(next_entry, entries[1], sizeof entries[1]);
  struct statx st;
  const int end = walk(path, &st);
  if (!floor_same_file(&st, &run.dir_stx)) stop(ESTALE, "the directory was moved: not in the fixture");
  if (close(end) != 0) floor_fail("close");
  if (statx(run.dir_fd, job->entry, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, FLOOR_ATTRIBUTES, &st) != 0)
    floor_fail("statx of the entry");
  if (!floor_same_file(&st, &job->stx)) stop(ESTALE, "the job file was replaced: not in the fixture");
  if (faccessat(run.dir_fd, job->entry, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) floor_fail("faccessat");

  sigset_t breaks, before;
  sigemptyset(&breaks);
  for (size_t i = 0; i < sizeof break_signals / sizeof break_signals[0]; ++i)
    sigaddset(&breaks, break_signals[i]);
  int fd;
  sigprocmask(SIG_BLOCK, &breaks, &before);
  do {
    char tail[7];
    random_tail(tail);
    char *at = floor_append(temp_name, temp_name + sizeof temp_name - 1, ".");
    at = floor_append(at, temp_name + sizeof temp_name - 1, job->entry);
    at = floor_append(at, temp_name + sizeof temp_name - 1, ".quorvex-");
    at = floor_append(at, temp_name + sizeof temp_name - 1, tail);
    *at = '\0';
    fd = openat(run.dir_fd, temp_name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EEXIST);
  if (fd < 0) floor_fail("openat temporary");
  temp_registered = 1;
  sigprocmask(SIG_SETMASK, &before, NULL);

  if (flistxattr(held, NULL, 0) != 0) stop(ENOTSUP, "the job file has extended attributes: not in the fixture");
  if (fgetxattr(fd, "system.posix_acl_access", NULL, 0) >= 0) stop(ENOTSUP, "a default ACL: not in the fixture");
  if (errno != ENODATA && errno != ENOTSUP) floor_fail("fgetxattr");
  if (fchown(fd, job->stx.stx_uid, job->stx.stx_gid) != 0) floor_fail("fchown");
  if (fchmod(fd, job->stx.stx_mode & 07777) != 0) floor_fail("fchmod");
  char day[8];
  char *digits = day + sizeof day;
  *--digits = '\0';
  for (int d = run.today.day; d > 0 || digits == day + sizeof day - 1; d /= 10) *--digits = (char)('0' + d % 10);
  static char text[FLOOR_FILE_MAX];
  const char *const text_end = text + sizeof text;
  char *at = floor_append(text, text_end, job->interval);
  at = floor_append(at, text_end, "\r\n");
  at = floor_append(at, text_end, job->command);
  at = floor_append(at, text_end, "\r\n ");
  at = floor_append(at, text_end, digits);
  at = floor_append(at, text_end, "\r\n");
  write_all(fd, text, (size_t)(at - text));
  if (fsync(fd) != 0) floor_fail("fsync");
  if (close(fd) != 0) floor_fail("close temporary");
  if (renameat(run.dir_fd, temp_name, run.dir_fd, job->entry) != 0) floor_fail("renameat");
  temp_registered = 0;
  if (fsync(run.dir_fd) != 0) floor_fail("fsync of the directory");
  if (close(held) != 0) floor_fail("close of the old file");
}

int main(int argc, char **argv) {
  if (argc < 2 || argc > FLOOR_MAX_JOBS + 1) {
    fprintf(stderr, "usage: due_floor NAME... (at most %d)\n", FLOOR_MAX_JOBS);
    return 2;
  }
  floor_start(&run);

  int failed = 0, prepared = 0;
  char next_entry[NAME_MAX + 1];
  for (int i = 1; i < argc; ++i) {
    struct floor_job job = {.name = argv[i]};
    floor_line(FLOOR_SQUARE "Reading ", job.name, "...");
    /* The first job's listing; every later one's came with the record
     * before it, after that job's command. */
    if (i == 1) {
      floor_open_start(&run);
      floor_list_match(run.dir_fd, &job.name, 1, &job.entry);
    } else {
      memcpy(job.entry, next_entry, sizeof next_entry);
    }
    floor_read_job(run.dir_fd, &job);
    const int held = fcntl(job.fd, F_DUPFD_CLOEXEC, 0);
    if (held < 0) floor_fail("fcntl F_DUPFD_CLOEXEC");
    if (close(job.fd) != 0) floor_fail("close");
    if (!floor_is_due(&job, run.today)) stop(EINVAL, "a job not due in the due floor");
    check_trust(&job);
    if (!prepared) prepare_for_commands();
    prepared = 1;

    floor_line(FLOOR_SQUARE "Running ", job.command, "...");
    const int status = run_command(job.command);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = 1;
    floor_line(FLOOR_SQUARE "Maintenance Of ", job.name, " Completed.");
    floor_line(FLOOR_SQUARE "Updating ", job.name, "...");
    record(&job, held, i + 1 < argc ? argv[i + 1] : NULL, next_entry);
    if (held_signal != 0) {
      /* A termination held while the command ran ends the run now. */
      signal(held_signal, SIG_DFL);
      raise(held_signal);
    }
  }
  floor_done();
  return failed;
}
