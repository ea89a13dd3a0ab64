// Runs killed at random moments and runs started at the same instant: a job
// file always holds either its old or its new three lines, what a killed run
// leaves behind never stops a later run, and no job runs twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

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
constexpr const char* kLink = "LINK.JOB";  // the second name of a hard-linked job file

std::set<std::string> entriesOf(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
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
  double seconds = 0;
};

// How long a whole run takes here, per command, a little more than the
// median of a few runs.
std::vector<Clock::duration> runSpans(const TempDir& dir) {
  std::vector<Clock::duration> spans;
  for (const auto& command : kCommands) {
    std::vector<Clock::duration> took;
    for (int i = 0; i < 7; ++i) {
      writeFile(dir.file(kJob), jobText("0", command, "0"));
      auto start = Clock::now();
      int status = waitProgram(startProgram({quorvexPath(), kJob}, startIn(dir.path())));
      took.push_back(Clock::now() - start);
      EXPECT_EQ(status, 0) << command;
      EXPECT_EQ(readFile(dir.file(kJob)), jobText("0", command, todayText()));
    }
    std::sort(took.begin(), took.end());
    spans.push_back(took[3] + took[3] / 5);
  }
  return spans;
}

// Runs of a due job in each directory, one slot per directory in parallel,
// each killed after a random delay between `from` and `to` times the span
// of its command, or with `watch` as soon as the job file's size changes.
// The job file has a second name when `linked`.
Tally killRuns(const std::vector<std::unique_ptr<TempDir>>& dirs, int runs_per_slot,
               bool linked, double from, double to, bool watch = false) {
  const auto spans = runSpans(*dirs[0]);
  std::vector<Tally> tallies(dirs.size());
  std::vector<std::vector<std::string>> faults(dirs.size());
  const auto started = Clock::now();
  std::vector<std::thread> slots;
  for (std::size_t s = 0; s < dirs.size(); ++s) {
    slots.emplace_back([&, s] {
      Tally& t = tallies[s];
      auto fault = [&](const std::string& f) { faults[s].push_back(f); };
      const TempDir& dir = *dirs[s];
      std::mt19937 rng(1000 + s + (linked ? 100 : 0));
      if (linked) {
        writeFile(dir.file(kJob), "");
        if (link(dir.file(kJob).c_str(), dir.file(kLink).c_str()) != 0) fault("no second name");
      }
      for (int run = 0; run < runs_per_slot && faults[s].size() < 5; ++run) {
        const std::size_t which = rng() % kCommands.size();
        const std::string& command = kCommands[which];
        const std::string old_text = jobText("0", command, "0");
        std::string new_text = jobText("0", command, todayText());
        const auto span = spans[which].count();
        std::uniform_int_distribution<long long> delay(static_cast<long long>(static_cast<double>(span) * from),
                                                       static_cast<long long>(static_cast<double>(span) * to));
        // A command the last killed run had just started holds the job file
        // until it is under way; a run meeting it then rightly reports 70.
        if (!waitForProcessesIn(dir.path())) fault("a command does not end");
        writeFile(dir.file(kJob), old_text);
        const auto before = entriesOf(dir.path());

        const pid_t pid = startProgram({quorvexPath(), kJob}, startIn(dir.path()));
        if (watch) {
          // The moment the job file starts to change, as closely as we can see it.
          struct stat st;
          const auto until = Clock::now() + 20 * spans[which];
          while (Clock::now() < until && stat(dir.file(kJob).c_str(), &st) == 0 &&
                 static_cast<std::size_t>(st.st_size) == old_text.size()) {
          }
        } else {
          sleepFor(Clock::duration(delay(rng)));
        }
        killProgram(pid, SIGKILL);
        const int status = waitProgram(pid);

        const std::string text = readFile(dir.file(kJob));
        if (text != new_text) new_text = jobText("0", command, todayText());  // past midnight
        const auto after = entriesOf(dir.path());
        const bool added = after.size() > before.size();
        const std::string where = "slot " + std::to_string(s) + " run " + std::to_string(run) +
                                  " (" + command + "), status " + std::to_string(status) + ": ";
        if (text != old_text && text != new_text)
          fault(where + "job file holds " + ::testing::PrintToString(text));
        if (linked && readFile(dir.file(kLink)) != text)
          fault(where + "the two names of the job file part");
        // A run that gets as far as the rewrite removes what killed runs left;
        // so at most the one it was making itself is there after a kill.
        int temps = 0;
        for (const auto& name : after) {
          if (name == kJob || name == kLink) continue;
          if (name.rfind("." + std::string(kJob) + ".quorvex-", 0) == 0) ++temps;
          else fault(where + "'" + name + "' appeared");
        }
        if (temps > 1) fault(where + std::to_string(temps) + " temporary files are left");
        if (status == 0) {
          ++t.finished;
          if (text != new_text) fault(where + "finished without the new file");
          if (temps > 0) fault(where + "finished and left a temporary file behind");
        } else if (status == 128 + SIGKILL) {
          if (added) ++t.midRewrite;
          if (text == new_text) ++t.killedNew; else ++t.killedOld;
        } else {
          fault(where + "unexpected status");
        }
      }
    });
  }
  for (auto& t : slots) t.join();

  Tally sum;
  sum.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  for (std::size_t s = 0; s < dirs.size(); ++s) {
    sum.finished += tallies[s].finished;
    sum.killedOld += tallies[s].killedOld;
    sum.killedNew += tallies[s].killedNew;
    sum.midRewrite += tallies[s].midRewrite;
    for (const auto& f : faults[s]) ADD_FAILURE() << f;
  }
  std::printf("[ soak     ] %d runs in %.1f s: %d finished, %d killed with the old file "
              "(%d of them mid-rewrite), %d killed with the new file\n",
              static_cast<int>(dirs.size()) * runs_per_slot, sum.seconds, sum.finished,
              sum.killedOld, sum.midRewrite, sum.killedNew);
  // Random kill moments must have fallen on both sides of the new file; a
  // kill on the first change seen may only ever find the new one.
  if (!watch) {
    EXPECT_GT(sum.killedOld, 0);
  }
  EXPECT_GT(sum.killedNew + sum.finished, 0);
  return sum;
}

