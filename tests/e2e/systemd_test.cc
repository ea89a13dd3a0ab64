// The shipped system units under a real systemd: a manager booted as a
// container on an overlay of this machine (support/systemd_container.h),
// with the built utility bound read-only at the place the units name, its
// manual page, and the units installed as an install makes them. A start
// runs the due jobs and the journal keeps the run's lines at their
// priorities; a failing run fails the unit; a timeout stops the command with
// everything it started; the timer is enabled and catches up a missed run;
// the state directory's mode is set again at every start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/journal_entries.h"
#include "e2e/shipped_units.h"
#include "e2e/stream_text.h"
#include "support/harness.h"
#include "support/systemd_container.h"

namespace {

using namespace qtest;
namespace fs = std::filesystem;

constexpr const char* kProgram = "/usr/bin/quorvex";
constexpr const char* kUnits = "/etc/systemd/system/";
constexpr const char* kStateDir = "/var/lib/quorvex";

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

class Systemd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = whyNoSystemdContainer(); !why.empty()) GTEST_SKIP() << why;
    container_.emplace(SystemdContainer::Binds{{quorvexPath(), kProgram}}, "sysinit.target");
    if (!container_->whyNot().empty()) GTEST_SKIP() << "no container boots here: " << container_->whyNot();
    // Whatever this machine holds of the utility's is no part of the test.
    for (const char* path : {"/etc/systemd/system/quorvex.service", "/etc/systemd/system/quorvex.service.d",
                             "/etc/systemd/system/quorvex.timer",
                             "/etc/systemd/system/timers.target.wants/quorvex.timer", kStateDir,
                             "/var/lib/systemd/timers/stamp-quorvex.timer"})
      fs::remove_all(container_->file(path));
    for (const char* unit : {"quorvex.service", "quorvex.timer"})
      writeFile(container_->file(kUnits + std::string(unit)), shippedUnit("system", unit, kProgram));
    const std::string man = container_->file("/usr/share/man/man1");
    if (!fs::exists(man)) makeDir(man);
    writeFile(man + "/quorvex.1", readFile(std::string(QUORVEX_SOURCE_DIR) + "/doc/quorvex.1"));
    reload();
  }

  void TearDown() override {
    if (container_) {
      EXPECT_EQ(container_->stop(), "");
    }
  }

  RunResult inside(const std::vector<std::string>& argv, int timeout_seconds = 60) {
    return container_->run(argv, timeout_seconds);
  }

  void reload() {
    const auto r = inside({"systemctl", "daemon-reload"});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  std::string property(const std::string& name, const std::string& unit = "quorvex.service") {
    return trimmed(inside({"systemctl", "show", "--value", "-p", name, unit}).out);
  }

  // How the service's last start ended, while the manager keeps the unit
  // (it forgets one that ended well at once).
  std::string outcome() {
    return property("ActiveState") + " " + property("Result") + " " + property("ExecMainStatus");
  }

  std::string job(const std::string& name) { return container_->file(kStateDir + ("/" + name)); }

  // The state directory as a user makes it to put the job files in, and a
  // job file there.
  void putJob(const std::string& name, const std::string& text, mode_t mode = 0644) {
    if (!fs::exists(container_->file(kStateDir))) makeDir(container_->file(kStateDir));
    writeFile(job(name), text, mode);
  }

  std::set<std::string> stateDirEntries() {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(container_->file(kStateDir), ec))
      names.insert(entry.path().filename().string());
    EXPECT_FALSE(ec) << kStateDir << ": " << ec.message();
    return names;
  }

  // The permission bits in octal, or why there are none.
  std::string modeOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return path + ": " + strerror(errno);
    char text[8];
    snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return text;
  }

  // Today's day number as the record writes it, by the container's clock.
  std::string today() { return " " + trimmed(inside({"date", "+%-j"}).out); }

  // Starts the service and waits until its run has ended; the journal's
  // entries from here on are the run's.
  RunResult start(int timeout_seconds = 60) {
    markTheJournal();
    return inside({"systemctl", "start", "quorvex.service"}, timeout_seconds);
  }

  void markTheJournal() {
    static const std::regex kCursor("\"__CURSOR\":\"([^\"]+)\"");
    std::smatch cursor;
    const std::string last = inside({"journalctl", "-n", "1", "-o", "json", "--no-pager"}).out;
    mark_ = std::regex_search(last, cursor, kCursor) ? "--after-cursor=" + cursor[1].str() : "--no-tail";
  }

  // The journal's entries of the run's own lines since the mark, once its
  // last line is there.
  std::vector<std::string> entriesOfTheRun() {
    std::vector<std::string> entries;
    for (int tries = 0; tries < 100; ++tries) {
      const auto json = inside({"journalctl", "-u", "quorvex", "-o", "json", "--no-pager", mark_}).out;
      entries = journalEntries(json, "\"_SYSTEMD_UNIT\":\"quorvex.service\"");
      if (!entries.empty() && entries.back() == "6 Ok! Done.") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return entries;
  }

  std::optional<SystemdContainer> container_;
  std::string mark_;
};

