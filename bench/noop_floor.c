/* The no-op floor: the least a run must do for job files in the current
 * directory of which none is due, timed against the utility by
 * bench/compare-peers.
 *
 *   noop_floor NAME...        (at most ten; stops with 70 on a due one)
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
 *                                    user is refused
 *   write x 3                        the header, each line when it ends
 *   brk x 2, openat, fstat x 2,      localtime_r: today's date, the
 *     read, lseek, read, close       time-zone file read once (into the C
 *                                    library's heap)
 *   for each job file:
 *     write                          its reading line, before an open that
 *                                    may block
 *     the first job only:
 *     getcwd                         the start directory's path, for every
 *                                    path shown
 *     openat(".", O_PATH |           the start directory held, then its
 *       O_DIRECTORY)                 mount asked before anything else:
 *     statx(held, "", AT_EMPTY_PATH  the mount id that is never given again
 *       | AT_STATX_DONT_SYNC,        (no call reaches a FUSE daemon);
 *       STATX_TYPE | STATX_MNT_ID |
 *       STATX_MNT_ID_UNIQUE)
 *     statx(held, ..., STATX_MNT_ID) a mount not met before: its id in the
 *                                    kernel's table, which is
 *     openat /proc/self/mountinfo,   opened, kept for the whole run (it
 *       poll(POLLPRI, timeout 0),    would be read again when a poll says
 *       lseek, read until 0          it changed), read in calls of 8 KB;
 *                                    the mount must not be another user's
 *                                    FUSE file system
 *     openat /run/mount/utab         (usually ENOENT) nor one that udisks
 *       [read until 0, close]        mounted for a user
 *     statx(held, "", AT_EMPTY_PATH, its attributes, as the kernel has them
 *       BASIC_STATS | MNT_ID |
 *       MNT_ID_UNIQUE)
 *     openat(held, ".", O_DIRECTORY  the directory listed once for all jobs
 *       | O_NONBLOCK), close(held)   (no command runs to change it),
 *                                    through the held descriptor
 *     getdents64 until 0             the listing, in calls of 32 KB, every
 *                                    name matched without regard to case as
 *                                    it comes
 *     openat2(dir, entry, O_NOFOLLOW relative to the listed directory and
 *       | O_NONBLOCK; RESOLVE_NO_XDEV on its mount only, so the mount's
 *       | RESOLVE_NO_MAGICLINKS)     verdict stands; the listing said a
 *                                    regular file, so no link is followed
 *                                    and no FIFO can hang
 *     statx(fd, "", AT_EMPTY_PATH)   what was opened: a regular file
 *     flock(LOCK_EX | LOCK_NB)       no other run at the same job
 *     statx(dir, entry,              the entry still names what is locked
 *       AT_SYMLINK_NOFOLLOW |
 *       AT_STATX_DONT_SYNC)
 *     read                           its three lines (512 bytes first, then
 *                                    32 KB a call for a file that fills them)
 *     close                          the reading channel (lock released)
 *     write                          its not-due line
 *   write x 2                        the empty line and "Ok! Done."
 *   exit_group
 *
 * Nothing else: no signal handlers (the stream is written line by line,
 * so the default action of a break loses nothing, and there is no
 * temporary file yet) and no ownership checks (they guard a command that
 * runs; none does here). */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "floor_common.h"

int main(int argc, char **argv) {
  if (argc < 2 || argc > FLOOR_MAX_JOBS + 1) {
    fprintf(stderr, "usage: noop_floor NAME... (at most %d)\n", FLOOR_MAX_JOBS);
    return 2;
  }
  static struct floor_run run;
  floor_start(&run);
  const int count = argc - 1;
  const char *const *names = (const char *const *)argv + 1;
  char entries[FLOOR_MAX_JOBS][NAME_MAX + 1];

  for (int i = 0; i < count; ++i) {
    struct floor_job job = {.name = names[i]};
    floor_line(FLOOR_SQUARE "Reading ", job.name, "...");
    if (i == 0) {
      floor_open_start(&run);
      floor_list_match(run.dir_fd, names, count, entries);
    }
    memcpy(job.entry, entries[i], sizeof job.entry);
    floor_read_job(run.dir_fd, &job);
    if (close(job.fd) != 0) floor_fail("close");
    if (floor_is_due(&job, run.today)) {
      errno = EINVAL;
      floor_fail("a due job in the no-op floor");
    }
    floor_line(FLOOR_SQUARE "No Maintenance Needed.", NULL, NULL);
  }
  floor_done();
  return 0;
}
