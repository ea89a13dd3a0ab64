#define _GNU_SOURCE
#include "floor_common.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

/* One buffer for the listings: each reads into it again, and nothing of
 * it is kept. */
static char buffer[32768];
static int listed;

/* The reason printed comes from errno, so a check that fails without a failed system call, as in
   floor_match, sets errno first. */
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

/* The kernel's table, open for the whole run, and the text of its last
 * reading and of the helper's notes, kept to judge the mounts met later. */
static int table_fd = -1;
static char table[65536];
static size_t table_size;
static char notes[8192];
static size_t notes_size;

/* The unique ids of the mounts judged already. */
static unsigned long long known[16];
static int known_count;

/* The rest of the file into `text`, in calls of at most `call` bytes,
 * until read returns 0; gives its size. */
static size_t read_all(int fd, char *text, size_t size, size_t call) {
  size_t filled = 0;
  for (;;) {
    const size_t room = size - filled;
    if (room == 0) stop(E2BIG, "a mount table this large: not in the fixture");
    const ssize_t n = read(fd, text + filled, room < call ? room : call);
    if (n < 0) {
      if (errno == EINTR) continue;
      floor_fail("read of the mount table");
    }
    if (n == 0) return filled;
    filled += (size_t)n;
  }
}

/* Whether a mount came or went since the last poll (since the open, the
 * first time): the kernel marks the table's descriptor with POLLPRI. */
static int table_changed(void) {
  struct pollfd p = {.fd = table_fd, .events = POLLPRI};
  if (poll(&p, 1, 0) < 0) floor_fail("poll of the mount table");
  return (p.revents & (POLLPRI | POLLERR)) != 0;
}

/* The table opened and read at the first question, and read again from
 * its start only when it changed; the helper's notes with it. */
static void read_table(void) {
  if (table_fd >= 0 && !table_changed()) return;
  if (table_fd < 0) {
    table_fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (table_fd < 0) floor_fail("open /proc/self/mountinfo");
    table_changed(); /* before the reading: a change after it is seen */
  }
  if (lseek(table_fd, 0, SEEK_SET) != 0) floor_fail("lseek of the mount table");
  table_size = read_all(table_fd, table, sizeof table, 8192);
  table[table_size] = '\0'; /* read_all left room */
  notes_size = 0;
  const int fd = open("/run/mount/utab", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) floor_fail("open /run/mount/utab");
    return;
  }
  notes_size = read_all(fd, notes, sizeof notes, 4096);
  if (close(fd) != 0) floor_fail("close");
}

/* The next blank-separated word of [*at, end); its size in *size (0 at
 * the end). */
static const char *next_word(const char **at, const char *end, size_t *size) {
  const char *p = *at;
  while (p < end && *p == ' ') ++p;
  const char *start = p;
  while (p < end && *p != ' ') ++p;
  *size = (size_t)(p - start);
  *at = p;
  return start;
}

/* The value of NAME (with its "=") in a comma-separated option list. */
static const char *option(const char *list, size_t size, const char *name, size_t *value_size) {
  const size_t name_size = strlen(name);
  for (const char *at = list, *end = list + size; at < end;) {
    const char *comma = memchr(at, ',', (size_t)(end - at));
    const char *item_end = comma != NULL ? comma : end;
    if ((size_t)(item_end - at) > name_size && memcmp(at, name, name_size) == 0) {
      *value_size = (size_t)(item_end - at) - name_size;
      return at + name_size;
    }
    at = item_end + 1;
  }
  return NULL;
}

static int is_word(const char *word, size_t size, const char *text) {
  return size == strlen(text) && memcmp(word, text, size) == 0;
}

/* The user_id= of a FUSE mount's options, when it can be read. */
static int user_id(const char *options, size_t size, unsigned long long *id) {
  size_t n = 0;
  const char *value = option(options, size, "user_id=", &n);
  if (value == NULL || n == 0 || n > 10) return 0;
  *id = 0;
  for (size_t i = 0; i < n; ++i) {
    if (value[i] < '0' || value[i] > '9') return 0;
    *id = *id * 10 + (unsigned long long)(value[i] - '0');
  }
  return 1;
}

