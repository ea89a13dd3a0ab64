/*
 * Boots a systemd container in stages and takes it down again. The control groups are made first,
 * then systemd-nspawn is started but held at a gate until its pid is in each group, and then the
 * manager is polled until it reports that startup is over. Each stage returns an empty string or a
 * reason, and a reason stops the later stages. The pids and the group list are the shared state:
 * stop() uses them to end systemd-nspawn, kill whatever is still in the groups and remove them,
 * then resets them.
 */
#include "support/systemd_container.h"

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace qtest {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Run by unshare in the new mount namespace: the layers, then the container.
// $1 is the directory for the layers; the rest are systemd-nspawn's.
constexpr const char* kBootScript =
    "set -e\n"
    "layers=$1; shift\n"
    "mount -t tmpfs -o mode=0755 tmpfs /run\n"
    "mount -t tmpfs -o mode=0700 tmpfs \"$layers\"\n"
    "mkdir \"$layers/upper\" \"$layers/work\" \"$layers/root\"\n"
    "mount -t overlay overlay -o \"lowerdir=/,upperdir=$layers/upper,workdir=$layers/work\" \"$layers/root\"\n"
    "exec systemd-nspawn --directory=\"$layers/root\" \"$@\"\n";

// Neighbouring separators give an empty part between them, but a trailing one gives none: "a  b "
// split at blanks is "a", "", "b". Empty text gives no parts.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// Where this process's groups are, one directory a hierarchy that systemd
// uses: the unified one ("0::PATH") and the named one of a hybrid machine
// ("N:name=systemd:PATH").
std::vector<std::string> ownCgroupDirs() {
  std::vector<std::string> dirs;
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    // A mountinfo line has a varying number of optional fields before " - ", so each side is
    // counted from its own start: fields[3] is the mount's root within the file system, fields[4]
    // the mount point, tail[0] the type and tail[2] the super options.
    const auto dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    const auto fields = split(line.substr(0, dash), ' ');
    const auto tail = split(line.substr(dash + 3), ' ');
    if (fields.size() < 5 || tail.size() < 3) continue;
    std::string hierarchy;
    if (tail[0] == "cgroup2") hierarchy = "0::";
    else if (tail[0] == "cgroup" && ("," + tail[2] + ",").find(",name=systemd,") != std::string::npos)
      hierarchy = ":name=systemd:";
    else continue;
    std::ifstream groups("/proc/self/cgroup");
    for (std::string group; std::getline(groups, group);) {
      // The unified entry must start the line, since "0::" further in could belong to a path. The
      // named entry follows a hierarchy number, so it is found past the start.
      const auto at = group.find(hierarchy);
      if (at == std::string::npos || (hierarchy == "0::" && at != 0)) continue;
      std::string path = group.substr(at + hierarchy.size());
      const std::string& root = fields[3];
      // A mount may show only a subtree, whose root is then taken off the path: root "/a", mount
      // point "/m" and path "/a/b" give "/m/b".
      if (root != "/" && path.rfind(root, 0) != 0) continue;
      if (root != "/") path = path.substr(root.size());
      dirs.push_back(fields[4] + (path == "/" ? "" : path));
    }
  }
  return dirs;
}

// Every group at and below `dir`, the deepest first.
std::vector<std::string> groupsBelow(const std::string& dir) {
  std::vector<std::string> groups{dir};
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_directory(ec)) groups.push_back(it->path().string());
  // A group's path is longer than its parent's, so sorting by length puts children first. rmdir
  // needs that order, as a group with child groups cannot be removed.
  std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return groups;
}

