// A systemd service manager booted as a container on this machine, for the
// tests of the shipped units under a real manager. Inside a mount namespace
// of its own (unshare -m, private propagation) it gets a tmpfs on /run and an
// overlay whose lower layer is / and whose upper and work layers are on a
// tmpfs, and systemd-nspawn boots that tree (no registration, no network, no
// link to the machine's journal) to a small target. Its processes run in
// control groups made for it below the test's own, so that the end can see
// that they are all gone and remove the groups. Commands run inside through
// nsenter into every namespace of the container's first process; its files
// are reached through that process's root.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/harness.h"

namespace qtest {

class SystemdContainer {
 public:
  // Read-only bind mounts, each a path of this machine and where it shows
  // in the container.
  using Binds = std::vector<std::pair<std::string, std::string>>;

  // Boots the container to `target`; whyNot() says why when it cannot.
  SystemdContainer(const Binds& binds, const std::string& target);
  ~SystemdContainer();
  SystemdContainer(const SystemdContainer&) = delete;
  SystemdContainer& operator=(const SystemdContainer&) = delete;

  // Empty once the manager is up; otherwise why it is not.
  const std::string& whyNot() const { return why_not_; }

  // Runs a command inside, with an environment of PATH alone.
  RunResult run(const std::vector<std::string>& argv, int timeout_seconds = 60) const;

  // The path of a file of the container as this machine reaches it.
  std::string file(const std::string& path) const;

  // "PID NAME" of every process in the container's control groups.
  std::vector<std::string> processes() const;

  // Powers the container off and removes its control groups: empty when
  // nothing was left, otherwise what was (a process, a group, a container
  // that did not end).
  std::string stop();

 private:
  std::string makeCgroups();
  std::string boot(const Binds& binds, const std::string& target);
  std::string waitForManager();
  std::string leftOver();
  std::string console() const;

  TempDir dir_;
  std::vector<std::string> cgroups_;  // the groups made, one a hierarchy
  pid_t nspawn_ = -1;                 // systemd-nspawn, in the new namespace
  pid_t init_ = -1;                   // the container's first process
  std::string why_not_;
};

// Empty when this machine can try to boot such a container; otherwise why not.
std::string whyNoSystemdContainer();

}  // namespace qtest
