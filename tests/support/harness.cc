/*
 * Starts programs as child processes for tests, feeds them input and gathers their output and
 * status, and makes the files and directories they work on. Runs go through runProgram, which
 * builds the argument list and environment, forks, serves the three pipes from one poll loop and
 * ends in reapChild. A faked clock is passed in through environment entries, and running as
 * another user is done by putting a program in front. Helpers for files report trouble as test
 * failures, while a failed system call in starting or reaping a child throws.
 */
#include "support/harness.h"

#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace qtest {

std::string quorvexPath() { return QUORVEX_BIN; }
std::string toolPath(const std::string& name) { return std::string(QUORVEX_TOOLS_DIR) + "/" + name; }

std::string fakeTimeLibrary() {
  for (const char* pattern : {"/usr/lib/*/faketime/libfaketime.so.1",
                              "/usr/lib/faketime/libfaketime.so.1",
                              "/usr/local/lib/faketime/libfaketime.so.1"}) {
    // The path is copied out before globfree releases the match list, which is called whether or
    // not the pattern matched.
    glob_t found{};
    std::string library;
    if (glob(pattern, 0, nullptr, &found) == 0 && found.gl_pathc > 0) library = found.gl_pathv[0];
    globfree(&found);
    if (!library.empty()) return library;
  }
  return {};
}

std::string todayText() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  // tm_yday counts from 0, so 1 is added: 1 February has tm_yday 31 and gives " 32".
  return " " + std::to_string(local.tm_yday + 1);
}

// "YYYY-MM-DD HH:MM:SS" is local time in the child's time zone; with " UTC"
// behind it, that instant wherever the child is (an offset from now).
std::string fakeTimeSetting(const std::string& when) {
  const std::string utc = " UTC";
  if (when.size() <= utc.size() || when.compare(when.size() - utc.size(), utc.size(), utc) != 0)
    return "@" + when;
  tm t{};
  if (!strptime(when.c_str(), "%Y-%m-%d %H:%M:%S", &t)) return "@" + when;
  // strptime stops before the " UTC" and timegm reads the fields as UTC, so the child's time zone
  // plays no part. An instant an hour ahead gives "+3600", one an hour back "-3600"; to_string
  // writes only the minus, so the plus is added.
  const long long offset = static_cast<long long>(timegm(&t) - time(nullptr));
  return (offset < 0 ? "" : "+") + std::to_string(offset);
}

