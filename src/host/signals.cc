#include "host/signals.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

namespace quorvex::host {

namespace {

char g_restore[256];
volatile sig_atomic_t g_restore_length = 0;
char g_temp[4096];
volatile sig_atomic_t g_temp_set = 0;
struct termios g_modes;
volatile sig_atomic_t g_modes_fd = -1;

const int kBreakSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
// The signals whose disposition this process changes.
const int kOwnSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP};

// Set when the process went on after a stop (Ctrl-Z) while its terminal
// state was its own.
volatile sig_atomic_t g_resumed = 0;

// Signals that came in ignored (nohup, a script's background job) stay
// ignored, for the run and for its commands.
sigset_t g_inherited_ignored;

void onBreak(int sig) {
  // Only async-signal-safe calls here.
  if (g_temp_set) unlink(g_temp);
  if (g_modes_fd >= 0) tcsetattr(g_modes_fd, TCSANOW, &g_modes);
  if (g_restore_length > 0) {
    ssize_t ignored = ::write(STDOUT_FILENO, g_restore, static_cast<size_t>(g_restore_length));
    (void)ignored;
  }
  signal(sig, SIG_DFL);
  ::raise(sig);
}

bool cameIgnored(int sig) { return sigismember(&g_inherited_ignored, sig) == 1; }

void onStop(int) {
  // Only async-signal-safe calls here. The terminal is handed back as at an
  // end of the run while the process stands stopped.
  const int saved_errno = errno;
  const bool own_terminal = g_restore_length > 0;
  if (g_modes_fd >= 0) tcsetattr(g_modes_fd, TCSANOW, &g_modes);
  if (own_terminal) {
    ssize_t ignored = ::write(STDOUT_FILENO, g_restore, static_cast<size_t>(g_restore_length));
    (void)ignored;
  }
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop, old;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, &old);
  ::raise(SIGTSTP);
  // Going on again (the shell's fg).
  sigprocmask(SIG_SETMASK, &old, nullptr);
  signal(SIGTSTP, onStop);
  if (own_terminal) g_resumed = 1;
  errno = saved_errno;
}

void handleBreak(int sig) {
  if (cameIgnored(sig)) return;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = onBreak;
  sigemptyset(&sa.sa_mask);
  for (int s : kBreakSignals) sigaddset(&sa.sa_mask, s);
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void installSignalHandlers() {
  sigemptyset(&g_inherited_ignored);
  struct sigaction old;
  for (int s : kOwnSignals)
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
      sigaddset(&g_inherited_ignored, s);
  signal(SIGPIPE, SIG_IGN);
  for (int s : kBreakSignals) handleBreak(s);
  if (!cameIgnored(SIGTSTP)) signal(SIGTSTP, onStop);
}

bool resumedAfterStop() {
  if (!g_resumed) return false;
  g_resumed = 0;
  return true;
}

void signalsForCommand(sigset_t& toDefault) {
  sigemptyset(&toDefault);
  for (int s : kOwnSignals)
    if (!cameIgnored(s)) sigaddset(&toDefault, s);
}

void setBreakRestore(const char* bytes, unsigned length) {
  g_restore_length = 0;
  if (bytes == nullptr) return;
  if (length > sizeof g_restore - 1) length = sizeof g_restore - 1;
  memcpy(g_restore, bytes, length);
  g_restore_length = static_cast<sig_atomic_t>(length);
}

void setBreakTerminalModes(int fd, const struct termios* modes) {
  g_modes_fd = -1;
  if (modes == nullptr) return;
  g_modes = *modes;
  g_modes_fd = fd;
}

void setPendingTempFile(const char* path) {
  g_temp_set = 0;
  if (path == nullptr) return;
  size_t n = strlen(path);
  if (n >= sizeof g_temp) return;
  memcpy(g_temp, path, n + 1);
  g_temp_set = 1;
}

void ignoreBreaks() {
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
}

void restoreBreaks() {
  handleBreak(SIGINT);
  handleBreak(SIGQUIT);
}

}  // namespace quorvex::host
