#include "host/signals.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>

namespace quorvex::host {

namespace {

// What a handler reads is filled first and published afterwards through a
// lock-free atomic: a store with release order after the bytes, a load with
// acquire order before them, so a handler never sees a half-filled buffer.
// Unpublishing (a store of 0 or -1) is kept before any refill by a signal
// fence: a handler runs on this thread, between two of its instructions.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

char g_restore[256];
std::atomic<int> g_restore_length{0};
char g_temp[4096];
std::atomic<bool> g_temp_set{false};
struct termios g_modes;
std::atomic<int> g_modes_fd{-1};

const int kBreakSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
// The signals whose disposition this process changes.
const int kOwnSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP};

// Set when the process went on after a stop (Ctrl-Z) while its terminal
// state was its own.
std::atomic<bool> g_resumed{false};

// Signals that came in ignored (nohup, a script's background job) stay
// ignored, for the run and for its commands.
sigset_t g_inherited_ignored;

void putBackModes() {
  const int fd = g_modes_fd.load(std::memory_order_acquire);
  if (fd >= 0) tcsetattr(fd, TCSANOW, &g_modes);
}

// Writes the restore bytes; false when there are none.
bool writeRestore() {
  const int length = g_restore_length.load(std::memory_order_acquire);
  if (length <= 0) return false;
  ssize_t ignored = ::write(STDOUT_FILENO, g_restore, static_cast<size_t>(length));
  (void)ignored;
  return true;
}

void onBreak(int sig) {
  // Only async-signal-safe calls here.
  if (g_temp_set.load(std::memory_order_acquire)) unlink(g_temp);
  putBackModes();
  writeRestore();
  signal(sig, SIG_DFL);
  ::raise(sig);
}

bool cameIgnored(int sig) { return sigismember(&g_inherited_ignored, sig) == 1; }

bool isOwnSignal(int sig) {
  for (int s : kOwnSignals)
    if (s == sig) return true;
  return false;
}

void onStop(int) {
  // Only async-signal-safe calls here. The terminal is handed back as at an
  // end of the run while the process stands stopped.
  const int saved_errno = errno;
  putBackModes();
  const bool own_terminal = writeRestore();
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop, old;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, &old);
  ::raise(SIGTSTP);
  // Going on again (the shell's fg).
  sigprocmask(SIG_SETMASK, &old, nullptr);
  signal(SIGTSTP, onStop);
  if (own_terminal) g_resumed.store(true);
  errno = saved_errno;
}

// Installs `handler` for the signal unless it came in ignored; with
// `blockBreaks` the break signals wait while the handler runs.
void installHandler(int sig, void (*handler)(int), bool blockBreaks) {
  if (cameIgnored(sig)) return;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  if (blockBreaks)
    for (int s : kBreakSignals) sigaddset(&sa.sa_mask, s);
  sigaction(sig, &sa, nullptr);
}

void handleBreak(int sig) { installHandler(sig, onBreak, true); }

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

bool resumedAfterStop() { return g_resumed.exchange(false); }

void signalsForCommand(sigset_t& toDefault) {
  static sigset_t notIgnored;
  static bool known = false;
  if (!known) {
    sigemptyset(&notIgnored);
    for (int s = 1; s < NSIG; ++s) {
      bool ignored = false;
      if (isOwnSignal(s)) {
        ignored = cameIgnored(s);
      } else {
        // Never changed here: as it came in.
        struct sigaction now;
        ignored = sigaction(s, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
      }
      // The C library refuses its own signals here, and SIGKILL and SIGSTOP
      // cannot be changed: adding them does nothing.
      if (!ignored) sigaddset(&notIgnored, s);
    }
    known = true;
  }
  toDefault = notIgnored;
}

void setBreakRestore(const char* bytes, unsigned length) {
  g_restore_length.store(0, std::memory_order_release);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (bytes == nullptr) return;
  if (length > sizeof g_restore - 1) length = sizeof g_restore - 1;
  memcpy(g_restore, bytes, length);
  g_restore_length.store(static_cast<int>(length), std::memory_order_release);
}

void setBreakTerminalModes(int fd, const struct termios* modes) {
  g_modes_fd.store(-1, std::memory_order_release);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (modes == nullptr) return;
  g_modes = *modes;
  g_modes_fd.store(fd, std::memory_order_release);
}

void setPendingTempFile(const char* path) {
  g_temp_set.store(false, std::memory_order_release);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (path == nullptr) return;
  size_t n = strlen(path);
  if (n >= sizeof g_temp) return;
  memcpy(g_temp, path, n + 1);
  g_temp_set.store(true, std::memory_order_release);
}

BlockedSignals::BlockedSignals() {
  sigset_t handled;
  sigemptyset(&handled);
  for (int s : kBreakSignals) sigaddset(&handled, s);
  sigaddset(&handled, SIGTSTP);
  sigprocmask(SIG_BLOCK, &handled, &saved_);
}

BlockedSignals::~BlockedSignals() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

namespace {

// The signal that ends the run: the first termination or hang-up sent while
// a command ran, or the signal that interrupted a command.
std::atomic<int> g_stop{0};

void onHeld(int sig) {
  int none = 0;
  g_stop.compare_exchange_strong(none, sig);
}

void holdSignal(int sig) { installHandler(sig, onHeld, false); }

}  // namespace

void holdBreaksForCommand() {
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  holdSignal(SIGTERM);
  holdSignal(SIGHUP);
}

int restoreBreaks() {
  for (int s : kBreakSignals) handleBreak(s);
  return g_stop.load();
}

void setStopSignal(int sig) {
  int none = 0;
  g_stop.compare_exchange_strong(none, sig);
}

int stopSignal() { return g_stop.load(); }

void endBySignal(int sig) {
  if (sig == SIGQUIT) {
    // The run ends as by a quit, without leaving a core file behind.
    const struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
  }
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  _exit(128 + sig);
}

}  // namespace quorvex::host