// The lines of a run's header in the journal.
std::vector<std::string> headerEntries(std::vector<std::string> rest) {
  rest.insert(rest.begin(), {"6  Quorvex 2.0  :  Maintenance Util",
                             "6  Runs the maintenance jobs that are due, one job file after another."});
  return rest;
}

TEST_F(Systemd, TheUnitsVerifyAndAStartRunsTheDueJobsAndLogsEachLineAtItsPriority) {
  const auto verify = inside({"systemd-analyze", "verify", kUnits + std::string("quorvex.service"),
                              kUnits + std::string("quorvex.timer")});
  EXPECT_EQ(verify.status, 0);
  EXPECT_EQ(verify.out + verify.err, "");

  putJob("DAILY.JOB", jobText("1", "echo daily run", "0"), 0640);
  const std::string weekly = jobText("7", "echo weekly run", today());
  putJob("WEEKLY.JOB", weekly);
  const auto run = start();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile(job("DAILY.JOB")), jobText("1", "echo daily run", today()));
  EXPECT_EQ(modeOf(job("DAILY.JOB")), "0640");
  EXPECT_EQ(readFile(job("WEEKLY.JOB")), weekly);
  EXPECT_EQ(stateDirEntries(), (std::set<std::string>{"DAILY.JOB", "WEEKLY.JOB"}));
  // Text each, no CR, no trailing blank, no empty entry.
  EXPECT_EQ(entriesOfTheRun(), headerEntries({
                                       "6 " + kStreamSquare + "Reading DAILY.JOB...",
                                       "6 " + kStreamSquare + "Running echo daily run...",
                                       "6 daily run",
                                       "6 " + kStreamSquare + "Maintenance Of DAILY.JOB Completed.",
                                       "6 " + kStreamSquare + "Updating DAILY.JOB...",
                                       "6 " + kStreamSquare + "Reading WEEKLY.JOB...",
                                       "6 " + kStreamSquare + "No Maintenance Needed.",
                                       "6 Ok! Done.",
                                   }));
}

TEST_F(Systemd, TheUnitFailsUntilItsJobFilesExistAndWhenACommandFails) {
  // A fresh install: the state directory is made, the job files are not.
  const auto fresh = start();
  EXPECT_NE(fresh.status, 0);
  EXPECT_EQ(outcome(), "failed exit-code 1");
  EXPECT_EQ(modeOf(container_->file(kStateDir)), "0700");
  EXPECT_EQ(stateDirEntries(), std::set<std::string>{});
  EXPECT_EQ(entriesOfTheRun(), headerEntries({
                                       "6 " + kStreamSquare + "Reading DAILY.JOB...",
                                       "3 " + kStreamSquare + "DAILY.JOB Not Found Or Incomplete.",
                                       "6 " + kStreamSquare + "Reading WEEKLY.JOB...",
                                       "3 " + kStreamSquare + "WEEKLY.JOB Not Found Or Incomplete.",
                                       "6 Ok! Done.",
                                   }));

  // A failing command: the unit fails, the job ran and is recorded.
  putJob("DAILY.JOB", jobText("1", "echo failing; exit 3", "0"));
  putJob("WEEKLY.JOB", jobText("7", "echo weekly run", today()));
  const auto failing = start();
  EXPECT_NE(failing.status, 0);
  EXPECT_EQ(outcome(), "failed exit-code 1");
  EXPECT_EQ(readFile(job("DAILY.JOB")), jobText("1", "echo failing; exit 3", today()));
  EXPECT_EQ(entriesOfTheRun(), headerEntries({
                                       "6 " + kStreamSquare + "Reading DAILY.JOB...",
                                       "6 " + kStreamSquare + "Running echo failing; exit 3...",
                                       "6 failing",
                                       "3 " + kStreamSquare + "The command of DAILY.JOB ended with status 3.",
                                       "6 " + kStreamSquare + "Maintenance Of DAILY.JOB Completed.",
                                       "6 " + kStreamSquare + "Updating DAILY.JOB...",
                                       "6 " + kStreamSquare + "Reading WEEKLY.JOB...",
                                       "6 " + kStreamSquare + "No Maintenance Needed.",
                                       "6 Ok! Done.",
                                   }));
}

