// Spawning: start a program with the terminal and default signal handling,
// and wait until it has ended.
#pragma once

#include <string>
#include <vector>

namespace quorvex::host {

// Starts arguments[0] (a path, not searched on PATH) with the process's
// environment and waits for it. Returns 0 once it has run and ended, or the
// errno of a start that failed. Its exit status is not looked at.
int spawnAndWait(const std::vector<std::string>& arguments);

}  // namespace quorvex::host
