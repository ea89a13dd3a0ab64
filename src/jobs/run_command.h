// Running a command: the interpreter and its arguments for a job's command
// line, and the start-and-wait that hands the terminal over to it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class Console;

// The longest command line the interpreter is started with.
constexpr size_t kMaxCommandLength = 124;

// The interpreter named by the first environment entry beginning exactly
// with "COMSPEC=", else /bin/sh; "-c" and the command for a non-empty
// command, the interpreter alone for an empty one.
std::vector<std::string> interpreterArguments(std::string_view command,
                                              const char* const* environment);

// The interpreter program for a name: with a slash, the name as it stands;
// without one, the first executable file of that name in an absolute
// element of `path` (the PATH value; unset, the C library's default), empty
// and relative elements skipped since they would search the current
// directory. Nothing when there is none.
std::optional<std::string> findInterpreter(std::string_view name, const char* path,
                                           const std::function<bool(const std::string&)>& isExecutable);

// How a job's command ended.
struct CommandEnd {
  // Killed by SIGINT, SIGQUIT, SIGTERM or SIGHUP: the job is not done and
  // is not recorded.
  bool interrupted = false;
  // A non-zero exit status or death by another signal: the job is recorded
  // and the run ends with status 1.
  bool failed = false;
  // How the interpreter ended when it failed: its exit status, or the
  // signal that killed it (0 when it exited).
  int exitStatus = 0;
  int killedBy = 0;
  // The signal that ends the run once the job is dealt with: the one held
  // while the command ran, else the one that killed it; 0 for none.
  int stopSignal = 0;
};

// From the command's wait status and the signal held while it ran.
CommandEnd commandEnd(int waitStatus, int held);

// The words of the line that names a failed command and its job file:
// "The command of BACKUP.JOB ended with status 3." or "The command of
// BACKUP.JOB ended by signal 9 (KILL)."; empty for a command that did not
// fail.
std::string failureWords(const CommandEnd& end, std::string_view name);

// Runs the command and waits for it. Raises RunError 5 (too long, or the
// interpreter could not be found or started) or 7 (no memory or processes
// for it).
CommandEnd runCommand(Console& console, std::string_view command);

// Whether runCommand would start the command, without starting anything:
// raises 5 as it would for a command too long or an interpreter that does
// not exist or cannot be started.
void testCommand(std::string_view command);

}  // namespace quorvex
