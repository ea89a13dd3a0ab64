#include "host/spawn.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/signals.h"
#include "host/system_calls.h"

namespace quorvex::host {

namespace {
// A wait status that says the program exited with 255.
constexpr int kUnknownEnd = 255 << 8;
}  // namespace

int executeAccess(const std::string& path) {
  struct stat st;
  if (sys::stat(path.c_str(), &st) != 0) return errno;
  // A start of anything but a regular file is refused, whatever its modes.
  if (!S_ISREG(st.st_mode)) return EACCES;
  return sys::access(path.c_str(), X_OK) == 0 ? 0 : errno;
}

bool isExecutableFile(const std::string& path) { return executeAccess(path) == 0; }

ProgramEnd spawnAndWait(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments[0].empty()) return {ENOENT, 0};
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // The command gets the signals this process handles or ignores itself at
  // their default action, and none blocked.
  posix_spawnattr_t attr;
  if (const int rc = posix_spawnattr_init(&attr)) return {rc, 0};
  sigset_t toDefault, none;
  signalsForCommand(toDefault);
  sys::sigemptyset(&none);
  // These fail only for flags or sets that are not theirs; a failure is the
  // start's failure all the same.
  int rc = posix_spawnattr_setsigdefault(&attr, &toDefault);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  if (rc == 0) rc = posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return {rc, 0};

  int status = 0;
  int waited;
  while ((waited = sys::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  // The child is ours and SIGCHLD is the default's, so the wait cannot
  // miss it; should it all the same, its end is unknown, and unknown is no
  // success.
  if (waited < 0) status = kUnknownEnd;
  return {0, status};
}

}  // namespace quorvex::host