std::vector<std::unique_ptr<TempDir>> tempDirs(int count) {
  std::vector<std::unique_ptr<TempDir>> dirs;
  for (int i = 0; i < count; ++i) dirs.push_back(std::make_unique<TempDir>());
  return dirs;
}

// The killed runs see the real date: the date library leaves shared-memory
// files behind in a killed process, and a later process that gets the same
// process id fails on them.
TEST(Soak, KilledRunsLeaveTheOldOrTheNewJobFile) {
  // Kill moments from the start to a little past the end of a run: before
  // the command, during it, during the rewrite and after it.
  const auto dirs = tempDirs(10);
  killRuns(dirs, 100, false, 0.0, 1.0);

  // What a killed run left behind stops no later run, and is removed by the
  // next run that rewrites the job file.
  int leftovers = 0;
  for (const auto& dir : dirs) {
    ASSERT_TRUE(waitForProcessesIn(dir->path()));
    const auto before = entriesOf(dir->path());
    leftovers += static_cast<int>(before.size()) - 1;
    writeFile(dir->file(kJob), jobText("0", "echo later run", "0"));
    auto r = runQuorvex({kJob}, runIn(dir->path()));
    EXPECT_EQ(r.out, header() + reading(kJob) + running("echo later run") + "later run\n" +
                         completed(kJob) + done());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(dir->file(kJob)), jobText("0", "echo later run", " 166"));
    EXPECT_EQ(entriesOf(dir->path()), std::set<std::string>{kJob});
  }
  std::printf("[ soak     ] %d temporary files left by the last killed runs, all removed\n",
              leftovers);
}

TEST(Soak, KilledInPlaceRewriteLeavesTheOldOrTheNewJobFile) {
  // A job file with a second name is rewritten in place; runs are killed at
  // random moments, then each the moment its job file is seen to change.
  killRuns(tempDirs(10), 30, true, 0.0, 1.0);
  killRuns(tempDirs(10), 20, true, 0.0, 1.0, true);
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
    const Expected refused = header() + reading("SHARED.JOB") + generalError(70) +
                             causeOf(dir.file("SHARED.JOB"), ErrorCode::PermissionDenied, Cause::LockHeld) + done();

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
    for (std::size_t i = 0; i < pids.size(); ++i) {
      const int status = waitProgram(pids[i]);
      const std::string out = readFile(outputs.file(std::to_string(i)));
      if (out == ran) {
        ++runs;
        EXPECT_EQ(status, 0);
      } else if (out == skipped) {
        ++not_due;
        EXPECT_EQ(status, 0);
      } else if (matches(out, refused)) {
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

namespace {

TEST(Break, LinesPrintedBeforeItAreOnTheStream) {
  // A termination signal right after a job file was replaced, while the
  // run is still making the replacement safe: its completion and updating
  // lines, printed before the rewrite began, are on the stream, and the
  // stream holds whole lines only.
  TempDir dir;
  const std::string today = todayText();
  int recorded = 0;
  for (int run = 0; run < 20; ++run) {
    for (const char* name : {"A.JOB", "B.JOB"}) writeFile(dir.file(name), jobText("1", "true", "0"));
    const std::string out_path = dir.file("out");
    const pid_t pid = startProgram({quorvexPath(), "A.JOB", "B.JOB"}, startIn(dir.path(), {}, out_path));
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < until && readFile(dir.file("A.JOB")) == jobText("1", "true", "0")) {
    }
    killProgram(pid, SIGTERM);
    const int status = waitProgram(pid);
    const std::string out = readFile(out_path);
    if (status == 0) continue;  // it finished first
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_TRUE(out.empty() || out.ends_with("\r\n")) << out;
    for (const char* name : {"A.JOB", "B.JOB"}) {
      if (readFile(dir.file(name)) != jobText("1", "true", today)) continue;
      ++recorded;
      EXPECT_NE(out.find(completed(name)), std::string::npos) << name << " recorded, but the stream holds:\n" << out;
    }
  }
  EXPECT_GT(recorded, 0) << "no run was stopped after recording a job";
}

}  // namespace
