/*
 * Starts child processes by fork and exec, holds them at a shared pipe when asked, and reports how
 * they end. A gated child blocks in a read that returns only once every copy of the pipe's write
 * end is closed, so open() releases all waiting children together. The caller passes the returned
 * process id to waitProgram to reap the child; killProgram sends a signal and does not wait.
 */
#include "support/child_process.h"

#include "support/harness.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace qtest {

StartGate::StartGate() {
  if (pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
}

StartGate::~StartGate() {
  open();
  close(fds_[0]);
}

void StartGate::open() {
  if (fds_[1] >= 0) close(fds_[1]);
  // -1 marks the end as closed, so that a second open(), such as the destructor's, does nothing.
  fds_[1] = -1;
}

pid_t startProgram(const std::vector<std::string>& argv, const StartOptions& o) {
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.push_back(*e);
  for (const auto& e : o.env) {
    // The name keeps its '=', so that A=1 replaces an inherited A=0 but leaves AB=2 alone.
    auto name = e.substr(0, e.find('=') + 1);
    std::erase_if(envs, [&](const std::string& x) { return x.rfind(name, 0) == 0; });
    envs.push_back(e);
  }
  // Everything the child needs is made before the fork: a forked child of a
  // threaded test must not allocate.
  std::vector<char*> av, ev;
  for (const auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  for (auto& e : envs) ev.push_back(e.data());
  ev.push_back(nullptr);
  const std::string out = o.out_path.empty() ? "/dev/null" : o.out_path;
  const std::string err = o.err_path.empty() ? "/dev/null" : o.err_path;
  const int gate_read = o.gate ? o.gate->readEnd() : -1;
  const int gate_write = o.gate ? o.gate->writeEnd() : -1;

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    int null_fd = ::open("/dev/null", O_RDWR);
    int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit skips the exit handlers and buffered output copied from the parent; 126 tells a failed
    // setup from 127, a failed exec.
    if (null_fd < 0 || out_fd < 0 || err_fd < 0) _exit(126);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
    signal(SIGPIPE, SIG_DFL);
    if (gate_read >= 0) {
      // Our copy of the write end would keep the gate shut for ever.
      if (gate_write >= 0) close(gate_write);
      char c;
      while (read(gate_read, &c, 1) < 0 && errno == EINTR) {
      }
    }
    execvpe(av[0], av.data(), ev.data());
    _exit(127);
  }
  return pid;
}

int waitProgram(pid_t pid) {
  const int st = reapChild(pid);
  // SIGKILL, signal 9, thus gives 137.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

void killProgram(pid_t pid, int signal) { kill(pid, signal); }

bool waitForProcessesIn(const std::string& dir, int timeout_ms) {
  namespace fs = std::filesystem;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    bool busy = false;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      std::error_code gone;  // the process may end while we look
      // A failed read gives an empty path, as for entries that are no process. The comparison is
      // textual, so `dir` must be absolute with its links resolved, as the kernel reports it.
      if (fs::read_symlink(entry.path() / "cwd", gone) == dir) {
        busy = true;
        break;
      }
    }
    if (!busy) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

std::vector<std::string> fakeTimeEnv(const std::string& date) {
  const std::string library = fakeTimeLibrary();
  if (library.empty()) return {};
  return {"LD_PRELOAD=" + library, "FAKETIME=@" + date};
}

}  // namespace qtest