/* The next byte of a mount point as the tables write it (a blank, tab, line
 * end or backslash as \ooo). */
static char point_byte(const char **at, const char *end) {
  const char *p = *at;
  *at = p + 1;
  if (*p != '\\' || end - p < 4) return *p;
  for (int i = 1; i <= 3; ++i)
    if (p[i] < '0' || p[i] > '7') return *p;
  *at = p + 4;
  return (char)((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0'));
}

static int same_point(const char *a, size_t a_size, const char *b, size_t b_size) {
  const char *a_end = a + a_size, *b_end = b + b_size;
  while (a < a_end && b < b_end)
    if (point_byte(&a, a_end) != point_byte(&b, b_end)) return 0;
  return a == a_end && b == b_end;
}

/* A helper's note (KEY=VALUE words) that udisks mounted something at the
 * point for a user. */
static void refuse_if_noted(const char *point, size_t point_size) {
  for (const char *line = notes, *end = notes + notes_size; line < end;) {
    const char *lf = memchr(line, '\n', (size_t)(end - line));
    const char *line_end = lf != NULL ? lf : end;
    const char *target = NULL;
    size_t target_size = 0, n = 0, helper_size = 0;
    int udisks = 0;
    const char *at = line;
    for (const char *word = next_word(&at, line_end, &n); n > 0; word = next_word(&at, line_end, &n)) {
      if (n > 7 && memcmp(word, "TARGET=", 7) == 0) {
        target = word + 7;
        target_size = n - 7;
      }
      const char *helper = NULL;
      if (n > 6 && memcmp(word, "ATTRS=", 6) == 0) helper = option(word + 6, n - 6, "uhelper=", &helper_size);
      if (n > 5 && memcmp(word, "OPTS=", 5) == 0) helper = option(word + 5, n - 5, "uhelper=", &helper_size);
      if (helper != NULL && is_word(helper, helper_size, "udisks2")) udisks = 1;
    }
    if (udisks && target != NULL && same_point(target, target_size, point, point_size))
      stop(EPERM, "a mount that udisks made for a user: not in the fixture");
    line = line_end + 1;
  }
}

/* A mountinfo line: ID PARENT DEV ROOT POINT OPTIONS [OPTIONAL...] - TYPE
 * SOURCE SUPER-OPTIONS. A FUSE mount is another user's when its user_id is
 * neither the runner's nor root's (or it has none). */
static void judge_line(const char *at, const char *end, const struct floor_run *run) {
  const char *field[6];
  size_t size[6], n = 0;
  for (int i = 0; i < 6; ++i) field[i] = next_word(&at, end, &size[i]);
  const char *word;
  do word = next_word(&at, end, &n);
  while (n > 0 && !is_word(word, n, "-"));
  size_t type_size, source_size, super_size;
  const char *type = next_word(&at, end, &type_size);
  next_word(&at, end, &source_size);
  const char *super = next_word(&at, end, &super_size);
  if (n == 0 || type_size == 0) stop(EINVAL, "a mount table line: not in the fixture");
  if (is_word(type, type_size, "fuse") || is_word(type, type_size, "fuseblk") ||
      (type_size > 5 && memcmp(type, "fuse.", 5) == 0)) {
    unsigned long long user;
    if (!user_id(super, super_size, &user) && !user_id(field[5], size[5], &user)) user = ~0ULL;
    if (user != run->runner && user != 0) stop(EPERM, "a FUSE mount of another user: not in the fixture");
  }
  refuse_if_noted(field[4], size[4]);
}

/* The mount of the table's id judged by its line. */
static void judge(unsigned long long id, const struct floor_run *run) {
  for (const char *line = table, *end = table + table_size; line < end;) {
    const char *lf = memchr(line, '\n', (size_t)(end - line));
    const char *line_end = lf != NULL ? lf : end;
    char *digits_end;
    if (strtoull(line, &digits_end, 10) == id && digits_end != line && *digits_end == ' ') {
      judge_line(line, line_end, run);
      return;
    }
    line = line_end + 1;
  }
  stop(ENOTSUP, "a mount that the table does not show: not in the fixture");
}

void floor_judge_mount(int fd, const struct floor_run *run) {
  struct statx stx;
  if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_MNT_ID | FLOOR_MNT_ID_UNIQUE, &stx) != 0)
    floor_fail("statx of the mount");
  if ((stx.stx_mask & (STATX_MNT_ID | FLOOR_MNT_ID_UNIQUE)) == 0) stop(ENOTSUP, "no mount ids: not in the fixture");
  const int unique = (stx.stx_mask & FLOOR_MNT_ID_UNIQUE) != 0;
  const unsigned long long mount = stx.stx_mnt_id;
  if (unique) {
    for (int i = 0; i < known_count; ++i)
      if (known[i] == mount) return;
    /* The table numbers mounts by the ids that the kernel gives again. */
    if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID, &stx) != 0) floor_fail("statx of the mount");
  }
  read_table();
  judge(stx.stx_mnt_id, run);
  if (unique && known_count < (int)(sizeof known / sizeof known[0])) known[known_count++] = mount;
}

