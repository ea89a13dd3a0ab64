/* The reading work shared by the two floors (noop_floor.c, due_floor.c):
 * the smallest C program that does what a run of the utility must do for
 * the same job files, to time the utility against. Each floor's opening
 * comment lists its system calls.
 *
 * The floors take job-file names in the current directory, as the
 * benchmark gives them, each already in its 8.3 form (so it is looked up
 * only as written); they stop with status 70 on anything the benchmark's
 * fixture does not hold. */
#ifndef QUORVEX_BENCH_FLOOR_COMMON_H
#define QUORVEX_BENCH_FLOOR_COMMON_H

#include <sys/stat.h>

/* The start of a status line: a blank, the small square as UTF-8 (U+25A0),
 * a blank. */
#define FLOOR_SQUARE " \xE2\x96\xA0 "

enum { FLOOR_MAX_JOBS = 10, FLOOR_FILE_MAX = 512 };

/* One job file as read: its descriptor (locked), its identity and lines. */
struct floor_job {
  const char *name;  /* as given on the command line */
  const char *entry; /* the directory entry it matched */
  int fd;
  struct stat st;
  char bytes[FLOOR_FILE_MAX];
  const char *interval, *command, *last_day; /* into bytes, NUL-ended */
};

/* Today as the utility numbers it: day of the year and the length of the
 * year before. */
struct floor_today {
  int day;
  int previous_year_days;
};

/* Stops the floor: the message to standard error, exit status 70. */
void floor_fail(const char *what);

/* Writes one whole line of the stream (CR LF added), in one write. */
void floor_line(const char *a, const char *b, const char *c);

/* The header's three lines and the closing two. */
void floor_header(void);
void floor_done(void);

/* localtime_r of time(): opens and reads the time-zone file once. */
struct floor_today floor_read_today(void);

/* Copies the text to `at`, stopping the floor when it would pass `end`;
 * gives the end of what was copied. */
char *floor_append(char *at, const char *end, const char *text);

/* Lists the directory open on dir_fd into the floor's one listing:
 * getdents64 until it returns 0, after an lseek to the start from the
 * second listing on. */
void floor_list(int dir_fd);

/* The entry of the listing that `name` names without regard to case;
 * stops the floor when none does or when several do (ambiguous). */
const char *floor_match(const char *name);

/* The reading of one job: its reading line; the listing, when `list` is
 * set; the name matched; then openat relative to the directory, fstat,
 * flock, fstatat of the entry again (the same device and inode, or it was
 * swapped), one read, and its three lines split. The descriptor stays open
 * and locked in job->fd. */
void floor_read_job(int dir_fd, struct floor_job *job, int list);

/* The due rule: today at or past the last day plus the interval, or never
 * run (last day 0); a last day above today counts from last year. */
int floor_is_due(const struct floor_job *job, struct floor_today today);

#endif
