#define _GNU_SOURCE
#include "floor_common.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

/* One buffer for the listings and the mount table: each reads into it in
 * turn, and nothing of it is kept. */
static char buffer[32768];
static int listed;

void floor_fail(const char *what) {
  fprintf(stderr, "floor: %s: %s\n", what, strerror(errno));
  exit(70);
}

static void stop(int error, const char *what) {
  errno = error;
  floor_fail(what);
}

static void put(const char *bytes, size_t size) {
  while (size > 0) {
    ssize_t n = write(STDOUT_FILENO, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      floor_fail("write");
    }
    bytes += n;
    size -= (size_t)n;
  }
}

char *floor_append(char *at, const char *end, const char *text) {
  const size_t size = strlen(text);
  if (size > (size_t)(end - at)) stop(ENAMETOOLONG, "line too long");
  memcpy(at, text, size);
  return at + size;
}

/* Lines are put together by hand: the formatted-print code of the C
 * library would be the largest part of the floor's code and of its time. */
void floor_line(const char *a, const char *b, const char *c) {
  char line[256];
  const char *const end = line + sizeof line;
  char *at = floor_append(line, end, a);
  if (b) at = floor_append(at, end, b);
  if (c) at = floor_append(at, end, c);
  at = floor_append(at, end, "\r\n");
  put(line, (size_t)(at - line));
}

static void header(void) {
  /* The title bar fills the 80 columns. */
  static const char bar[] = " Quorvex 2.0  :  Maintenance Util";
  char title[81];
  memset(title, ' ', 80);
  memcpy(title, bar, sizeof bar - 1);
  title[80] = '\0';
  floor_line(title, NULL, NULL);
  floor_line(" Runs the maintenance jobs that are due, one job file after another.", NULL, NULL);
  floor_line("", NULL, NULL);
}

void floor_done(void) {
  floor_line("", NULL, NULL);
  floor_line("Ok! Done.", NULL, NULL);
}

