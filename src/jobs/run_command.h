// Running a command: the interpreter and its arguments for a job's command
// line, and the start-and-wait that hands the terminal over to it.
#pragma once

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

// Runs the command and waits for it. Raises RunError 5 (too long, or the
// interpreter could not be started) or 7 (no memory or processes for it).
void runCommand(Console& console, std::string_view command);

}  // namespace quorvex
