#include "jobs/run_command.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "host/signals.h"
#include "host/spawn.h"
#include "base/run_error.h"
#include "text/console.h"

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

void runCommand(Console& console, std::string_view command) {
  if (command.size() > kMaxCommandLength) raise(ErrorCode::IllegalFunctionCall, Cause::CommandTooLong);
  const auto arguments = interpreterArguments(command, environ);

  console.suspendForCommand();
  host::ignoreBreaks();
  const int failure = host::spawnAndWait(arguments);
  host::restoreBreaks();
  console.resumeAfterCommand();

  if (failure == ENOMEM || failure == EAGAIN) raise(ErrorCode::OutOfMemory);
  if (failure != 0) raise(ErrorCode::IllegalFunctionCall, Cause::InterpreterFailed, strerror(failure));
}

}  // namespace quorvex
