/* The no-op floor: the least a run must do for job files in the current
 * directory of which none is due, timed against the utility by
 * bench/compare-peers.
 *
 *   noop_floor NAME...        (at most ten; stops with 70 on a due one)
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
 *   openat(".", O_DIRECTORY)         the directory, listed once for all
 *                                    jobs (no command runs to change it)
 *   for each job file:
 *     write                          its reading line, before an open that
 *                                    may block
 *     getdents64 x 2                 the first job only: the listing
 *     openat(dir, entry, O_NONBLOCK) relative to the listed directory;
 *                                    non-blocking, so a FIFO cannot hang it
 *     fstat                          what was opened
 *     flock(LOCK_EX | LOCK_NB)       no other run at the same job
 *     newfstatat(dir, entry)         the entry still names what is locked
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
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include "floor_common.h"

int main(int argc, char **argv) {
  if (argc < 2 || argc > FLOOR_MAX_JOBS + 1) {
    fprintf(stderr, "usage: noop_floor NAME... (at most %d)\n", FLOOR_MAX_JOBS);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  if (isatty(STDOUT_FILENO)) {
    errno = ENOTSUP;
    floor_fail("the floors write the stream only");
  }
  floor_header();
  const struct floor_today today = floor_read_today();
  const int dir_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) floor_fail("open .");

  for (int i = 1; i < argc; ++i) {
    struct floor_job job = {.name = argv[i]};
    floor_read_job(dir_fd, &job, i == 1);
    if (close(job.fd) != 0) floor_fail("close");
    if (floor_is_due(&job, today)) {
      errno = EINVAL;
      floor_fail("a due job in the no-op floor");
    }
    floor_line(FLOOR_SQUARE "No Maintenance Needed.", NULL, NULL);
  }
  floor_done();
  return 0;
}
