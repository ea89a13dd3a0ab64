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

// 0 when the file at the path is a regular file that this process may
// execute; else the errno a start of it would meet.
int executeAccess(const std::string& path);
bool isExecutableFile(const std::string& path);  // executeAccess(path) == 0

}  // namespace quorvex::host
