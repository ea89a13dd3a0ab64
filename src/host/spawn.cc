#include "host/spawn.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/signals.h"

namespace quorvex::host {

int executeAccess(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno;
  // A start of anything but a regular file is refused, whatever its modes.
  if (!S_ISREG(st.st_mode)) return EACCES;
  return access(path.c_str(), X_OK) == 0 ? 0 : errno;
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
  if (posix_spawnattr_init(&attr) != 0) return {ENOMEM, 0};
  sigset_t toDefault, none;
  signalsForCommand(toDefault);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &toDefault);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return {rc, 0};

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return {0, status};
}

}  // namespace quorvex::host
