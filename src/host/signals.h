// Signals: what the process does on SIGPIPE and SIGXFSZ, on a break
// (Ctrl-C, Ctrl-\, SIGTERM, SIGHUP) and while a job's command has the
// terminal.
#pragma once

#include <signal.h>

#include <string_view>

struct termios;

namespace quorvex::host {

// SIGPIPE ignored (a failed write to standard output is ignored), and
// SIGXFSZ (a write beyond the file-size limit fails with EFBIG). Break
// signals end the run cleanly: the pending temporary file is removed, the
// terminal restore bytes and the stop line are written, and the signal is
// raised again with its default action so the parent sees how the process
// ended. A break
// signal that came in ignored stays ignored. The break handlers are put in
// place when the first thing they guard is registered below (the stop line
// among them) or a command is about to run, the stop handlers when restore
// bytes, changed terminal modes or a temporary file are registered or a
// command is about to run; before that a signal's default action does the
// same, since there is nothing to say, remove or put back.
void installSignalHandlers();

// The signals a job's command gets at their default action: every one that
// did not come in ignored (those stay ignored). The others are at their
// default already or handled here, so the command gets what this process
// inherited and nothing of its own; naming them all spares the start of
// each command from asking for every disposition. Read once, at the first
// command.
void signalsForCommand(sigset_t& toDefault);

// A stop (Ctrl-Z) writes the break restore bytes and puts back changed
// terminal modes before the process stops. True once after the process went
// on again from such a stop, so the screen can be drawn anew.
bool resumedAfterStop();
// Whether resumedAfterStop would give true, without taking it.
bool resumePending();

// Bytes written to standard output if a break ends the run (nullptr or empty
// for none). Copied; at most 255 bytes.
void setBreakRestore(const char* bytes, unsigned length);

// Terminal modes that a break or a stop must put back while they are
// changed (a key or a cursor report being read, a terminal read as a job
// file), and the modes this process set (`set`), which it sets again when
// it goes on in the foreground after a stop (Ctrl-Z, then fg); nullptr
// once they are back. Copied.
void setBreakTerminalModes(int fd, const struct termios* modes, const struct termios* set = nullptr);

// The line a break writes to standard output when it ends the run, after
// the restore bytes: the lead (setStopLineLead), `head`, the signal's
// number and name ("15 (TERM)"), then `tail` and `end`. The bytes are not
// copied (a run makes the line ready again at every job file): they must
// stay as they are until the next setStopLine or clearStopLine.
void setStopLine(std::string_view head, std::string_view tail, std::string_view end);
void clearStopLine();

// The bytes that bring what standard output shows to the start of a line
// of its own, for the stop line: a line end after a line not ended (a
// command's output without its end), the cursor moved to where the screen's
// next line goes; none when the output stands at the start of a line.
// Copied; at most 31 bytes.
void setStopLineLead(const char* bytes, unsigned length);

// The number and name of a break signal as the stop line gives them: "2
// (INT)", "3 (QUIT)", "15 (TERM)", "1 (HUP)"; nullptr for any other.
const char* breakSignalWords(int sig);

// A temporary file that a break must remove: its name in the directory open
// on `dir`, which stays open while it is set (nullptr for none). Copied; a
// name is at most 255 bytes, whatever the length of the directory's path.
void setPendingTempFile(int dir, const char* name);

// While a job's command runs the process itself takes no action on Ctrl-C
// and Ctrl-\ so they reach the command alone (through the terminal), and
// holds a termination or hang-up sent to it until the command has ended, as
// a shell does for its foreground command. The handlers stay in place: they
// consult this state, so no disposition changes per command. Afterwards a
// break ends the run again; restoreBreaks gives the first signal held (0 for
// none).
void holdBreaksForCommand();
int restoreBreaks();

// The signal that ends the run at its end: the first one held while a
// command ran, or one set for a command it interrupted (the first stays).
// 0 for none.
void setStopSignal(int sig);
int stopSignal();

// Ends the process by the signal: its default action restored and the
// signal raised again, so a caller sees a death by it (for SIGQUIT with the
// core-file limit set to 0 first).
[[noreturn]] void endBySignal(int sig);

// Holds back the signals this process handles (the break signals and the
// stop) while it lives, across steps that must not be cut in two: a signal
// that comes meanwhile is taken when it goes.
class BlockedSignals {
 public:
  BlockedSignals();
  ~BlockedSignals();
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace quorvex::host