static int is_leap(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

static struct floor_today read_today(void) {
  time_t now = time(NULL);
  struct tm local;
  if (localtime_r(&now, &local) == NULL) floor_fail("localtime_r");
  struct floor_today today = {local.tm_yday + 1, is_leap(local.tm_year + 1900 - 1) ? 366 : 365};
  return today;
}

/* The mount table. */

/* Whether the option list (comma-separated) holds `name` (with its "="),
 * and where its value starts. */
static const char *option(const char *options, const char *name) {
  const size_t size = strlen(name);
  for (const char *at = options; at != NULL; at = strchr(at, ',')) {
    if (*at == ',') ++at;
    if (strncmp(at, name, size) == 0) return at + size;
  }
  return NULL;
}

/* A mount point as the table writes it (a blank, tab, line end or
 * backslash as \ooo) is the start directory or one above it: the path, up
 * to its end or a slash, is the mount point. */
static int at_or_above(const char *point, const char *point_end, const char *path) {
  const char *p = path;
  for (const char *at = point; at < point_end; ++at, ++p) {
    char c = *at;
    if (c == '\\' && point_end - at >= 4) {
      c = (char)((at[1] - '0') * 64 + (at[2] - '0') * 8 + (at[3] - '0'));
      at += 3;
    }
    if (*p != c) return 0;
  }
  if (p == path + 1 && path[0] == '/') return 1; /* the root */
  return *p == '\0' || *p == '/';
}

static void refuse_if_at_or_above(const char *point, const char *point_end, const char *cwd) {
  if (at_or_above(point, point_end, cwd)) stop(EPERM, "a mount of another user: not in the fixture");
}

/* A mountinfo line: ID PARENT DEV ROOT POINT OPTIONS [OPTIONAL...] - TYPE
 * SOURCE SUPER-OPTIONS. A FUSE mount is another user's when its user_id
 * is neither the runner's nor root's (or it has none). */
static void mountinfo_line(char *line, const struct floor_run *run) {
  char *field = line, *point = NULL, *point_end = NULL;
  for (int i = 0; i < 4 && field != NULL; ++i) {
    field = strchr(field, ' ');
    if (field != NULL) ++field;
  }
  if (field == NULL) return;
  point = field;
  point_end = strchr(point, ' ');
  if (point_end == NULL) return;
  char *dash = strstr(point_end, " - ");
  if (dash == NULL) return;
  char *type = dash + 3;
  char *type_end = strchr(type, ' ');
  if (type_end == NULL) return;
  *type_end = '\0';
  if (strcmp(type, "fuse") != 0 && strcmp(type, "fuseblk") != 0 && strncmp(type, "fuse.", 5) != 0) return;
  char *options = strchr(type_end + 1, ' '); /* past the source */
  const char *user = options != NULL ? option(options + 1, "user_id=") : NULL;
  if (user != NULL) {
    char *digits_end;
    const unsigned long id = strtoul(user, &digits_end, 10);
    if (digits_end != user && (*digits_end == ',' || *digits_end == '\0') && (id == run->runner || id == 0))
      return;
  }
  refuse_if_at_or_above(point, point_end, run->cwd);
}

/* A utab line: KEY=VALUE fields; a TARGET whose OPTS hold
 * uhelper=udisks2 was mounted by udisks for a user. */
static void utab_line(char *line, const struct floor_run *run) {
  const char *target = NULL, *target_end = NULL, *helper = NULL;
  for (char *field = line; field != NULL && *field != '\0';) {
    char *end = strchr(field, ' ');
    if (end != NULL) *end = '\0';
    if (strncmp(field, "TARGET=", 7) == 0) {
      target = field + 7;
      target_end = field + strlen(field);
    } else if (strncmp(field, "OPTS=", 5) == 0) {
      helper = option(field + 5, "uhelper=");
    }
    field = end != NULL ? end + 1 : NULL;
  }
  if (target == NULL || helper == NULL) return;
  if (strncmp(helper, "udisks2", 7) != 0 || (helper[7] != ',' && helper[7] != '\0')) return;
  refuse_if_at_or_above(target, target_end, run->cwd);
}

/* Reads the file in calls of at most 4 KB until read returns 0, handing
 * each whole line (NUL-ended, its LF dropped) to `each`. */
static void scan_lines(int fd, void (*each)(char *, const struct floor_run *), const struct floor_run *run) {
  enum { WINDOW = 4096 };
  char *const lines = buffer;
  size_t kept = 0;
  for (;;) {
    const ssize_t n = read(fd, lines + kept, WINDOW - kept);
    if (n < 0) {
      if (errno == EINTR) continue;
      floor_fail("read of the mount table");
    }
    if (n == 0) break;
    const size_t filled = kept + (size_t)n;
    char *start = lines;
    for (char *lf; (lf = memchr(start, '\n', filled - (size_t)(start - lines))) != NULL; start = lf + 1) {
      *lf = '\0';
      each(start, run);
    }
    kept = filled - (size_t)(start - lines);
    if (kept == WINDOW) stop(E2BIG, "a mount table line of 4 KB or more: not in the fixture");
    memmove(lines, start, kept);
  }
  if (kept > 0) {
    lines[kept] = '\0';
    each(lines, run);
  }
}

static void check_mounts(const struct floor_run *run) {
  int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) floor_fail("open /proc/self/mountinfo");
  scan_lines(fd, mountinfo_line, run);
  if (close(fd) != 0) floor_fail("close");
  fd = open("/run/mount/utab", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) floor_fail("open /run/mount/utab");
    return;
  }
  scan_lines(fd, utab_line, run);
  if (close(fd) != 0) floor_fail("close");
}

