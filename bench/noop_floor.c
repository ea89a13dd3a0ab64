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
 *   getcwd                           the start directory's path, for the
 *                                    mount check and every path shown
 *   openat /proc/self/mountinfo,     the mount table, in calls of 4 KB;
 *     read until 0, close            the start directory and those above
 *                                    it must not be mount points of
 *                                    another user's FUSE file system
 *   openat /run/mount/utab           (usually ENOENT) or one that udisks
 *     [read until 0, close]          mounted for a user
 *   openat(".", O_DIRECTORY |        the directory, listed once for all
 *     O_NOFOLLOW | O_NONBLOCK)       jobs (no command runs to change it)
 *   for each job file:
 *     write                          its reading line, before an open that
 *                                    may block
 *     getdents64 until 0             the first job only: the listing, in
 *                                    calls of 32 KB, every name matched
 *                                    without regard to case as it comes
 *     openat(dir, entry, O_NOFOLLOW  relative to the listed directory; the
 *       | O_NONBLOCK)                listing said a regular file, so no
 *                                    link is followed and no FIFO can hang
 *     fstat                          what was opened: a regular file
 *     flock(LOCK_EX | LOCK_NB)       no other run at the same job
 *     newfstatat(dir, entry,         the entry still names what is locked
 *       AT_SYMLINK_NOFOLLOW)
 *     read                           its three lines
 *     close                          the reading channel (lock released)
 *     write                          its not-due line
 *   write x 2                        the empty line and "Ok! Done."
 *   exit_group
 *
 * Nothing else: no signal handlers (the stream is written line by line,
 * so the default action of a break loses nothing, and there is no
 * temporary file yet) and no ownership checks (they guard a command that
 * runs; none does here). */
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
    if (i == 0) floor_list_match(run.dir_fd, names, count, entries);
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
