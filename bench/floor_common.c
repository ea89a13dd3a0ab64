/*
 * Prints the stream's lines and turns job-file names into parsed, locked jobs for both floors. A
 * run prints the header, takes today's date, then reads each job through the directory listing,
 * tests it against that date and ends with the closing lines. The listing is shared static state:
 * a matched entry points into its buffer, so it holds only until the next listing. Errors do not
 * return to the caller; they end the process.
 */
#define _GNU_SOURCE
#include "floor_common.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

static char listing_bytes[32768];
static const char *listing[1024];
static int listed;
static int listing_count;

/* The reason printed comes from errno, so a check that fails without a failed system call, as in
   floor_match, sets errno first. */
void floor_fail(const char *what) {
  fprintf(stderr, "floor: %s: %s\n", what, strerror(errno));
  exit(70);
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
  /* Text that exactly fills the space is accepted. No NUL is written, so callers use the returned
     end or terminate the text themselves. */
  if (size > (size_t)(end - at)) floor_fail("line too long");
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

void floor_header(void) {
  /* The title bar fills the 80 columns. */
  static const char bar[] = " Quorvex 2.0  :  Maintenance Util";
  char title[81];
  memset(title, ' ', 80);
  /* The bar's own NUL is left out, or floor_append's strlen would end the title before its
     padding. */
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

struct floor_today floor_read_today(void) {
  time_t now = time(NULL);
  struct tm local;
  if (localtime_r(&now, &local) == NULL) floor_fail("localtime_r");
  /* tm_yday counts from 0: 1 March 2025 has 59 and becomes day 60, with 366 days for 2024. */
  struct floor_today today = {local.tm_yday + 1, is_leap(local.tm_year + 1900 - 1) ? 366 : 365};
  return today;
}

void floor_list(int dir_fd) {
  /* After an earlier listing the offset stands at the end, where getdents64 would return no
     entries. */
  if (listed && lseek(dir_fd, 0, SEEK_SET) != 0) floor_fail("lseek");
  listed = 1;
  listing_count = 0;
  /* Each listing reads into the start of the buffer again: a directory of
   * the fixture's size takes one call and one more that returns 0. */
  for (;;) {
    ssize_t n = getdents64(dir_fd, listing_bytes, sizeof listing_bytes);
    if (n < 0) floor_fail("getdents64");
    if (n == 0) break;
    /* A second filled buffer would overwrite the names that listing already points to. */
    if (listing_count > 0) floor_fail("directory too large for the floor");
    for (ssize_t at = 0; at < n;) {
      const struct dirent64 *e = (const struct dirent64 *)(listing_bytes + at);
      at += e->d_reclen;
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      if (listing_count == (int)(sizeof listing / sizeof listing[0])) floor_fail("too many entries");
      listing[listing_count++] = e->d_name;
    }
  }
}

const char *floor_match(const char *name) {
  const char *found = NULL;
  for (int i = 0; i < listing_count; ++i) {
    /* The search goes on after a match, so that "JOB" beside "job" is noticed. */
    if (strcasecmp(listing[i], name) != 0) continue;
    if (found != NULL) {
      errno = EEXIST;
      floor_fail("ambiguous name");
    }
    found = listing[i];
  }
  if (found == NULL) {
    errno = ENOENT;
    floor_fail(name);
  }
  return found;
}

/* The next line of the buffer, NUL-ended in place; its CR LF dropped. */
static const char *next_line(char **at, char *end) {
  char *start = *at;
  char *cr = memchr(start, '\r', (size_t)(end - start));
  /* A CR as the last byte read fails here before cr[1] is looked at; an empty file fails because
     no CR is found. */
  if (cr == NULL || cr + 1 >= end || cr[1] != '\n') {
    errno = EINVAL;
    floor_fail("job file line");
  }
  *cr = '\0';
  *at = cr + 2;
  return start;
}

void floor_read_job(int dir_fd, struct floor_job *job, int list) {
  floor_line(FLOOR_SQUARE "Reading ", job->name, "...");
  /* Without a new listing the previous one is searched, so the first job must ask for one. */
  if (list) floor_list(dir_fd);
  job->entry = floor_match(job->name);
  job->fd = openat(dir_fd, job->entry, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (job->fd < 0) floor_fail("openat");
  if (fstat(job->fd, &job->st) != 0) floor_fail("fstat");
  if (!S_ISREG(job->st.st_mode)) {
    errno = EINVAL;
    floor_fail("not a regular file");
  }
  if (flock(job->fd, LOCK_EX | LOCK_NB) != 0) floor_fail("flock");
  struct stat again;
  /* Checked after locking: a rename between open and flock would leave the lock on a file the name
     no longer reaches. */
  if (fstatat(dir_fd, job->entry, &again, 0) != 0) floor_fail("fstatat");
  if (again.st_dev != job->st.st_dev || again.st_ino != job->st.st_ino) {
    errno = ESTALE;
    floor_fail("replaced while opened");
  }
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
  /* On day 5 after a 365-day year, last day 360 becomes -5: interval 10 is due (5 >= 5), 11 is
     not. */
  if (last > today.day) last -= today.previous_year_days;
  return today.day >= last + atoi(job->interval);
}
