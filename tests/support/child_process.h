// Child processes started without waiting: for tests that kill a run at a
// moment of their choosing or start several runs at the same instant.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qtest {

// Holds every child started through it just before its program begins,
// until open() lets them all go at once.
class StartGate {
 public:
  StartGate();
  ~StartGate();
  StartGate(const StartGate&) = delete;
  StartGate& operator=(const StartGate&) = delete;
  void open();
  int readEnd() const { return fds_[0]; }
  int writeEnd() const { return fds_[1]; }

 private:
  int fds_[2];
};

struct StartOptions {
  std::string cwd;               // empty: the current directory
  std::vector<std::string> env;  // NAME=VALUE entries over the inherited environment
  std::string out_path;          // standard output goes here; empty: /dev/null
  std::string err_path;          // standard error goes here; empty: /dev/null
  const StartGate* gate = nullptr;
};

// Starts the program (looked up on PATH) and returns its process id at once.
// Standard input is /dev/null.
pid_t startProgram(const std::vector<std::string>& argv, const StartOptions& options = {});

// Waits for the child: its exit status, or 128 + the signal that ended it.
int waitProgram(pid_t pid);

void killProgram(pid_t pid, int signal);

// Waits until no process has `dir` as its current directory, such as the
// command a killed run had started; false when some are left after
// `timeout_ms`.
bool waitForProcessesIn(const std::string& dir, int timeout_ms = 5000);

// The environment entries that make a program see `date` ("2026-06-15
// 12:00:00") through the preloaded date library itself, with no wrapper
// process in between, so that a signal sent to the child reaches the program.
// Empty when the library is not installed.
std::vector<std::string> fakeTimeEnv(const std::string& date);

}  // namespace qtest
