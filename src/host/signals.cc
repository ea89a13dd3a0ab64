#include "host/signals.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>

#include "host/system_calls.h"

namespace quorvex::host {

namespace {

// What a handler reads is filled first and published afterwards through a
// lock-free atomic: a store with release order after the bytes, a load with
// acquire order before them, so a handler never sees a half-filled buffer.
// Unpublishing (a store of 0 or -1) is kept before any refill by a signal
// fence: a handler runs on this thread, between two of its instructions.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

const int kBreakSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
// The signals whose disposition this process changes.
const int kOwnSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGTSTP, SIGCONT};

// Everything the signal handlers reach, and what their installation found.
// A handler can reach nothing but what lives at file scope, so this is the
// one state of the process that is not an object of the run's (async-signal
// safety: it is plain bytes and lock-free atomics).
struct SignalState {
  // Bytes written to standard output when a break ends the run or a stop
  // hands the terminal back.
  char restore[256];
  std::atomic<int> restoreLength{0};
  // The temporary file a break removes: its name in the directory open on
  // tempDir.
  char temp[256];
  int tempDir = -1;
  std::atomic<bool> tempSet{false};
  // The terminal modes a break or a stop puts back (modes, on modesFd), and
  // the ones the run had set, which it sets again after a stop.
  struct termios modes;
  struct termios setModes;
  std::atomic<bool> setModesKnown{false};
  std::atomic<int> modesFd{-1};
  // Set when the process went on after a stop (Ctrl-Z) while its terminal
  // state was its own.
  std::atomic<bool> resumed{false};
  // Signals that came in ignored (nohup, a script's background job) stay
  // ignored, for the run and for its commands (SIGCHLD aside).
  sigset_t inheritedIgnored;
  // The break handlers (armed) and the stop handlers (stopsArmed) are in
  // place and what each signal came in with is known. Until then a handler
  // that runs (a signal between the installing call and the one that puts
  // back an inherited SIG_IGN) only notes the signal here, and the
  // installer takes it up afterwards.
  std::atomic<bool> armed{false};
  std::atomic<bool> stopsArmed{false};
  std::atomic<unsigned> early{0};
  // A job's command runs: Ctrl-C and Ctrl-\ are the command's (the terminal
  // sends them to it), a termination or hang-up is held until it has ended.
  std::atomic<bool> commandRunning{false};
  // The signal that ends the run: the first termination or hang-up sent
  // while a command ran, or the signal that interrupted a command.
  std::atomic<int> stop{0};
  // The signals a command gets at their default action, found at the first
  // command.
  sigset_t forCommand;
  bool forCommandKnown = false;
  // The line a break writes after the restore bytes (setStopLine: pieces
  // the run keeps), and what brings the output to the start of a line first
  // (setStopLineLead).
  std::atomic<bool> stopSet{false};
  std::string_view stopPieces[3];
  std::atomic<int> leadLength{0};
  char lead[32];
} g_signals;

static_assert(std::atomic<unsigned>::is_always_lock_free);

void putBackModes() {
  const int fd = g_signals.modesFd.load(std::memory_order_acquire);
  if (fd >= 0) sys::tcsetattr(fd, TCSANOW, &g_signals.modes);
}

// Writes the restore bytes; false when there are none.
bool writeRestore() {
  const int length = g_signals.restoreLength.load(std::memory_order_acquire);
  if (length <= 0) return false;
  ssize_t ignored = sys::write(STDOUT_FILENO, g_signals.restore, static_cast<size_t>(length));
  (void)ignored;
  return true;
}

void writeOut(const char* bytes, unsigned length) {
  if (length == 0) return;
  ssize_t ignored = sys::write(STDOUT_FILENO, bytes, length);
  (void)ignored;
}

// Writes the stop line, when one is set. Async-signal-safe.
void writeStopLine(int sig) {
  if (!g_signals.stopSet.load(std::memory_order_acquire)) return;
  const char* words = breakSignalWords(sig);
  if (words == nullptr) return;
  const int lead = g_signals.leadLength.load(std::memory_order_acquire);
  if (lead > 0) writeOut(g_signals.lead, static_cast<unsigned>(lead));
  const std::string_view* pieces = g_signals.stopPieces;
  writeOut(pieces[0].data(), static_cast<unsigned>(pieces[0].size()));
  unsigned length = 0;
  while (words[length] != '\0') ++length;
  writeOut(words, length);
  writeOut(pieces[1].data(), static_cast<unsigned>(pieces[1].size()));
  writeOut(pieces[2].data(), static_cast<unsigned>(pieces[2].size()));
}

// True (and the signal noted) when the handlers are still being installed.
bool notedEarly(int sig) {
  const std::atomic<bool>& installed = sig == SIGTSTP ? g_signals.stopsArmed : g_signals.armed;
  if (installed.load(std::memory_order_acquire)) return false;
  g_signals.early.fetch_or(1u << sig);
  return true;
}

void holdStop(int sig) {
  int none = 0;
  g_signals.stop.compare_exchange_strong(none, sig);
}

// A signal's default action again. Async-signal-safe.
void setDefault(int sig) {
  struct sigaction byDefault;
  memset(&byDefault, 0, sizeof byDefault);
  byDefault.sa_handler = SIG_DFL;
  sys::sigemptyset(&byDefault.sa_mask);
  sigaction(sig, &byDefault, nullptr);
}

// The mask of the stop and go-on handlers: each holds the other back.
sigset_t stopMask() {
  sigset_t stop;
  sys::sigemptyset(&stop);
  sys::sigaddset(&stop, SIGTSTP);
  sys::sigaddset(&stop, SIGCONT);
  return stop;
}

void installHandler(int sig, void (*handler)(int), int flags, const sigset_t& mask);

void onBreak(int sig) {
  // Only async-signal-safe calls here.
  if (notedEarly(sig)) return;
  if (g_signals.commandRunning.load(std::memory_order_acquire)) {
    if (sig == SIGTERM || sig == SIGHUP) holdStop(sig);
    return;
  }
  if (g_signals.tempSet.load(std::memory_order_acquire)) sys::unlinkat(g_signals.tempDir, g_signals.temp, 0);
  putBackModes();
  writeRestore();
  writeStopLine(sig);
  setDefault(sig);
  sys::raise(sig);
}

bool cameIgnored(int sig) { return sys::sigismember(&g_signals.inheritedIgnored, sig); }

bool isOwnSignal(int sig) {
  for (int s : kOwnSignals)
    if (s == sig) return true;
  return false;
}

// In the foreground again (fg), the modes this process had set are set
// again; after bg setting them would stop it (SIGTTOU), so they wait for
// the next time it goes on. Only async-signal-safe calls.
void setModesAgainInTheForeground() {
  const int fd = g_signals.modesFd.load(std::memory_order_acquire);
  if (fd >= 0 && g_signals.setModesKnown.load(std::memory_order_acquire) && sys::tcgetpgrp(fd) == sys::getpgrp())
    sys::tcsetattr(fd, TCSANOW, &g_signals.setModes);
}

void onStop(int) {
  // Only async-signal-safe calls here. The terminal is handed back as at an
  // end of the run while the process stands stopped. SIGCONT is held while
  // this runs (the handler's mask): a shell that counts the job stopped once
  // another of its processes has stopped may go on with it (fg) before this
  // process has stopped at all, and then it does not stop.
  if (notedEarly(SIGTSTP)) return;
  const int saved_errno = errno;
  putBackModes();
  const bool own_terminal = writeRestore();
  sigset_t pending;
  if (sys::sigpending(&pending) != 0 || !sys::sigismember(&pending, SIGCONT)) {
    setDefault(SIGTSTP);
    sigset_t stop, old;
    sys::sigemptyset(&stop);
    sys::sigaddset(&stop, SIGTSTP);
    sys::sigprocmask(SIG_UNBLOCK, &stop, &old);
    sys::raise(SIGTSTP);
    // Going on again (the shell's fg).
    sys::sigprocmask(SIG_SETMASK, &old, nullptr);
    // Installed again as it was, SIGCONT held while it runs.
    installHandler(SIGTSTP, onStop, SA_RESTART, stopMask());
  }
  setModesAgainInTheForeground();
  if (own_terminal) g_signals.resumed.store(true);
  errno = saved_errno;
}

void onContinue(int) {
  // Only async-signal-safe calls here.
  const int saved_errno = errno;
  setModesAgainInTheForeground();
  errno = saved_errno;
}

// Installs `handler` for the signal in one call that also gives what it
// came in with; one that came in ignored is put back to ignored at once and
// remembered. `flags` and `mask` as the handler needs them.
void installHandler(int sig, void (*handler)(int), int flags, const sigset_t& mask) {
  struct sigaction sa, old;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sa.sa_mask = mask;
  sa.sa_flags = flags;
  // Fails only for a signal that is no signal or cannot be caught: none of
  // those here.
  if (sigaction(sig, &sa, &old) != 0) return;
  if (old.sa_handler == SIG_IGN) {
    sigaction(sig, &old, nullptr);
    sys::sigaddset(&g_signals.inheritedIgnored, sig);
  }
}

// A signal that came while its handler was put in place is taken now,
// unless it came in ignored (then it was ignored).
void raiseEarly(std::initializer_list<int> signals) {
  unsigned mask = 0;
  for (int s : signals) mask |= 1u << s;
  const unsigned early = g_signals.early.fetch_and(~mask) & mask;
  for (int s : signals)
    if ((early & (1u << s)) != 0 && !cameIgnored(s)) sys::raise(s);
}

// The break handlers, installed when the first thing they guard comes (the
// stop line, restore bytes, changed terminal modes, a temporary file, a
// command): until then a break's default action does all that a handler
// would.
void armBreakHandlers() {
  if (g_signals.armed.load(std::memory_order_relaxed)) return;
  sigset_t breaks;
  sys::sigemptyset(&breaks);
  for (int s : kBreakSignals) sys::sigaddset(&breaks, s);
  for (int s : kBreakSignals) installHandler(s, onBreak, 0, breaks);
  g_signals.armed.store(true, std::memory_order_release);
  raiseEarly({SIGINT, SIGQUIT, SIGTERM, SIGHUP});
}

// The break handlers and the stop handlers, which put back what the run
// set on the terminal: the stop's default action does the same while it
// has set nothing.
void armBreaks() {
  armBreakHandlers();
  if (g_signals.stopsArmed.load(std::memory_order_relaxed)) return;
  const sigset_t stop = stopMask();
  installHandler(SIGTSTP, onStop, SA_RESTART, stop);
  installHandler(SIGCONT, onContinue, SA_RESTART, stop);
  g_signals.stopsArmed.store(true, std::memory_order_release);
  raiseEarly({SIGTSTP, SIGCONT});
}

}  // namespace

