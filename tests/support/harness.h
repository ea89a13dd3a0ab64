// Test harness: runs the built executable (or any program) in a temporary
// directory and captures what it writes, byte for byte.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qtest {

struct RunResult {
  std::string out;   // standard output, bytes as written
  std::string err;   // standard error
  int status = -1;   // exit status, or 128 + signal number
};

struct RunOptions {
  std::string cwd;                     // empty: the current directory
  std::vector<std::string> env;        // extra NAME=VALUE entries
  bool clear_env = false;              // start from an empty environment
  std::string input;                   // standard input bytes
  std::string faketime;                // e.g. "2026-06-15 12:00:00": the clock starts there
  std::vector<std::string> prefix;     // programs put in front (setpriv ..., unshare ...)
  int timeout_seconds = 60;
};

// Path of the built quorvex executable and of the folder holding the tools.
std::string quorvexPath();
std::string toolPath(const std::string& name);

RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options = {});
RunResult runQuorvex(const std::vector<std::string>& args, const RunOptions& options = {});

// The preloadable date-faking library, or "" when it is not installed.
std::string fakeTimeLibrary();

// Waits for the child `pid` to end and reaps it: its wait status. Before
// the reaping, while the ended child still holds its pid, the files the
// date-faking library made for it in /dev/shm are removed: the library
// removes them only when a process exits normally, and the utility ends with
// _exit and many tests end it by a signal. (What the child's own children
// leave is tests/faketime-sweep's, after the suite.)
int reapChild(pid_t pid);

// Today's day number as the utility writes it, from the C library's own
// count of the days of the year.
std::string todayText();

// True when a program of that name is on PATH.
bool haveProgram(const std::string& name);

// Empty when the tests can run programs as another user, nobody (65534), that
// can reach the built programs and the temporary directories; otherwise why
// they cannot. asNobody() is the prefix that does it.
std::string whyNotAsNobody();
std::vector<std::string> asNobody();

// The directory temporary directories are made in: $TMPDIR, or /tmp.
std::string tempRoot();

// A fresh directory (mode 0755) under tempRoot(), removed with everything in
// it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Files and directories a test makes get the mode given, whatever the umask;
// makeDir makes the missing directories above too.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0644);
void makeDir(const std::string& path, mode_t mode = 0755);

// A job file's three lines with CR LF line ends, and with LF alone.
std::string jobText(const std::string& interval, const std::string& command,
                    const std::string& last_day);
std::string lfJobText(const std::string& interval, const std::string& command,
                      const std::string& last_day);

}  // namespace qtest