// The manager stops the whole control group: the command's interpreter and
// both its children end, so the job is not recorded and stays due.
TEST_F(Systemd, ATimeoutStopsTheCommandWithEverythingItStarted) {
  EXPECT_EQ(property("TimeoutStartUSec"), "12h");
  makeDir(container_->file(kUnits + std::string("quorvex.service.d")));
  writeFile(container_->file(kUnits + std::string("quorvex.service.d/timeout.conf")),
            "[Service]\nTimeoutStartSec=5s\n");
  reload();
  const std::string daily = jobText("1", "sleep 61 & sleep 60", "0");
  putJob("DAILY.JOB", daily);
  putJob("WEEKLY.JOB", jobText("7", "echo weekly run", today()));

  const auto began = std::chrono::steady_clock::now();
  const auto run = start(120);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(property("Result"), "timeout");
  EXPECT_GE(took.count(), 4.9);
  EXPECT_LT(took.count(), 15.0);
  std::vector<std::string> sleeps;
  for (const auto& process : container_->processes())
    if (process.ends_with(" sleep")) sleeps.push_back(process);
  EXPECT_EQ(sleeps, std::vector<std::string>{});
  EXPECT_EQ(readFile(job("DAILY.JOB")), daily);
  EXPECT_EQ(stateDirEntries(), (std::set<std::string>{"DAILY.JOB", "WEEKLY.JOB"}));
}

TEST_F(Systemd, TheTimerIsEnabledAndCatchesUpAMissedRun) {
  const std::string daily = jobText("1", "echo caught up", "0");
  putJob("DAILY.JOB", daily);
  putJob("WEEKLY.JOB", jobText("7", "echo weekly run", today()));
  const auto enable = inside({"systemctl", "enable", "--now", "quorvex.timer"});
  EXPECT_EQ(enable.status, 0) << enable.err;
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink(container_->file(kUnits + std::string("timers.target.wants/quorvex.timer")), ec),
            kUnits + std::string("quorvex.timer"))
      << ec.message();
  // The next run is at the next midnight; enabling ran nothing.
  const std::string tomorrow = trimmed(inside({"date", "-d", "tomorrow", "+%F"}).out);
  const std::string timers =
      inside({"systemctl", "list-timers", "--all", "--no-pager", "--no-legend", "quorvex.timer"}).out;
  EXPECT_TRUE(std::regex_match(timers, std::regex("[A-Z][a-z][a-z] " + tomorrow +
                                                  " 00:00:00 .* quorvex\\.timer +quorvex\\.service\n")))
      << timers;
  EXPECT_EQ(readFile(job("DAILY.JOB")), daily);

  // The machine was off at the last two midnights: the run is made up at
  // the timer's next start.
  EXPECT_EQ(inside({"systemctl", "stop", "quorvex.timer"}).status, 0);
  EXPECT_EQ(inside({"touch", "-d", "2 days ago", "/var/lib/systemd/timers/stamp-quorvex.timer"}).status, 0);
  markTheJournal();
  EXPECT_EQ(inside({"systemctl", "start", "quorvex.timer"}).status, 0);
  const std::vector<std::string> entries = entriesOfTheRun();
  EXPECT_NE(std::find(entries.begin(), entries.end(), "6 caught up"), entries.end());
  EXPECT_EQ(readFile(job("DAILY.JOB")), jobText("1", "echo caught up", today()));
}

// A state directory that its group may write would make every job file in
// it refused; the manager gives it back its mode at every start.
TEST_F(Systemd, ALoosenedStateDirectoryIsTightenedAndTheJobsStillRun) {
  makeDir(container_->file(kStateDir), 0775);
  putJob("DAILY.JOB", jobText("1", "echo daily run", "0"));
  putJob("WEEKLY.JOB", jobText("7", "echo weekly run", today()));
  const auto run = start();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(modeOf(container_->file(kStateDir)), "0700");
  EXPECT_EQ(readFile(job("DAILY.JOB")), jobText("1", "echo daily run", today()));
}

}  // namespace
