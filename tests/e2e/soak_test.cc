// Runs killed at random moments and runs started at the same instant: a job
// file always holds either its old or its new three lines, what a killed run
// leaves behind never stops a later run, and no job runs twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "e2e/stream_text.h"
#include "support/child_process.h"
#include "support/harness.h"

namespace {

using namespace qtest;
using Clock = std::chrono::steady_clock;

constexpr const char* kJune15 = "2026-06-15 12:00:00";  // day 166
constexpr const char* kJob = "J.JOB";

std::set<std::string> entriesOf(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Today's day number as the utility writes it.
std::string todayText() {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return " " + std::to_string(local.tm_yday + 1);
}

void sleepFor(Clock::duration d) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) != 0) {
  }
}

StartOptions startIn(const std::string& dir, const std::vector<std::string>& env = {},
                     const std::string& out_path = "", const StartGate* gate = nullptr) {
  StartOptions o;
  o.cwd = dir;
  o.env = env;
  o.out_path = out_path;
  o.gate = gate;
  return o;
}

RunOptions runIn(const std::string& dir) {
  RunOptions o;
  o.cwd = dir;
  o.faketime = kJune15;
  return o;
}

// The commands of the killed runs: the command window short and long.
const std::vector<std::string> kCommands = {"true", "sleep 0.001", "sleep 0.003"};

struct Tally {
  int finished = 0;    // ended by itself before the kill
  int killedOld = 0;   // killed, job file still old
  int killedNew = 0;   // killed after the new file was in place
  int midRewrite = 0;  // killed with its temporary file made, not yet renamed
  std::vector<std::string> faults;
};

// The killed runs see the real date: the date library leaves shared-memory
// files behind in a killed process, and a later process that gets the same
// process id fails on them.
TEST(Soak, KilledRunsLeaveTheOldOrTheNewJobFile) {
  constexpr int kSlots = 10;
  constexpr int kRunsPerSlot = 100;
  std::vector<std::unique_ptr<TempDir>> dirs;
  for (int i = 0; i < kSlots; ++i) dirs.push_back(std::make_unique<TempDir>());

  // How long a whole run takes here, per command: the kill moments are
  // spread from 0 to a little past that, so that they fall before the
  // command, during it, during the rewrite and after it.
  std::vector<Clock::duration> span;
  for (const auto& command : kCommands) {
    std::vector<Clock::duration> took;
    for (int i = 0; i < 7; ++i) {
      writeFile(dirs[0]->file(kJob), jobText("0", command, "0"));
      auto start = Clock::now();
      int status = waitProgram(startProgram({quorvexPath(), kJob}, startIn(dirs[0]->path())));
      took.push_back(Clock::now() - start);
      ASSERT_EQ(status, 0) << command;
      ASSERT_EQ(readFile(dirs[0]->file(kJob)), jobText("0", command, todayText()));
    }
    std::sort(took.begin(), took.end());
    span.push_back(took[3] + took[3] / 5);
  }

  std::vector<Tally> tallies(kSlots);
  const auto started = Clock::now();
  std::vector<std::thread> slots;
  for (int s = 0; s < kSlots; ++s) {
    slots.emplace_back([&, s] {
      Tally& t = tallies[s];
      const TempDir& dir = *dirs[s];
      std::mt19937 rng(1000 + s);
      for (int run = 0; run < kRunsPerSlot && t.faults.size() < 5; ++run) {
        const std::size_t which = rng() % kCommands.size();
        const std::string& command = kCommands[which];
        const std::string old_text = jobText("0", command, "0");
        std::string new_text = jobText("0", command, todayText());
        std::uniform_int_distribution<long long> delay(0, span[which].count());
        // A command the last killed run had just started holds the job file
        // until it is under way; a run meeting it then rightly reports 70.
        if (!waitForProcessesIn(dir.path())) t.faults.push_back("a command does not end");
        writeFile(dir.file(kJob), old_text);
        const auto before = entriesOf(dir.path());

        const pid_t pid = startProgram({quorvexPath(), kJob}, startIn(dir.path()));
        sleepFor(Clock::duration(delay(rng)));
        killProgram(pid, SIGKILL);
        const int status = waitProgram(pid);

        const std::string text = readFile(dir.file(kJob));
        if (text != new_text) new_text = jobText("0", command, todayText());  // past midnight
        const auto after = entriesOf(dir.path());
        const bool added = after.size() > before.size();
        const std::string where = "slot " + std::to_string(s) + " run " + std::to_string(run) +
                                  " (" + command + "), status " + std::to_string(status) + ": ";
        if (text != old_text && text != new_text)
          t.faults.push_back(where + "job file holds '" + text + "'");
        if (!std::includes(after.begin(), after.end(), before.begin(), before.end()) ||
            after.size() > before.size() + 1)
          t.faults.push_back(where + "entries other than one new leftover changed");
        for (const auto& name : after)
          if (name != kJob && name[0] != '.')
            t.faults.push_back(where + "'" + name + "' could be taken for a job file");
        if (status == 0) {
          ++t.finished;
          if (text != new_text) t.faults.push_back(where + "finished without the new file");
          if (added) t.faults.push_back(where + "finished and left a file behind");
        } else if (status == 128 + SIGKILL) {
          if (added) ++t.midRewrite;
          if (text == new_text) ++t.killedNew; else ++t.killedOld;
        } else {
          t.faults.push_back(where + "unexpected status");
        }
      }
    });
  }
  for (auto& t : slots) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

  Tally sum;
  for (const auto& t : tallies) {
    sum.finished += t.finished;
    sum.killedOld += t.killedOld;
    sum.killedNew += t.killedNew;
    sum.midRewrite += t.midRewrite;
    for (const auto& f : t.faults) ADD_FAILURE() << f;
  }
  std::printf("[ soak     ] %d runs in %.1f s: %d finished, %d killed with the old file "
              "(%d of them mid-rewrite), %d killed with the new file\n",
              kSlots * kRunsPerSlot, seconds, sum.finished, sum.killedOld, sum.midRewrite,
              sum.killedNew);
  // The kill moments must have fallen on both sides of the rename.
  EXPECT_GT(sum.killedOld, 0);
  EXPECT_GT(sum.killedNew + sum.finished, 0);

  // What the killed runs left behind stops no later run, is not touched by
  // it, and cannot be named as a job file.
  int leftovers = 0;
  for (const auto& dir : dirs) {
    ASSERT_TRUE(waitForProcessesIn(dir->path()));
    writeFile(dir->file(kJob), jobText("0", "echo later run", "0"));
    const auto before = entriesOf(dir->path());
    leftovers += static_cast<int>(before.size()) - 1;
    auto r = runQuorvex({kJob}, runIn(dir->path()));
    EXPECT_EQ(r.out, header() + reading(kJob) + running("echo later run") + "later run\n" +
                         completed(kJob) + done());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(dir->file(kJob)), jobText("0", "echo later run", " 166"));
    EXPECT_EQ(entriesOf(dir->path()), before);

    for (const auto& name : before) {
      if (name == kJob) continue;
      const std::string content = readFile(dir->file(name));
      r = runQuorvex({name}, runIn(dir->path()));
      EXPECT_EQ(r.out, header() + reading(upper(name)) + generalError(64)) << name;
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(readFile(dir->file(name)), content);
      break;  // one of them per directory is enough
    }
  }
  EXPECT_EQ(leftovers, sum.midRewrite);
  std::printf("[ soak     ] %d temporary files left by killed runs\n", leftovers);
  RecordProperty("leftovers", leftovers);
}

