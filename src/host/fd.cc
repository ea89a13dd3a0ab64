#include "host/fd.h"

#include <errno.h>
#include <unistd.h>

#include "host/system_calls.h"

namespace quorvex::host {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int Fd::close() {
  if (fd_ < 0) return 0;
  const int fd = release();
  // No retry after EINTR: the descriptor is gone already.
  return sys::close(fd) == 0 ? 0 : errno;
}

int Fd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

}  // namespace quorvex::host
