/* The due floor: the least a run must do for job files in the current
 * directory that are all due, timed against the utility by
 * bench/compare-peers.
 *
 *   due_floor NAME...         (at most ten; stops with 70 on one not due)
 *
 * Its system calls after the C library's own start (the same as any
 * dynamically linked program's, /bin/true's included):
 *
 *   rt_sigaction(SIGPIPE, SIG_IGN)   a reader gone from the output must not
 *                                    end the run
 *   ioctl(1, TCGETS)                 stream or screen (isatty)
 *   write x 3                        the header, each line when it ends
 *   openat, fstat x 2, read, lseek,  localtime_r: today's date, the
 *     read, close                    time-zone file read once
 *   openat(".", O_DIRECTORY)         the directory of the job files
 *   for each job file:
 *     write                          its reading line, before an open that
 *                                    may block
 *     [lseek,] getdents64 x 2        the listing: again for every job, since
 *                                    the command before may have changed it
 *     openat(dir, entry, O_NONBLOCK) relative to the listed directory;
 *                                    non-blocking, so a FIFO cannot hang it
 *     fstat                          what was opened
 *     flock(LOCK_EX | LOCK_NB)       no other run at the same job
 *     newfstatat(dir, entry)         the entry still names what is locked
 *     read                           its three lines
 *     dup, close                     the hold keeps the lock on a duplicate;
 *                                    the reading channel's close is real, so
 *                                    its failure can be reported
 *     first due job only:
 *       geteuid                      the runner, for the ownership checks
 *       rt_sigaction x 62            every signal's disposition at start: the
 *                                    ones not ignored are handed to the
 *                                    command at their default in one step
 *       rt_sigaction x 4             break handlers (SIGINT, SIGQUIT,
 *                                    SIGTERM, SIGHUP): they remove a
 *                                    temporary file
 *     getcwd                         the real path of the job's directory
 *     openat("/", O_PATH), fstat,    who owns and who can write each
 *     then per component: openat(    directory from the root down (and the
 *       O_PATH | O_NOFOLLOW), close, file's own fstat of the reading); no
 *       fstat; close of the last     group-writable entry is in the fixture,
 *                                    so no group or ACL is looked up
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
 *     newfstatat(dir, entry)         the name still names the file that was
 *                                    read: the record goes there
 *     rt_sigprocmask, openat(dir,    the temporary file beside it, created
 *       temp, O_CREAT | O_EXCL),       exclusively and registered for
 *       rt_sigprocmask                 removal with the breaks blocked
 *     fchown, fchmod                 the owner, group and mode of the file
 *                                    that was read
 *     write, fsync                   the three lines, on the disk
 *     renameat(dir, temp, dir, entry) through the directory's descriptor
 *     fsync(dir)                     the new name on the disk
 *     close(temp), close(held)       then the old file is let go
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
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "floor_common.h"

extern char **environ;

static const int break_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

static int dir_fd = -1;
static char temp_name[NAME_MAX + 1];
static volatile sig_atomic_t temp_registered;
static sigset_t came_ignored;
static sigset_t to_default;
static uid_t runner;
static int pipe_came_ignored;

static volatile sig_atomic_t command_running;
static volatile sig_atomic_t held_signal;

static void on_break(int sig) {
  if (command_running) {
    /* The command has Ctrl-C and Ctrl-\ from the terminal; a termination
     * or hang-up waits until its job is recorded. */
    if ((sig == SIGTERM || sig == SIGHUP) && held_signal == 0) held_signal = sig;
    return;
  }
  if (temp_registered) unlinkat(dir_fd, temp_name, 0);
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
  runner = geteuid();
  sigemptyset(&came_ignored);
  sigemptyset(&to_default);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction old;
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    if (sigaction(sig, NULL, &old) != 0) continue; /* the C library's own */
    /* SIGPIPE is this process's own by now: its disposition at start counts. */
    const int ignored = sig == SIGPIPE ? pipe_came_ignored : old.sa_handler == SIG_IGN;
    sigaddset(ignored ? &came_ignored : &to_default, sig);
  }
  for (size_t i = 0; i < sizeof break_signals / sizeof break_signals[0]; ++i)
    handle_break(break_signals[i]);
}

/* Nobody but the runner and root can change it. */
static int is_safe(const struct stat *st) {
  if (st->st_uid != runner && st->st_uid != 0) return 0;
  if (S_ISDIR(st->st_mode)) {
    if ((st->st_mode & S_IWGRP) && !(st->st_mode & S_ISVTX)) return -1;
    return !(st->st_mode & S_IWOTH) || (st->st_mode & S_ISVTX);
  }
  if (st->st_mode & S_IWGRP) return -1;
  return !(st->st_mode & S_IWOTH);
}

static void require_safe(const struct stat *st, const char *what) {
  const int safe = is_safe(st);
  if (safe < 0) {
    errno = ENOTSUP;
    floor_fail("group-writable: the fixture must not need the group check");
  }
  if (!safe) {
    errno = EPERM;
    floor_fail(what);
  }
}

