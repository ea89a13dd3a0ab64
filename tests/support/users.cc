#include "support/users.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/harness.h"

namespace qtest {

namespace {

// With the pause below, a command that keeps failing is tried for at least 10 seconds (100 times
// 100 ms) before change() gives up.
constexpr int kAttempts = 100;
constexpr auto kPause = std::chrono::milliseconds(100);
constexpr int kNameInUse = 9;  // useradd, groupadd: the name exists

// The administration tools live outside an ordinary user's PATH.
std::string tool(const std::string& name) {
  for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/"})
    if (access((dir + name).c_str(), X_OK) == 0) return dir + name;
  // The bare name is what whyNoTestUsers() takes as the sign that none of the directories holds
  // the tool.
  return name;
}

// Runs a database command, again while the databases are locked by others.
bool change(std::vector<std::string> argv) {
  argv[0] = tool(argv[0]);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const RunResult r = runProgram(argv);
    if (r.status == 0) return true;
    // Waiting does not free a taken name, so this status ends the retries at once.
    if (r.status == kNameInUse) return false;
    std::this_thread::sleep_for(kPause);
  }
  return false;
}

// The process id keeps parallel test processes apart, the counter the names within one.
std::string uniqueName(const std::string& role) {
  static std::atomic<int> counter{0};
  return "qv" + role + std::to_string(getpid()) + "x" + std::to_string(counter++);
}

}  // namespace

std::string whyNoTestUsers() {
  if (geteuid() != 0) return "needs root to make users and groups";
  for (const char* name : {"useradd", "userdel", "groupadd", "groupdel", "gpasswd", "setpriv"})
    if (tool(name) == name && !haveProgram(name)) return std::string(name) + " is not installed";
  return {};
}

TestAccount::TestAccount(const std::string& role) : name_(uniqueName(role)) {}

TestUser::TestUser(const std::string& role, std::optional<gid_t> primaryGroup) : TestAccount(role) {
  std::vector<std::string> argv = {"useradd", "--no-create-home", "--shell", "/usr/sbin/nologin"};
  if (primaryGroup) {
    argv.insert(argv.end(), {"--no-user-group", "--gid", std::to_string(*primaryGroup)});
  } else {
    argv.push_back("--user-group");
  }
  argv.push_back(name_);
  if (!change(argv)) return;
  if (const passwd* entry = getpwnam(name_.c_str())) {
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
  }
}

TestUser::~TestUser() {
  if (!made()) return;
  // A process of the user's left running (a test's planter) would keep
  // userdel from removing it.
  runProgram({"pkill", "-KILL", "-U", std::to_string(uid_)});
  for (int i = 0; i < 100 && runProgram({"pgrep", "-U", std::to_string(uid_)}).status == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  change({"userdel", name_});
  // The private group goes with the user where the system says so; else here.
  if (const group* own = getgrnam(name_.c_str()); own != nullptr && own->gr_gid == gid_) change({"groupdel", name_});
}

std::vector<std::string> TestUser::as() const {
  return {"setpriv", "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
          "--init-groups"};
}

TestGroup::TestGroup(const std::string& role, std::optional<gid_t> sameId) : TestAccount(role) {
  std::vector<std::string> argv = {"groupadd"};
  if (sameId) argv.insert(argv.end(), {"--non-unique", "--gid", std::to_string(*sameId)});
  argv.push_back(name_);
  if (!change(argv)) return;
  if (const group* entry = getgrnam(name_.c_str())) gid_ = entry->gr_gid;
}

TestGroup::~TestGroup() {
  // A second entry shares its id with some user's primary group: removed
  // all the same.
  if (made()) change({"groupdel", "--force", name_});
}

bool addMember(const std::string& group, const std::string& user) {
  return change({"gpasswd", "--add", user, group});
}

bool removeMember(const std::string& group, const std::string& user) {
  return change({"gpasswd", "--delete", user, group});
}

bool setAdministrator(const std::string& group, const std::string& user) {
  return change({"gpasswd", "--administrators", user, group});
}

bool setGroupPassword(const std::string& group, bool password) {
  // A hash of no password anyone knows; "!" locks it again.
  return change({"groupmod", "--password", password ? "$6$qv$4YkUm2vTwRIxQc0d9ZcX8" : "!", group});
}

}  // namespace qtest