void floor_start(struct floor_run *run) {
  /* A standard descriptor that came in closed would be reopened on
   * /dev/null, so that no file opened later takes its number. */
  struct pollfd standard[3] = {{.fd = 0}, {.fd = 1}, {.fd = 2}};
  if (poll(standard, 3, 0) < 0) floor_fail("poll");
  for (int i = 0; i < 3; ++i)
    if (standard[i].revents & POLLNVAL) stop(EBADF, "a standard descriptor is closed: not in the fixture");

  struct sigaction sa, old;
  memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = SIG_IGN;
  if (sigaction(SIGPIPE, &sa, &old) != 0) floor_fail("sigaction");
  run->pipe_came_ignored = old.sa_handler == SIG_IGN;
  /* A write beyond the file-size limit fails with EFBIG instead. */
  if (sigaction(SIGXFSZ, &sa, &old) != 0) floor_fail("sigaction");
  run->xfsz_came_ignored = old.sa_handler == SIG_IGN;
  /* Ignored, it would let the kernel reap the commands before their
   * statuses are read. */
  sa.sa_handler = SIG_DFL;
  if (sigaction(SIGCHLD, &sa, NULL) != 0) floor_fail("sigaction");

  if (isatty(STDOUT_FILENO)) stop(ENOTSUP, "the floors write the stream only");
  run->runner = geteuid();
  header();
  run->today = read_today();
  if (getcwd(run->cwd, sizeof run->cwd) == NULL) floor_fail("getcwd");
  check_mounts(run);
  run->dir_fd = open(".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (run->dir_fd < 0) floor_fail("open .");
}

/* The listing. Each call reads into the start of the buffer again and the
 * names are matched as they come, so nothing is kept but the entries
 * matched: a directory of any size is listed whole in fixed memory. */
void floor_list_match(int dir_fd, const char *const *names, int count, char (*entries)[NAME_MAX + 1]) {
  int found[FLOOR_MAX_JOBS] = {0};
  if (count > FLOOR_MAX_JOBS) stop(E2BIG, "too many names");
  if (listed && lseek(dir_fd, 0, SEEK_SET) != 0) floor_fail("lseek");
  listed = 1;
  for (;;) {
    const ssize_t n = getdents64(dir_fd, buffer, sizeof buffer);
    if (n < 0) floor_fail("getdents64");
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const struct dirent64 *e = (const struct dirent64 *)(buffer + at);
      at += e->d_reclen;
      for (int i = 0; i < count; ++i) {
        if (strcasecmp(e->d_name, names[i]) != 0) continue;
        if (found[i]++) stop(EEXIST, "ambiguous name");
        if (e->d_type != DT_REG) stop(EINVAL, "not listed as a regular file: not in the fixture");
        memcpy(entries[i], e->d_name, strlen(e->d_name) + 1);
      }
    }
  }
  for (int i = 0; i < count; ++i)
    if (!found[i]) stop(ENOENT, names[i]);
}

/* The next line of the buffer, NUL-ended in place; its CR LF dropped. */
static const char *next_line(char **at, char *end) {
  char *start = *at;
  char *cr = memchr(start, '\r', (size_t)(end - start));
  if (cr == NULL || cr + 1 >= end || cr[1] != '\n') stop(EINVAL, "job file line");
  *cr = '\0';
  *at = cr + 2;
  return start;
}

void floor_read_job(int dir_fd, struct floor_job *job) {
  job->fd = openat(dir_fd, job->entry, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (job->fd < 0) floor_fail("openat");
  if (fstat(job->fd, &job->st) != 0) floor_fail("fstat");
  if (!S_ISREG(job->st.st_mode)) stop(EINVAL, "not a regular file");
  if (flock(job->fd, LOCK_EX | LOCK_NB) != 0) floor_fail("flock");
  struct stat again;
  if (fstatat(dir_fd, job->entry, &again, AT_SYMLINK_NOFOLLOW) != 0) floor_fail("fstatat");
  if (again.st_dev != job->st.st_dev || again.st_ino != job->st.st_ino) stop(ESTALE, "replaced while opened");
  ssize_t n = read(job->fd, job->bytes, sizeof job->bytes);
  if (n < 0) floor_fail("read");
  char *at = job->bytes, *end = job->bytes + n;
  job->interval = next_line(&at, end);
  job->command = next_line(&at, end);
  job->last_day = next_line(&at, end);
}

int floor_is_due(const struct floor_job *job, struct floor_today today) {
  int last = atoi(job->last_day);
  if (last == 0) return 1;
  if (last > today.day) last -= today.previous_year_days;
  return today.day >= last + atoi(job->interval);
}