/* The job file and every directory from the root down to it. */
static void check_ownership(const struct floor_job *job) {
  require_safe(&job->st, job->name);
  char path[PATH_MAX];
  if (getcwd(path, sizeof path) == NULL) floor_fail("getcwd");
  int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) floor_fail("open /");
  struct stat st;
  if (fstat(fd, &st) != 0) floor_fail("fstat /");
  require_safe(&st, "/");
  char *save = NULL;
  for (char *part = strtok_r(path, "/", &save); part != NULL; part = strtok_r(NULL, "/", &save)) {
    const int next = openat(fd, part, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) floor_fail(part);
    close(fd);
    fd = next;
    if (fstat(fd, &st) != 0) floor_fail("fstat");
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTSUP;
      floor_fail("a link on the path: not in the fixture");
    }
    require_safe(&st, part);
  }
  close(fd);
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
  if (rc != 0) {
    errno = rc;
    floor_fail("posix_spawn");
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) floor_fail("waitpid");
  command_running = 0;
  return status;
}

/* Six characters for the temporary file's name, from the clock. */
static void random_tail(char *out) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  unsigned long v = (unsigned long)t.tv_nsec * 2654435761u ^ (unsigned long)t.tv_sec;
  for (int i = 0; i < 6; ++i, v /= 62) out[i] = letters[v % 62];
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
static void record(const struct floor_job *job, int held, struct floor_today today) {
  struct stat now;
  if (fstatat(dir_fd, job->entry, &now, 0) != 0) floor_fail("fstatat");
  if (now.st_dev != job->st.st_dev || now.st_ino != job->st.st_ino) {
    errno = ESTALE;
    floor_fail("the job file was replaced: not in the fixture");
  }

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
    fd = openat(dir_fd, temp_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EEXIST);
  if (fd < 0) floor_fail("openat temporary");
  temp_registered = 1;
  sigprocmask(SIG_SETMASK, &before, NULL);

  if (fchown(fd, job->st.st_uid, job->st.st_gid) != 0) floor_fail("fchown");
  if (fchmod(fd, job->st.st_mode & 07777) != 0) floor_fail("fchmod");
  char day[8];
  char *digits = day + sizeof day;
  *--digits = '\0';
  for (int d = today.day; d > 0 || digits == day + sizeof day - 1; d /= 10) *--digits = (char)('0' + d % 10);
  char text[FLOOR_FILE_MAX];
  const char *const end = text + sizeof text;
  char *at = floor_append(text, end, job->interval);
  at = floor_append(at, end, "\r\n");
  at = floor_append(at, end, job->command);
  at = floor_append(at, end, "\r\n ");
  at = floor_append(at, end, digits);
  at = floor_append(at, end, "\r\n");
  write_all(fd, text, (size_t)(at - text));
  if (fsync(fd) != 0) floor_fail("fsync");
  if (renameat(dir_fd, temp_name, dir_fd, job->entry) != 0) floor_fail("renameat");
  temp_registered = 0;
  if (fsync(dir_fd) != 0) floor_fail("fsync of the directory");
  if (close(fd) != 0) floor_fail("close temporary");
  if (close(held) != 0) floor_fail("close of the old file");
}

int main(int argc, char **argv) {
  if (argc < 2 || argc > FLOOR_MAX_JOBS + 1) {
    fprintf(stderr, "usage: due_floor NAME... (at most %d)\n", FLOOR_MAX_JOBS);
    return 2;
  }
  pipe_came_ignored = signal(SIGPIPE, SIG_IGN) == SIG_IGN;
  if (isatty(STDOUT_FILENO)) {
    errno = ENOTSUP;
    floor_fail("the floors write the stream only");
  }
  floor_header();
  const struct floor_today today = floor_read_today();
  dir_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) floor_fail("open .");

  int failed = 0, prepared = 0;
  for (int i = 1; i < argc; ++i) {
    struct floor_job job = {.name = argv[i]};
    floor_read_job(dir_fd, &job, 1);
    const int held = dup(job.fd);
    if (held < 0) floor_fail("dup");
    if (close(job.fd) != 0) floor_fail("close");
    if (!floor_is_due(&job, today)) {
      errno = EINVAL;
      floor_fail("a job not due in the due floor");
    }
    if (!prepared) prepare_for_commands();
    prepared = 1;
    check_ownership(&job);

    floor_line(FLOOR_SQUARE "Running ", job.command, "...");
    const int status = run_command(job.command);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = 1;
    floor_line(FLOOR_SQUARE "Maintenance Of ", job.name, " Completed.");
    floor_line(FLOOR_SQUARE "Updating ", job.name, "...");
    record(&job, held, today);
    if (held_signal != 0) {
      /* A termination held while the command ran ends the run now. */
      signal(held_signal, SIG_DFL);
      raise(held_signal);
    }
  }
  floor_done();
  return failed;
}