std::string commOf(pid_t pid) {
  std::string comm = readFile("/proc/" + std::to_string(pid) + "/comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

// The child of `parent` whose program is the manager, or -1.
pid_t managerChild(pid_t parent) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = readFile(entry.path().string() + "/stat");
    // The program name stands in parentheses and may itself hold blanks or ")", so the last ")"
    // ends it. From "42 (a) b) S 7 1" the rest is "S 7 1", and fields[1] is the parent, 7.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    const auto fields = split(stat.substr(close + 2), ' ');
    if (fields.size() < 2 || std::stoi(fields[1]) != parent) continue;
    const pid_t pid = std::stoi(name);
    // A freshly forked child still bears its parent's name until it executes the manager, so a
    // caller that polls gets -1 until then.
    if (commOf(pid) == "systemd") return pid;
  }
  return -1;
}

// Reaps `pid` if it has ended by `deadline`: true then.
bool reapBy(pid_t pid, Clock::time_point deadline) {
  // Asks at least once, so a deadline of now serves as a poll. ECHILD counts as ended, because
  // there is no such child left to wait for.
  for (;;) {
    int status = 0;
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid || (got < 0 && errno == ECHILD)) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::string whyNoSystemdContainer() {
  if (getuid() != 0) return "needs root to boot a container";
  for (const char* program : {"systemd-nspawn", "nsenter", "unshare"})
    if (!haveProgram(program)) return std::string(program) + " is not installed (systemd-container, util-linux)";
  if (access("/usr/lib/systemd/systemd", X_OK) != 0 && access("/lib/systemd/systemd", X_OK) != 0)
    return "systemd is not installed";
  return "";
}

SystemdContainer::SystemdContainer(const Binds& binds, const std::string& target) {
  why_not_ = makeCgroups();
  if (why_not_.empty()) why_not_ = boot(binds, target);
  if (why_not_.empty()) why_not_ = waitForManager();
}

SystemdContainer::~SystemdContainer() {
  // After an explicit stop() both are reset and nothing happens here. A boot that failed early may
  // still have groups to remove.
  if (nspawn_ > 0 || !cgroups_.empty()) stop();
}

std::string SystemdContainer::makeCgroups() {
  static std::atomic<int> made{0};
  // The pid tells test processes apart, the counter the containers of one process.
  const std::string name = "quorvex-test-" + std::to_string(getpid()) + "-" + std::to_string(made++);
  const auto dirs = ownCgroupDirs();
  if (dirs.empty()) return "no control group file system of systemd's is mounted";
  for (const auto& dir : dirs) {
    const std::string group = dir + "/" + name;
    if (mkdir(group.c_str(), 0755) != 0) return "cannot make the control group " + group + ": " + strerror(errno);
    // Recorded as soon as it is made, so that stop() removes it even if the next hierarchy's mkdir
    // fails.
    cgroups_.push_back(group);
  }
  return "";
}

// Starts systemd-nspawn held at the gate, puts it into the groups made for
// it, and lets it go.
std::string SystemdContainer::boot(const Binds& binds, const std::string& target) {
  makeDir(dir_.file("layers"), 0700);
  // The "sh" after the script becomes its $0, which makes the layers directory $1. After the
  // shift, "$@" holds the options from --boot on.
  std::vector<std::string> argv{"unshare", "-m", "--propagation", "private", "sh", "-c", kBootScript,
                                "sh", dir_.file("layers"), "--boot", "--register=no", "--keep-unit",
                                "--private-network", "--link-journal=no"};
  for (const auto& [from, to] : binds) argv.push_back("--bind-ro=" + from + ":" + to);
  // Must come last: systemd-nspawn hands what follows its options to the manager as arguments.
  argv.push_back("systemd.unit=" + target);
  StartGate gate;
  // unshare and sh each replace themselves by exec without forking, so this pid ends up being
  // systemd-nspawn's own.
  nspawn_ = startProgram(argv, {.out_path = dir_.file("console.out"), .err_path = dir_.file("console.err"),
                                .gate = &gate});
  for (const auto& group : cgroups_) {
    std::ofstream procs(group + "/cgroup.procs");
    // endl flushes, so a refusal by the kernel shows in the stream's state at the check below.
    // Children inherit the group, which is why the move precedes the gate's opening.
    procs << nspawn_ << std::endl;
    if (!procs) {
      // Still held at the gate: it must not boot outside the groups.
      kill(nspawn_, SIGKILL);
      reapBy(nspawn_, Clock::now() + std::chrono::seconds(10));
      nspawn_ = -1;
      return "cannot move a process into the control group " + group;
    }
  }
  gate.open();
  return "";
}

// Waits until the container's manager has finished starting up.
std::string SystemdContainer::waitForManager() {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  std::string state;
  while (Clock::now() < deadline) {
    if (reapBy(nspawn_, Clock::now())) {
      nspawn_ = -1;
      return "systemd-nspawn ended before the manager was up:\n" + console();
    }
    // Looked up once; the pid found is kept for run() and file().
    if (init_ < 0) init_ = managerChild(nspawn_);
    if (init_ > 0) {
      state = run({"systemctl", "is-system-running"}, 10).out;
      // "degraded" also means startup is over, only with some unit failed. The text is compared
      // because systemctl exits nonzero for that state.
      if (state == "running\n" || state == "degraded\n") return "";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "the manager was not up after 30 s (" + state + "):\n" + console();
}

RunResult SystemdContainer::run(const std::vector<std::string>& argv, int timeout_seconds) const {
  std::vector<std::string> command{"nsenter", "--target", std::to_string(init_), "--all"};
  command.insert(command.end(), argv.begin(), argv.end());
  return runProgram(command, {.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, .clear_env = true,
                              .timeout_seconds = timeout_seconds});
}

std::string SystemdContainer::file(const std::string& path) const {
  // `path` must be absolute, as it is appended directly: "/etc/x" with first process 812 gives
  // "/proc/812/root/etc/x".
  return "/proc/" + std::to_string(init_) + "/root" + path;
}

std::vector<std::string> SystemdContainer::processes() const {
  // On a hybrid machine a process shows up in both hierarchies; the set lists it once.
  std::set<pid_t> pids;
  for (const auto& top : cgroups_)
    for (const auto& group : groupsBelow(top)) {
      std::ifstream procs(group + "/cgroup.procs");
      for (pid_t pid; procs >> pid;) pids.insert(pid);
    }
  std::vector<std::string> named;
  for (const pid_t pid : pids) named.push_back(std::to_string(pid) + " " + commOf(pid));
  return named;
}

std::string SystemdContainer::stop() {
  std::string left;
  if (nspawn_ > 0) {
    // systemd-nspawn asks the manager to power off, and ends with it.
    kill(nspawn_, SIGTERM);
    if (!reapBy(nspawn_, Clock::now() + std::chrono::seconds(30))) {
      left += "the container had not ended 30 s after systemd-nspawn was asked to stop it\n";
      kill(nspawn_, SIGKILL);
      reapBy(nspawn_, Clock::now() + std::chrono::seconds(10));
    }
    nspawn_ = -1;
  }
  left += leftOver();
  cgroups_.clear();
  return left;
}

// Names and kills what is still in the groups, then removes them.
std::string SystemdContainer::leftOver() {
  std::string left;
  for (const auto& process : processes()) {
    left += "process " + process + " was left\n";
    // stoi stops at the blank: "812 sleep" gives 812.
    kill(std::stoi(process), SIGKILL);
  }
  // One deadline shared by all the groups, not 5 s for each.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  for (const auto& top : cgroups_)
    for (const auto& group : groupsBelow(top)) {
      // A group is busy for a moment after its last process has ended.
      while (rmdir(group.c_str()) != 0 && errno == EBUSY && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (fs::exists(group)) left += "the control group " + group + " was left\n";
    }
  return left;
}

std::string SystemdContainer::console() const {
  const std::string text = readFile(dir_.file("console.out")) + readFile(dir_.file("console.err"));
  // Keeps the end, where the error output stands: 5000 bytes become "..." and the last 4000.
  return text.size() > 4000 ? "..." + text.substr(text.size() - 4000) : text;
}

}  // namespace qtest
