// Spawning: start a program with the terminal and default signal handling,
// and wait until it has ended.
#pragma once

#include <string>
#include <vector>

namespace quorvex::host {

// How a started program ended: the errno of a start that failed, else 0
// and its wait status.
struct ProgramEnd {
  int startError = 0;
  int status = 0;
};

// Starts arguments[0] (a path, not searched on PATH) with the process's
// environment and waits for it, through signals that interrupt the wait.
ProgramEnd spawnAndWait(const std::vector<std::string>& arguments);

// A regular file that this process may execute.
bool isExecutableFile(const std::string& path);

}  // namespace quorvex::host
