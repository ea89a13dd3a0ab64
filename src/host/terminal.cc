#include "host/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <string_view>

#include "host/signals.h"
#include "host/system_calls.h"

namespace quorvex::host {

bool displayWanted() {
  if (!sys::isatty(STDOUT_FILENO)) return false;
  const char* term = sys::getenv("TERM");
  if (term != nullptr && strcmp(term, "dumb") == 0) return false;
  return standardOutputInForeground();
}

bool standardOutputInForeground() { return sys::tcgetpgrp(STDOUT_FILENO) == sys::getpgrp(); }

bool standardOutputIsTheJournal() {
  const char* stream = sys::getenv("JOURNAL_STREAM");
  if (stream == nullptr || stream[0] == '\0') return false;
  struct stat st;
  if (sys::fstat(STDOUT_FILENO, &st) != 0) return false;
  // "DEVICE:INODE", both decimal.
  const std::string_view text(stream);
  unsigned long long device = 0, inode = 0;
  const char* const last = text.data() + text.size();
  const auto first = std::from_chars(text.data(), last, device);
  if (first.ec != std::errc() || first.ptr == last || *first.ptr != ':') return false;
  const auto second = std::from_chars(first.ptr + 1, last, inode);
  if (second.ec != std::errc() || second.ptr != last || second.ptr == first.ptr + 1) return false;
  return device == st.st_dev && inode == st.st_ino;
}

bool colourWanted() {
  const char* no_colour = sys::getenv("NO_COLOR");
  return no_colour == nullptr || no_colour[0] == '\0';
}

WindowSize windowSize() {
  struct winsize size;
  if (sys::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_row, size.ws_col};
}

bool standardOutputEndsALine() {
  struct stat st;
  if (sys::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const off_t end = sys::lseek(STDOUT_FILENO, 0, SEEK_CUR);
  if (end == 0) return true;
  if (end < 0) return false;
  char last = 0;
  ssize_t got = sys::pread(STDOUT_FILENO, &last, 1, end - 1);
  if (got < 0 && errno == EBADF) {
    const int fd = sys::open("/proc/self/fd/1", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    got = sys::pread(fd, &last, 1, end - 1);
    sys::close(fd);
  }
  return got == 1 && last == '\n';
}

void writeOrDrop(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = sys::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A descriptor left non-blocking by someone else: wait a little.
        struct pollfd ready = {fd, POLLOUT, 0};
        if (sys::poll(&ready, 1, 1000) > 0) continue;
      }
      return;
    }
    if (n == 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void StandardOutput::put(std::string_view bytes) { writeOrDrop(STDOUT_FILENO, bytes); }

void StandardError::put(std::string_view bytes) { writeOrDrop(STDERR_FILENO, bytes); }

namespace {

long long nowMs() {
  // The monotonic clock keeps a change of the system time from stretching or cutting a deadline.
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Finds ESC [ row ; column R in what the terminal sent.
bool parseReport(const char* data, std::size_t length, int& row, int& column) {
  // Each ESC [ is tried as a start, so stray bytes before the report do no harm. ESC [ 12;40R
  // gives row 12 and column 40; an incomplete report gives false and is parsed again once another
  // byte has come.
  for (std::size_t i = 0; i + 1 < length; ++i) {
    if (data[i] != '\x1b' || data[i + 1] != '[') continue;
    std::size_t j = i + 2;
    int values[2] = {0, 0};
    int index = 0;
    bool digits = false;
    for (; j < length; ++j) {
      char c = data[j];
      if (c >= '0' && c <= '9') {
        // Digits past this bound are passed over, so a value stays at 999999 or below and cannot
        // overflow.
        if (values[index] < 100000) values[index] = values[index] * 10 + (c - '0');
        digits = true;
      } else if (c == ';' && index == 0 && digits) {
        index = 1;
        digits = false;
      } else {
        break;
      }
    }
    if (j < length && data[j] == 'R' && index == 1 && digits) {
      row = values[0];
      column = values[1];
      return true;
    }
  }
  return false;
}

}  // namespace

CursorReport readCursorPosition(int& row, int& column, int timeout_ms) {
  int fd = sys::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return CursorReport::NoTerminal;
  // A process in the background must not touch the terminal's modes.
  if (sys::tcgetpgrp(fd) != sys::getpgrp()) {
    sys::close(fd);
    return CursorReport::NoTerminal;
  }
  struct termios saved;
  if (sys::tcgetattr(fd, &saved) != 0) {
    sys::close(fd);
    return CursorReport::NoTerminal;
  }
  CursorReport report = CursorReport::KeysWaiting;
  struct termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  bool found = false;
  setBreakTerminalModes(fd, &saved, &raw);
  int pending = 0;
  if (sys::tcsetattr(fd, TCSANOW, &raw) == 0 && sys::ioctl(fd, FIONREAD, &pending) == 0 && pending == 0) {
    // Keys typed ahead are the next reader's: with input waiting, no
    // report is asked for, since it would be read behind them.
    writeOrDrop(fd, "\x1b[6n");
    char buffer[128];
    std::size_t length = 0;
    long long deadline = nowMs() + timeout_ms;
    while (!found && length < sizeof buffer) {
      long long left = deadline - nowMs();
      if (left <= 0) break;
      struct pollfd p = {fd, POLLIN, 0};
      int ready = sys::poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      // One byte at a time: nothing after the report is taken.
      ssize_t n = sys::read(fd, buffer + length, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      length += static_cast<std::size_t>(n);
      found = parseReport(buffer, length, row, column);
    }
    report = found ? CursorReport::Given : CursorReport::NoAnswer;
  }
  sys::tcsetattr(fd, TCSANOW, &saved);
  setBreakTerminalModes(-1, nullptr);
  sys::close(fd);
  return report;
}

bool enterRawMode(int fd, struct termios& saved) {
  if (sys::isatty(fd) != 1 || sys::tcgetattr(fd, &saved) != 0) return false;
  struct termios raw = saved;
  raw.c_iflag &= static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
  raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
  raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | IEXTEN));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  setBreakTerminalModes(fd, &saved, &raw);
  if (sys::tcsetattr(fd, TCSANOW, &raw) != 0) {
    setBreakTerminalModes(-1, nullptr);
    return false;
  }
  return true;
}

void leaveRawMode(int fd, const struct termios& saved) {
  sys::tcsetattr(fd, TCSANOW, &saved);
  setBreakTerminalModes(-1, nullptr);
}

void RawMode::leaveEntered() {
  leaveRawMode(fd_, saved_);
  fd_ = -1;
}

}  // namespace quorvex::host