TEST(Soak, RunsStartedTogetherRunAJobOnce) {
  const auto faketime = fakeTimeEnv(kJune15);
  if (faketime.empty()) GTEST_SKIP() << "the faketime library is not installed";
  constexpr int kRounds = 20;
  constexpr int kRuns = 4;
  TempDir dir, outputs;
  std::mt19937 rng(7);
  int held = 0, not_due = 0;

  for (int round = 0; round < kRounds; ++round) {
    // Started at one instant, a command that ends at once lets the runs meet
    // at every step and one that lasts lets them meet the held file; started
    // a moment apart, a later run may find the job file just replaced.
    const bool lasting = round % 3 == 1;
    const bool staggered = round % 3 == 2;
    const std::string command =
        lasting ? "echo run >> runs.log; sleep 0.005" : "echo run >> runs.log";
    writeFile(dir.file("SHARED.JOB"), jobText("1", command, "0"));
    const std::string ran = header() + reading("SHARED.JOB") + running(command) +
                            completed("SHARED.JOB") + done();
    const std::string skipped = header() + reading("SHARED.JOB") + notDue() + done();
    const std::string refused = header() + reading("SHARED.JOB") + generalError(70);

    StartGate gate;
    std::vector<pid_t> pids;
    for (int i = 0; i < kRuns; ++i) {
      if (staggered) sleepFor(std::chrono::microseconds(rng() % 4000));
      pids.push_back(startProgram({quorvexPath(), "SHARED.JOB"},
                                  startIn(dir.path(), faketime, outputs.file(std::to_string(i)),
                                          staggered ? nullptr : &gate)));
    }
    gate.open();
    int runs = 0;
    for (int i = 0; i < kRuns; ++i) {
      const int status = waitProgram(pids[i]);
      const std::string out = readFile(outputs.file(std::to_string(i)));
      if (out == ran) {
        ++runs;
        EXPECT_EQ(status, 0);
      } else if (out == skipped) {
        ++not_due;
        EXPECT_EQ(status, 0);
      } else if (out == refused) {
        ++held;
        EXPECT_EQ(status, 1);
      } else {
        ADD_FAILURE() << "round " << round << " run " << i << ": " << out;
      }
    }
    EXPECT_EQ(runs, 1) << "round " << round;
    std::string log;
    for (int i = 0; i <= round; ++i) log += "run\n";
    ASSERT_EQ(readFile(dir.file("runs.log")), log) << "round " << round;
    EXPECT_EQ(readFile(dir.file("SHARED.JOB")), jobText("1", command, " 166"));
    EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"SHARED.JOB", "runs.log"}));
  }
  std::printf("[ soak     ] %d overlapping runs: %d met the held job file, %d found it done\n",
              kRounds * kRuns, held, not_due);
}

}  // namespace
