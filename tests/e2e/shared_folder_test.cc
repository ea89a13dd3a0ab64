// Another local user in a folder that both can write: what they plant or
// change must never choose what the runner runs or records.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "e2e/job_dir.h"
#include "e2e/stream_text.h"
#include "support/child_process.h"
#include "support/harness.h"

namespace {

using namespace qtest;

class SharedFolder : public JobDirTest {
 protected:
  void SetUp() override {
    if (const auto why = whyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
    JobDirTest::SetUp();
    if (IsSkipped()) return;
    chmod(dir.path().c_str(), 01777);  // like the system's temporary directory
  }
  // A shell script run by nobody in the shared folder.
  void byNobody(const std::string& script) {
    const auto r = runProgram({"sh", "-c", script}, {.cwd = dir.path(), .prefix = qtest::asNobody()});
    ASSERT_EQ(r.status, 0) << script << "\n" << r.err;
  }
  RunResult run(const std::vector<std::string>& args) { return quorvexOn(args); }
  // A job whose command leaves a mark named after it, were it ever run.
  static std::string markingJob(const std::string& mark) {
    return jobText("1", "echo ran > " + mark, "0");
  }
  // The end of a run after a skipped job: the later job runs all the same.
  std::string laterJobRuns() const {
    return reading("LATER.JOB") + running("echo ran > LATER") + completed("LATER.JOB") + done();
  }
  void laterJob() { writeFile(dir.file("LATER.JOB"), markingJob("LATER")); }
};

TEST_F(SharedFolder, PlantedLongNameDoesNotBeatThe83Form) {
  // The runner's job file under its 8.3 form; the other user plants the
  // long form, or a directory of that name beside the runner's: theirs is
  // no candidate for the name.
  struct Case {
    std::string named, ours, planted;
  } cases[] = {
      {"WEEKLYCLEAN", "WEEKLYCL.EAN", "weeklyclean"},
      {"JOBS.CONFIG", "JOBS.CON", "jobs.config"},
      {"MAINTENANCE\\A.JOB", "MAINTENA.NCE/A.JOB", "maintenance/A.JOB"},
  };
  for (const auto& c : cases) {
    const std::string ours_dir = c.ours.substr(0, c.ours.find('/'));
    if (c.ours.find('/') != std::string::npos) makeDir(dir.file(ours_dir));
    writeFile(dir.file(c.ours), markingJob("OURS"));
    const std::string planted_dir = c.planted.substr(0, c.planted.find('/'));
    byNobody((c.planted.find('/') != std::string::npos ? "mkdir " + planted_dir + " && " : "") +
             "printf '1\\r\\necho ran > PLANTED\\r\\n0\\r\\n' > " + c.planted);

    laterJob();
    const auto r = run({c.named, "LATER.JOB"});
    EXPECT_EQ(r.out, header() + reading(c.named) + running("echo ran > OURS") + completed(c.named) + laterJobRuns())
        << c.named;
    EXPECT_EQ(r.status, 0) << c.named;
    EXPECT_FALSE(exists("PLANTED")) << c.named << ": the other user's command ran";
    EXPECT_TRUE(exists("OURS")) << c.named;
    EXPECT_EQ(readFile(dir.file(c.ours)), jobText("1", "echo ran > OURS", " 166")) << c.named;
    EXPECT_EQ(readFile(dir.file(c.planted)), markingJob("PLANTED")) << c.named;
    for (const char* mark : {"LATER", "OURS"}) std::remove(dir.file(mark).c_str());
  }
}

TEST_F(SharedFolder, AnotherUsersEntryIsNoCandidateForTheName) {
  // Beside the runner's DAILY.JOB the other user puts daily.job, before the
  // run or while its command runs (so at the record): a file, a link, a
  // directory of theirs, or (the only way their entry can be the runner's
  // file) a hard link to it. None of them makes the name ambiguous.
  struct Case {
    const char* what;
    std::string plant;  // the other user's script, or root's with `asRoot`
    bool asRoot = false;
  } cases[] = {
      {"their file", "printf '1\\r\\necho ran > PLANTED\\r\\n0\\r\\n' > daily.job"},
      {"their link", "ln -s DAILY.JOB daily.job"},
      {"their directory", "mkdir daily.job"},
      {"a hard link to the runner's file", "ln DAILY.JOB daily.job", true},
  };
  writeFile(dir.file("wait.sh"), "i=0; until [ -e \"$1\" ] || [ $i -gt 1000 ]; do sleep 0.01; i=$((i+1)); done\n",
            0644);
  for (const auto& c : cases) {
    for (const bool duringTheCommand : {false, true}) {
      const std::string what = std::string(c.what) + (duringTheCommand ? ", at the record" : ", at the read");
      const std::string command = duringTheCommand ? "touch PLANT; sh wait.sh PUT" : "echo ran > OURS";
      writeFile(dir.file("DAILY.JOB"), jobText("1", command, "0"));
      const std::string plant = c.plant + " && touch PUT";
      std::vector<std::string> planter = c.asRoot ? std::vector<std::string>{} : asNobody();
      for (const std::string& word : {std::string("sh"), std::string("-c"),
                                      duringTheCommand ? "sh wait.sh PLANT && " + plant : plant})
        planter.push_back(word);
      pid_t pid = -1;
      if (duringTheCommand) {
        pid = startProgram(planter, {.cwd = dir.path()});
      } else {
        ASSERT_EQ(runProgram(planter, {.cwd = dir.path()}).status, 0) << what;
      }
      const auto r = run({"DAILY.JOB"});
      if (pid > 0) waitProgram(pid);
      EXPECT_EQ(r.out, header() + reading("DAILY.JOB") + running(command) + completed("DAILY.JOB") + done()) << what;
      EXPECT_EQ(r.status, 0) << what << "\n" << r.out;
      EXPECT_EQ(readFile(dir.file("DAILY.JOB")), jobText("1", command, " 166")) << what;
      EXPECT_FALSE(exists("PLANTED")) << what;
      EXPECT_TRUE(exists("daily.job")) << what << ": the other user's entry was removed";
      runProgram({"rm", "-rf", "daily.job", "PLANT", "PUT", "OURS"}, {.cwd = dir.path()});
    }
  }
}

TEST_F(SharedFolder, JobFileLockedByAnotherUserDoesNotStopLaterJobs) {
  // Whoever can read a job file can take its lock.
  if (!haveProgram("flock")) GTEST_SKIP() << "flock is not installed";
  writeFile(dir.file("DAILY.JOB"), markingJob("OURS"));
  chmod(dir.file("DAILY.JOB").c_str(), 0644);
  laterJob();
  std::vector<std::string> holding = asNobody();
  for (const char* word : {"flock", "-x", "DAILY.JOB", "sh", "-c", "touch HELD; sleep 60"})
    holding.push_back(word);
  const pid_t holder = startProgram(holding, {.cwd = dir.path()});
  for (int i = 0; i < 200 && !exists("HELD"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(exists("HELD"));
  const auto r = run({"DAILY.JOB", "LATER.JOB"});
  const auto check = run({"--check", "DAILY.JOB"});
  killProgram(holder, SIGKILL);
  waitProgram(holder);
  // Named, with what lets them: the cause is the file's mode.
  const CauseOf held = causeOf(dir.file("DAILY.JOB"), ErrorCode::PermissionDenied, Cause::LockHeld)
                           .withDetail("held by process " + std::to_string(holder) +
                                       " of user 65534 (nobody): whoever can read a job file can hold its lock");
  EXPECT_OUTPUT(r.out, header() + reading("DAILY.JOB") + generalError(70) + held + laterJobRuns());
  EXPECT_EQ(r.status, 1);
  EXPECT_OUTPUT_HOLDS(check.out, generalError(70) + held);
  EXPECT_FALSE(exists("OURS"));
  EXPECT_EQ(readFile(dir.file("DAILY.JOB")), markingJob("OURS"));
}

TEST_F(SharedFolder, JobThatAnotherUserCouldChangeIsNotRun) {
  // Each time root's run meets a job file that the other user owns, can
  // write, or reaches through a folder or a link of theirs, it skips that
  // job and goes on with the next one.
  struct Case {
    std::string named, setup;  // the setup runs as the other user
    mode_t mode;               // of root's job file, where root has one
    bool theirLink;            // LINKS/A.JOB, in a folder of root's, is theirs
    std::string theirs;        // the refusal's detail: what is theirs, and how
  } cases[] = {
      {"THEIRS.JOB", "printf '1\\r\\necho ran > PLANTED\\r\\n0\\r\\n' > THEIRS.JOB", 0, false,
       "the job file is owned by user 65534 (nobody)"},
      {"OPEN.JOB", "", 0666, false, "the job file is writable by every user"},
      {"THEIRS/OURS.JOB", "mkdir -m 755 THEIRS && ln -s ../OPEN.JOB THEIRS/OURS.JOB", 0644, false,
       "directory " + dir.file("THEIRS") + " is owned by user 65534 (nobody)"},
      // Not in the sticky folder, where the kernel may refuse to follow it.
      {"LINKS/A.JOB", "", 0644, true, "link " + dir.file("LINKS/A.JOB") + " is owned by user 65534 (nobody)"},
  };
  for (const auto& c : cases) {
    if (c.mode != 0) writeFile(dir.file("OPEN.JOB"), markingJob("OURS"), c.mode);
    if (!c.setup.empty()) byNobody(c.setup);
    if (c.theirLink) {
      makeDir(dir.file("LINKS"));
      ASSERT_EQ(symlink("../OPEN.JOB", dir.file("LINKS/A.JOB").c_str()), 0);
      ASSERT_EQ(lchown(dir.file("LINKS/A.JOB").c_str(), 65534, 65534), 0);
    }
    laterJob();
    const auto r = run({c.named, "LATER.JOB"});
    EXPECT_OUTPUT(r.out, header() + reading(c.named) + generalError(70) +
                             causeOf(dir.file(c.named), ErrorCode::PermissionDenied, Cause::OthersCanChange)
                                 .withDetail(c.theirs) +
                             laterJobRuns())
        << c.named;
    EXPECT_EQ(r.status, 1) << c.named;
    EXPECT_FALSE(exists("PLANTED")) << c.named;
    EXPECT_FALSE(exists("OURS")) << c.named;
    if (c.mode != 0) {
      EXPECT_EQ(readFile(dir.file("OPEN.JOB")), markingJob("OURS")) << c.named;
    }
    for (const char* folder : {"THEIRS", "LINKS"}) std::filesystem::remove_all(dir.file(folder));
    for (const char* name : {"THEIRS.JOB", "OPEN.JOB", "LATER"})
      std::remove(dir.file(name).c_str());
  }
}

}  // namespace
