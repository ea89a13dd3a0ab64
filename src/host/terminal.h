// Terminal: the thin Linux layer under the console — is standard output a
// terminal, its height, writing bytes to it, and asking it where the cursor
// stands.
#pragma once

#include <termios.h>

#include <string_view>

#include "base/byte_sink.h"

namespace quorvex::host {

// Standard output is a terminal, TERM is not "dumb", and this process is in
// the terminal's foreground process group (a run started in the background
// of a shell writes the stream: setting the terminal's modes or reading a
// cursor report would stop it).
bool displayWanted();

// This process is in the foreground process group of the terminal that is
// standard output.
bool standardOutputInForeground();

// Standard output is the systemd journal's stream: JOURNAL_STREAM names its
// device and inode ("DEV:INODE", as systemd sets it for a service).
bool standardOutputIsTheJournal();

// NO_COLOR is unset or empty.
bool colourWanted();

// The terminal's rows and columns; 0 for what cannot be read.
struct WindowSize {
  int rows = 0;
  int columns = 0;
};
WindowSize windowSize();

// Whether what standard output holds is known to end with a line end (LF),
// or to be empty: asked of a regular file, whose last byte is read (through
// a descriptor of its own when standard output was opened for writing only).
// False for anything else (a pipe, a terminal), whose bytes cannot be read
// back.
bool standardOutputEndsALine();

// Writes every byte to fd, resuming after signals and partial writes. A
// write that fails (EPIPE, a full disk, a closed descriptor) is given up and
// its bytes are dropped: the caller learns nothing of it.
void writeOrDrop(int fd, std::string_view bytes);

// What asking the terminal where its cursor stands came to.
enum class CursorReport {
  Given,        // row and column hold it
  KeysWaiting,  // typed keys are waiting: they are the next reader's, so nothing was asked
  NoAnswer,     // asked, and no answer came in time
  NoTerminal,   // no controlling terminal, or this process is not in its foreground
};

// Sends a cursor position report request to the controlling terminal and
// waits up to timeout_ms for the answer.
CursorReport readCursorPosition(int& row, int& column, int timeout_ms = 1000);

// A terminal opened as a job file works raw: no line editing, echo or
// translation of line ends (interrupt keys still act). False, and nothing
// changed, when fd is not a terminal; `saved` gets the modes to put back.
bool enterRawMode(int fd, struct termios& saved);
void leaveRawMode(int fd, const struct termios& saved);

// A terminal in raw mode for as long as a job file is open on it: its own
// modes come back at leave(), at the latest when this goes. The descriptor
// is borrowed and must outlive it.
class RawMode {
 public:
  RawMode() = default;
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  ~RawMode() { leave(); }
  void enter(int fd) { fd_ = enterRawMode(fd, saved_) ? fd : -1; }
  // Only a terminal that was entered leaves the header.
  void leave() {
    if (fd_ >= 0) leaveEntered();
  }

 private:
  void leaveEntered();

  int fd_ = -1;
  struct termios saved_;
};

class StandardOutput : public ByteSink {
 public:
  void put(std::string_view bytes) override;
};

// The same for standard error.
class StandardError : public ByteSink {
 public:
  void put(std::string_view bytes) override;
};

}  // namespace quorvex::host
