#include "host/fd.h"

#include <errno.h>
#include <unistd.h>

#include "host/system_calls.h"

namespace quorvex::host {

int Fd::closeOpen() {
  const int fd = release();
  // No retry after EINTR: the descriptor is gone already.
  return sys::close(fd) == 0 ? 0 : errno;
}

}  // namespace quorvex::host