void floor_attributes(int fd, struct statx *stx) {
  if (statx(fd, "", AT_EMPTY_PATH, FLOOR_ATTRIBUTES, stx) != 0) floor_fail("statx");
}

int floor_same_file(const struct statx *a, const struct statx *b) {
  return a->stx_dev_major == b->stx_dev_major && a->stx_dev_minor == b->stx_dev_minor && a->stx_ino == b->stx_ino;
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
}

void floor_open_start(struct floor_run *run) {
  if (getcwd(run->cwd, sizeof run->cwd) == NULL) floor_fail("getcwd");
  const int held = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (held < 0) floor_fail("open .");
  floor_judge_mount(held, run);
  floor_attributes(held, &run->dir_stx);
  /* Opened through the held descriptor: the directory whose mount was
   * judged is the one listed. */
  run->dir_fd = openat(held, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (run->dir_fd < 0) floor_fail("open . for listing");
  if (close(held) != 0) floor_fail("close");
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
  /* Only on the directory's mount, whose verdict stands: a mount point at
   * the name fails with EXDEV. */
  struct open_how how = {.flags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC,
                         .resolve = RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS};
  job->fd = (int)syscall(SYS_openat2, dir_fd, job->entry, &how, sizeof how);
  if (job->fd < 0) floor_fail("openat2");
  floor_attributes(job->fd, &job->stx);
  if (!S_ISREG(job->stx.stx_mode)) stop(EINVAL, "not a regular file");
  if (flock(job->fd, LOCK_EX | LOCK_NB) != 0) floor_fail("flock");
  struct statx again;
  if (statx(dir_fd, job->entry, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, FLOOR_ATTRIBUTES, &again) != 0)
    floor_fail("statx of the entry");
  if (!floor_same_file(&again, &job->stx)) stop(ESTALE, "replaced while opened");
  /* 512 bytes first, as a job file of three short lines needs no more; a
   * file that fills them is read on 32 KB at a time. */
  static char file_bytes[FLOOR_FILE_MAX];
  job->bytes = file_bytes;
  size_t filled = 0;
  for (size_t want = 512;; want = 32768) {
    if (want > sizeof file_bytes - filled) want = sizeof file_bytes - filled;
    const ssize_t n = read(job->fd, file_bytes + filled, want);
    if (n < 0) floor_fail("read");
    filled += (size_t)n;
    if ((size_t)n < want || filled == sizeof file_bytes) break;
  }
  char *at = job->bytes, *end = job->bytes + filled;
  job->interval = next_line(&at, end);
  job->command = next_line(&at, end);
  job->last_day = next_line(&at, end);
}

int floor_is_due(const struct floor_job *job, struct floor_today today) {
  int last = atoi(job->last_day);
  if (last == 0) return 1;
  /* On day 5 after a 365-day year, last day 360 becomes -5: interval 10 is due (5 >= 5), 11 is
     not. */
  if (last > today.day) last -= today.previous_year_days;
  return today.day >= last + atoi(job->interval);
}
