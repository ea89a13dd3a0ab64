/* The work shared by the two floors (noop_floor.c, due_floor.c): the
 * smallest C program that does what a run of the utility must do for the
 * same job files, to time the utility against. Each floor's opening comment
 * lists its system calls.
 *
 * The floors take job-file names in the current directory, as the
 * benchmark gives them, each already in its 8.3 form (so it is looked up
 * only as written); they stop with status 70 on anything the benchmark's
 * fixture does not hold. */
#ifndef QUORVEX_BENCH_FLOOR_COMMON_H
#define QUORVEX_BENCH_FLOOR_COMMON_H

#include <limits.h>
#include <sys/stat.h>
#include <sys/types.h>

/* The kernel's mount id that is never given again (Linux 6.8), not yet in
 * every C library's headers. */
#define FLOOR_MNT_ID_UNIQUE 0x4000U
/* What a floor asks of an object it holds: the utility's mask. */
#define FLOOR_ATTRIBUTES (STATX_BASIC_STATS | STATX_MNT_ID | FLOOR_MNT_ID_UNIQUE)

/* The start of a status line: a blank, the small square as UTF-8 (U+25A0),
 * a blank. */
#define FLOOR_SQUARE " \xE2\x96\xA0 "

enum { FLOOR_MAX_JOBS = 10, FLOOR_FILE_MAX = 65536 };

/* Today as the utility numbers it: day of the year and the length of the
 * year before. */
struct floor_today {
  int day;
  int previous_year_days;
};

/* What the start of a run leaves for the rest of it. */
struct floor_run {
  int dir_fd;            /* ".", the directory of the job files, kept open */
  struct statx dir_stx;  /* its identity */
  uid_t runner;          /* the effective user */
  int pipe_came_ignored; /* SIGPIPE's disposition before this process's */
  int xfsz_came_ignored; /* and SIGXFSZ's */
  struct floor_today today;
  char cwd[PATH_MAX]; /* the start directory's path */
};

/* One job file as read: its descriptor (locked), its identity and lines. */
struct floor_job {
  const char *name;          /* as given on the command line */
  char entry[NAME_MAX + 1];  /* the directory entry it matched */
  int fd;
  struct statx stx;
  char *bytes; /* the file's bytes, in a buffer of FLOOR_FILE_MAX the floor keeps */
  const char *interval, *command, *last_day; /* into bytes, NUL-ended */
};

/* Stops the floor: the message to standard error, exit status 70. */
void floor_fail(const char *what);

/* Writes one whole line of the stream (CR LF added), in one write. */
void floor_line(const char *a, const char *b, const char *c);

/* The closing two lines. */
void floor_done(void);

/* Copies the text to `at`, stopping the floor when it would pass `end`;
 * gives the end of what was copied. */
char *floor_append(char *at, const char *end, const char *text);

/* The start of a run, the same in both floors: the standard descriptors
 * checked, SIGPIPE and SIGXFSZ ignored and SIGCHLD at its default, stream
 * or screen, the runner, the header and today. */
void floor_start(struct floor_run *run);

/* The start directory, at the first job: its path (getcwd), then "." held
 * (O_PATH), its mount judged, its attributes into run->dir_stx, and opened
 * for listing through the held descriptor, which is closed. */
void floor_open_start(struct floor_run *run);

/* The mount of the object just held on `fd`, before anything else is asked
 * of it: its unique mount id, and for a mount not met before its id in the
 * kernel's table (kept open for the run, read again when the kernel marks
 * it changed) and the verdict: another user's FUSE mount, one that udisks
 * mounted for a user, or one the table does not show stops the floor. */
void floor_judge_mount(int fd, const struct floor_run *run);

/* The attributes of the object held on `fd`, as the kernel gives them. */
void floor_attributes(int fd, struct statx *stx);

/* The same file: device and inode. */
int floor_same_file(const struct statx *a, const struct statx *b);

/* Lists the whole directory open on dir_fd (getdents64 until it returns 0,
 * after an lseek to the start from the second listing on) and matches each
 * of the `count` names against every entry without regard to case: the
 * entry each names goes to entries[i]. Stops the floor when a name matches
 * none or several (ambiguous), or names what the listing does not say is a
 * regular file. */
void floor_list_match(int dir_fd, const char *const *names, int count, char (*entries)[NAME_MAX + 1]);

/* The reading of one matched job: openat2 relative to the directory on its
 * mount only, without following a link, statx (a regular file), flock,
 * statx of the entry again (the same device and inode, or it was swapped),
 * one read, and its three lines split. The descriptor stays open and
 * locked in job->fd. */
void floor_read_job(int dir_fd, struct floor_job *job);

/* The due rule: today at or past the last day plus the interval, or never
 * run (last day 0); a last day above today counts from last year. */
int floor_is_due(const struct floor_job *job, struct floor_today today);

#endif
