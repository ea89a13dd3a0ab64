#include "jobs/run_command.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/error_words.h"
#include "host/signals.h"
#include "host/spawn.h"
#include "host/system_calls.h"
#include "base/run_error.h"
#include "console/console.h"
#include "files/line_file.h"

namespace quorvex {

std::vector<std::string> interpreterArguments(std::string_view command,
                                              const char* const* environment) {
  std::string interpreter = "/bin/sh";
  constexpr std::string_view kKey = "COMSPEC=";
  for (const char* const* e = environment; e && *e; ++e) {
    std::string_view entry(*e);
    if (entry.substr(0, kKey.size()) == kKey) {
      interpreter = std::string(entry.substr(kKey.size()));
      break;
    }
  }
  if (command.empty()) return {interpreter};
  return {interpreter, "-c", std::string(command)};
}

std::optional<std::string> findInterpreter(std::string_view name, const char* path,
                                           const std::function<bool(const std::string&)>& isExecutable) {
  // A name with a slash is returned without asking isExecutable; if it cannot be started, that
  // shows only at the spawn or in executeAccess.
  if (name.find('/') != std::string_view::npos) return std::string(name);
  // Where the C library looks when PATH is not set.
  std::string_view rest = path != nullptr ? path : "/bin:/usr/bin";
  while (true) {
    const std::size_t colon = rest.find(':');
    // With no colon left, substr takes the whole rest, so the last element is tried before the
    // loop gives up. For "sh" and "/usr/bin::bin:/bin" this tries /usr/bin/sh, skips the empty
    // element and "bin", then tries /bin/sh.
    const std::string_view element = rest.substr(0, colon);
    // An empty or relative element would bring the current directory back.
    if (!element.empty() && element[0] == '/') {
      std::string candidate(element);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      if (isExecutable(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

CommandEnd commandEnd(int waitStatus, int held) {
  CommandEnd end;
  end.stopSignal = held;
  if (WIFSIGNALED(waitStatus)) {
    const int sig = WTERMSIG(waitStatus);
    if (sig == SIGINT || sig == SIGQUIT || sig == SIGTERM || sig == SIGHUP) {
      end.interrupted = true;
      if (end.stopSignal == 0) end.stopSignal = sig;
    } else {
      end.failed = true;
      end.killedBy = sig;
    }
  } else if (!WIFEXITED(waitStatus) || WEXITSTATUS(waitStatus) != 0) {
    end.failed = true;
    end.exitStatus = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 255;
  }
  return end;
}

std::string failureWords(const CommandEnd& end, std::string_view name) {
  if (!end.failed) return {};
  std::string words = "The command of ";
  words.append(name);
  if (end.killedBy == 0) return words + " ended with status " + std::to_string(end.exitStatus) + ".";
  words += " ended by signal " + std::to_string(end.killedBy);
  // The C library's abbreviation, as kill -l names it.
  if (const char* abbreviation = sigabbrev_np(end.killedBy)) words += std::string(" (") + abbreviation + ")";
  return words + ".";
}

namespace {

void refuseTooLong(std::string_view command) {
  if (command.size() > kMaxCommandLength)
    raise(ErrorCode::IllegalFunctionCall, Cause::CommandTooLong, std::to_string(command.size()));
}

// The interpreter program a command is started with, by the PATH rule; 5
// when there is none.
std::string interpreterProgram(std::string_view command) {
  const std::string name = interpreterArguments(command, environ).front();
  const auto interpreter = findInterpreter(name, host::sys::getenv("PATH"), host::isExecutableFile);
  if (!interpreter) raise(ErrorCode::IllegalFunctionCall, Cause::InterpreterFailed, name + ": not found on PATH");
  return *interpreter;
}

// 5 for an interpreter that could not be started; the detail names it and why.
[[noreturn]] void raiseInterpreterFailed(const std::string& interpreter, int failure) {
  raise(ErrorCode::IllegalFunctionCall, Cause::InterpreterFailed, interpreter + ": " + host::errorWords(failure));
}

}  // namespace

void testCommand(std::string_view command) {
  refuseTooLong(command);
  const std::string interpreter = interpreterProgram(command);
  if (const int failure = host::executeAccess(interpreter)) raiseInterpreterFailed(interpreter, failure);
}

CommandEnd runCommand(Console& console, std::string_view command) {
  refuseTooLong(command);
  auto arguments = interpreterArguments(command, environ);
  arguments[0] = interpreterProgram(command);

  console.suspendForCommand();
  host::holdBreaksForCommand();
  const host::ProgramEnd ended = host::spawnAndWait(arguments);
  commandRan();
  const int held = host::restoreBreaks();
  console.resumeAfterCommand();

  const int failure = ended.startError;
  if (failure == ENOMEM || failure == EAGAIN) raise(ErrorCode::OutOfMemory);
  if (failure != 0) raiseInterpreterFailed(arguments[0], failure);
  return commandEnd(ended.status, held);
}

}  // namespace quorvex
