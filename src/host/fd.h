// Fd: the one owner of an open file descriptor. It closes the descriptor
// when it goes, or earlier through close(), which reports the result; it can
// be moved, never copied, so no descriptor is closed twice.
#pragma once

namespace quorvex::host {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }

  // Closes the descriptor now: 0 or the errno of the close. Linux frees the
  // descriptor even when close reports an error, so it is empty afterwards
  // either way.
  int close() { return fd_ < 0 ? 0 : closeOpen(); }
  // Closes the descriptor, if any, and forgets the result.
  void reset() { (void)close(); }
  // Hands the descriptor over to the caller, who closes it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  // Most owners that go hold nothing: only an open descriptor leaves the
  // header for the system call.
  int closeOpen();

  int fd_ = -1;
};

}  // namespace quorvex::host
