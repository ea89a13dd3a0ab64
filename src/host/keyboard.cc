/*
 * Takes one byte from the terminal on standard input by switching it out of line mode, with the
 * saved and changed modes handed to the signals code meanwhile.
 */
#include "host/keyboard.h"

#include "host/signals.h"
#include "host/system_calls.h"

#include <errno.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace quorvex::host {

bool keyCanBeAsked() {
  // In the background, setting the terminal's modes would stop the process.
  return sys::isatty(STDIN_FILENO) == 1 && sys::isatty(STDOUT_FILENO) == 1 &&
         sys::tcgetpgrp(STDIN_FILENO) == sys::getpgrp();
}

void waitForKey() {
  termios saved;
  if (sys::tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Registered before the modes change and cleared only once they are back, so the changed modes
  // never stand unregistered.
  setBreakTerminalModes(STDIN_FILENO, &saved, &raw);
  sys::tcsetattr(STDIN_FILENO, TCSANOW, &raw);

  const timespec pause{0, 250'000'000};
  sys::nanosleep(&pause, nullptr);
  sys::tcflush(STDIN_FILENO, TCIFLUSH);
  char key;
  // Repeated only after an interruption; end of input ends the wait too.
  while (sys::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  sys::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  setBreakTerminalModes(-1, nullptr);
}

}  // namespace quorvex::host