bool haveProgram(const std::string& name) {
  const char* path = getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

RunResult runProgram(const std::vector<std::string>& argv_in, const RunOptions& o) {
  std::vector<std::string> argv(o.prefix);
  argv.insert(argv.end(), argv_in.begin(), argv_in.end());

  std::vector<std::string> envs;
  if (!o.clear_env)
    for (char** e = environ; *e; ++e) envs.push_back(*e);
  std::vector<std::string> extra = o.env;
  if (!o.faketime.empty()) {
    // The library is preloaded directly, without the wrapper program. What
    // it leaves in /dev/shm for a process that does not exit normally goes
    // when the process is reaped (reapChild) or after the suite.
    extra.push_back("LD_PRELOAD=" + fakeTimeLibrary());
    extra.push_back("FAKETIME=" + fakeTimeSetting(o.faketime));
    extra.push_back("FAKETIME_NO_CACHE=1");
  }
  for (const auto& e : extra) {
    // The name keeps its '=', so PATH= does not also remove PATHEXT=. Later entries replace
    // earlier ones, which lets the faked clock's settings win over those in o.env.
    auto name = e.substr(0, e.find('=') + 1);
    std::erase_if(envs, [&](const std::string& x) { return x.rfind(name, 0) == 0; });
    envs.push_back(e);
  }

  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec keeps these ends out of programs started meanwhile by other threads; a stray
  // copy of a write end would hold back the end of file. The copies dup2 makes for 0, 1 and 2 lose
  // the flag and survive the exec.
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
    throw std::runtime_error("pipe");

  // Everything the child needs is made before the fork: tests may run this
  // from several threads, and a forked child must not allocate.
  std::vector<char*> av, ev;
  for (auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  for (auto& e : envs) ev.push_back(const_cast<char*>(e.c_str()));
  ev.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
    // An ignored signal stays ignored across exec, so the default is put back for the program
    // under test.
    signal(SIGPIPE, SIG_DFL);
    // The program is looked up on the test's own PATH, not the one in ev, so a bare name is found
    // even with clear_env.
    execvpe(av[0], av.data(), ev.data());
    _exit(127);
  }
  // The parent must drop its copies of the child's ends, or the reads below would never meet the
  // end of file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);

  RunResult r;
  size_t written = 0;
  int in_fd = in_pipe[1];
  // Without input the pipe is closed at once, so the child reads end of file.
  if (o.input.empty()) { close(in_fd); in_fd = -1; }
  bool out_open = true, err_open = true;
  auto deadline = time(nullptr) + o.timeout_seconds;
  // Input and both outputs are served together, since a child blocked on a full pipe would
  // otherwise wait for a parent that waits for it. The loop ends when both outputs are closed by
  // every process that holds them, or at the deadline.
  while (out_open || err_open) {
    pollfd fds[3];
    nfds_t n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    // The wait is cut to a second so that the deadline is checked even when the child is silent.
    int rc = poll(fds, n, 1000);
    if (time(nullptr) > deadline) { kill(pid, SIGKILL); break; }
    if (rc <= 0) continue;
    for (nfds_t i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = ::write(in_fd, o.input.data() + written, o.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == o.input.size()) { close(in_fd); in_fd = -1; }
        continue;
      }
      char buf[65536];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got <= 0) {
        if (fds[i].fd == out_pipe[0]) out_open = false; else err_open = false;
      } else {
        (fds[i].fd == out_pipe[0] ? r.out : r.err).append(buf, static_cast<size_t>(got));
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);
  const int st = reapChild(pid);
  // A child killed at the deadline by SIGKILL (9) gives 137.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  // Under the sanitizer build a report from the program under test fails
  // the test, whatever it checks of the output.
  for (const char* mark : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
    if (r.err.find(mark) != std::string::npos)
      ADD_FAILURE() << argv[0] << " reported a sanitizer error:\n" << r.err;
  return r;
}

int reapChild(pid_t pid) {
  siginfo_t ended;
  while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0)
    if (errno != EINTR) throw std::runtime_error("waitid");
  const std::string id = std::to_string(pid);
  unlink(("/dev/shm/faketime_shm_" + id).c_str());
  unlink(("/dev/shm/sem.faketime_sem_" + id).c_str());
  int st = 0;
  while (waitpid(pid, &st, 0) < 0)
    if (errno != EINTR) throw std::runtime_error("waitpid");
  return st;
}

RunResult runQuorvex(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv{quorvexPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, options);
}

std::string tempRoot() {
  const char* dir = getenv("TMPDIR");
  return dir != nullptr && dir[0] == '/' ? dir : "/tmp";
}

std::vector<std::string> asNobody() {
  return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

std::string whyNotAsNobody() {
  // The check starts a process, so its answer is worked out once and kept for the whole test
  // program.
  static const std::string why = [] () -> std::string {
    if (geteuid() != 0) return "needs root to run programs as another user";
    if (!haveProgram("setpriv")) return "setpriv is not installed";
    // The tests run the built programs as nobody, in directories made here.
    std::vector<std::string> check = asNobody();
    check.insert(check.end(), {"sh", "-c", "test -x \"$1\" && test -x \"$2\" && test -x \"$3\"",
                               "sh", quorvexPath(), toolPath("linefile"), tempRoot()});
    if (runProgram(check).status != 0)
      return "nobody cannot reach " + quorvexPath() + " or " + tempRoot();
    return {};
  }();
  return why;
}

TempDir::TempDir() {
  std::string tmpl = tempRoot() + "/quorvex-test-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp in " + tempRoot());
  path_ = tmpl;
  // mkdtemp makes the directory with mode 0700, which would shut out programs run as nobody.
  chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The inner block closes the stream before the mode is set.
void writeFile(const std::string& path, const std::string& bytes, mode_t mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) ADD_FAILURE() << "cannot write " << path;
  }
  if (chmod(path.c_str(), mode) != 0) ADD_FAILURE() << "cannot set the mode of " << path;
}

void makeDir(const std::string& path, mode_t mode) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  if (!parent.empty() && !std::filesystem::exists(parent)) makeDir(parent, mode);
  // The umask can only take bits from mkdir's mode, so chmod sets the exact one. A path that
  // already exists counts as a failure; only existing parents are accepted.
  if (mkdir(path.c_str(), 0700) != 0 || chmod(path.c_str(), mode) != 0)
    ADD_FAILURE() << "cannot make the directory " << path;
}

std::string jobText(const std::string& interval, const std::string& command,
                    const std::string& last_day) {
  return interval + "\r\n" + command + "\r\n" + last_day + "\r\n";
}

std::string lfJobText(const std::string& interval, const std::string& command,
                      const std::string& last_day) {
  return interval + "\n" + command + "\n" + last_day + "\n";
}

}  // namespace qtest