void installSignalHandlers() {
  struct sigaction ignore, old;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sys::sigemptyset(&ignore.sa_mask);
  // A write beyond the file-size limit (ulimit -f) fails with EFBIG instead
  // of ending the process, as a write to a closed pipe fails with EPIPE.
  // None of these calls can fail: the signals are valid and may be changed.
  for (int sig : {SIGPIPE, SIGXFSZ})
    if (sigaction(sig, &ignore, &old) == 0 && old.sa_handler == SIG_IGN)
      sys::sigaddset(&g_signals.inheritedIgnored, sig);
  // A child's end that came in ignored would let the kernel reap every
  // command, and its wait status with it: the default, for the run and for
  // every command (an ignored SIGCHLD survives exec).
  struct sigaction byDefault = ignore;
  byDefault.sa_handler = SIG_DFL;
  sigaction(SIGCHLD, &byDefault, nullptr);
}

bool resumedAfterStop() { return g_signals.resumed.exchange(false); }

bool resumePending() { return g_signals.resumed.load(); }

void signalsForCommand(sigset_t& toDefault) {
  sigset_t& notIgnored = g_signals.forCommand;
  if (!g_signals.forCommandKnown) {
    armBreaks();
    sys::sigemptyset(&notIgnored);
    for (int s = 1; s < NSIG; ++s) {
      bool ignored = false;
      if (isOwnSignal(s)) {
        ignored = cameIgnored(s);
      } else if (s != SIGKILL && s != SIGSTOP) {
        // Never changed here: as it came in (SIGKILL and SIGSTOP are never
        // ignored, so they are not asked).
        struct sigaction now;
        ignored = sigaction(s, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
      }
      // The C library refuses its own signals here, and SIGKILL and SIGSTOP
      // cannot be changed: adding them does nothing.
      if (!ignored) sys::sigaddset(&notIgnored, s);
    }
    g_signals.forCommandKnown = true;
  }
  toDefault = notIgnored;
}

void setBreakRestore(const char* bytes, unsigned length) {
  g_signals.restoreLength.store(0, std::memory_order_release);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (bytes == nullptr) return;
  armBreaks();
  if (length > sizeof g_signals.restore - 1) length = sizeof g_signals.restore - 1;
  memcpy(g_signals.restore, bytes, length);
  g_signals.restoreLength.store(static_cast<int>(length), std::memory_order_release);
}

const char* breakSignalWords(int sig) {
  switch (sig) {
    case SIGINT: return "2 (INT)";
    case SIGQUIT: return "3 (QUIT)";
    case SIGTERM: return "15 (TERM)";
    case SIGHUP: return "1 (HUP)";
    default: return nullptr;
  }
}

void clearStopLine() {
  g_signals.stopSet.store(false, std::memory_order_release);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void setStopLine(std::string_view head, std::string_view tail, std::string_view end) {
  clearStopLine();
  armBreakHandlers();
  g_signals.stopPieces[0] = head;
  g_signals.stopPieces[1] = tail;
  g_signals.stopPieces[2] = end;
  g_signals.stopSet.store(true, std::memory_order_release);
}

void setStopLineLead(const char* bytes, unsigned length) {
  g_signals.leadLength.store(0, std::memory_order_release);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (length == 0 || length > sizeof g_signals.lead) return;
  memcpy(g_signals.lead, bytes, length);
  g_signals.leadLength.store(static_cast<int>(length), std::memory_order_release);
}

void setBreakTerminalModes(int fd, const struct termios* modes, const struct termios* set) {
  g_signals.modesFd.store(-1, std::memory_order_release);
  g_signals.setModesKnown.store(false, std::memory_order_release);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (modes == nullptr) return;
  armBreaks();
  g_signals.modes = *modes;
  if (set != nullptr) {
    g_signals.setModes = *set;
    g_signals.setModesKnown.store(true, std::memory_order_release);
  }
  g_signals.modesFd.store(fd, std::memory_order_release);
}

void setPendingTempFile(int dir, const char* name) {
  g_signals.tempSet.store(false, std::memory_order_release);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (name == nullptr) return;
  armBreaks();
  const size_t n = strlen(name);
  // No name of a directory entry is longer.
  if (n >= sizeof g_signals.temp) return;
  memcpy(g_signals.temp, name, n + 1);
  g_signals.tempDir = dir;
  g_signals.tempSet.store(true, std::memory_order_release);
}

BlockedSignals::BlockedSignals() {
  sigset_t handled;
  sys::sigemptyset(&handled);
  for (int s : kBreakSignals) sys::sigaddset(&handled, s);
  sys::sigaddset(&handled, SIGTSTP);
  sys::sigprocmask(SIG_BLOCK, &handled, &saved_);
}

BlockedSignals::~BlockedSignals() { sys::sigprocmask(SIG_SETMASK, &saved_, nullptr); }

void holdBreaksForCommand() {
  armBreaks();
  g_signals.commandRunning.store(true, std::memory_order_release);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

int restoreBreaks() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_signals.commandRunning.store(false, std::memory_order_release);
  return g_signals.stop.load();
}

void setStopSignal(int sig) { holdStop(sig); }

int stopSignal() { return g_signals.stop.load(); }

void endBySignal(int sig) {
  if (sig == SIGQUIT) {
    // The run ends as by a quit, without leaving a core file behind.
    const struct rlimit none = {0, 0};
    sys::setrlimit(RLIMIT_CORE, &none);
  }
  setDefault(sig);
  sigset_t only;
  sys::sigemptyset(&only);
  sys::sigaddset(&only, sig);
  sys::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  sys::raise(sig);
  sys::exitGroup(128 + sig);
}

}  // namespace quorvex::host
