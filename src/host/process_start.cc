#include "host/process_start.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/auxv.h>
#include <unistd.h>

#include "host/system_calls.h"

namespace quorvex::host {

void openClosedStandardDescriptors() {
  // One call tells which of the three are closed (POLLNVAL).
  struct pollfd fds[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  if (sys::poll(fds, 3, 0) < 0) return;
  for (const auto& p : fds) {
    if ((p.revents & POLLNVAL) == 0) continue;
    // The lowest free descriptor is the closed one: those below it are open.
    const int fd = sys::open("/dev/null", O_RDWR);
    if (fd >= 0 && fd != p.fd) sys::close(fd);
  }
}

bool idsDiffer() {
  // The kernel marks a start whose ids differ; only then are they asked.
  if (getauxval(AT_SECURE) == 0) return false;
  return sys::getuid() != sys::geteuid() || sys::getgid() != sys::getegid();
}

}  // namespace quorvex::host
