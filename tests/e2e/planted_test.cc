// Another user plants things where root's run will look: at a job file's
// name in a directory every user can add entries to (as /tmp), at a name a
// job's command has vacated, beside a job file. None of it may end the
// run, keep it waiting, or steer the record elsewhere: the job is skipped
// with 70 and the run goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "e2e/other_users.h"
#include "e2e/stream_text.h"
#include "support/child_process.h"
#include "support/harness.h"
#include "support/users.h"

namespace {

using namespace qtest;

// The last job of every run: it runs only if the run went on.
const std::string kLater = reading("LATER.JOB") + running("true") + completed("LATER.JOB");

TEST_F(OtherUsers, WhatIsPlantedAtAJobFilesNameCannotEndOrHangTheRun) {
  // Root's job file is missing from a directory that every user may add
  // entries to; mallory puts something of hers at its name. Whatever it
  // is, reading it, waiting for it or failing on it is hers to choose, so
  // it is refused before it can be any of that.
  TestUser mallory("mal");
  ASSERT_TRUE(mallory.made());
  const std::string shared = sharedDir();
  writeFile(shared + "/LATER.JOB", jobText("0", "true", "0"));
  const bool python = access("/usr/bin/python3", X_OK) == 0;
  struct Case {
    const char* what;
    std::string plant;  // run as mallory in the directory; J.JOB is what she makes
    const char* planted;  // what the refusal calls it
  } cases[] = {
      {"a file of two lines, which ends a run with 62", "printf '0\\necho ATTACK > PWNED\\n' > J.JOB",
       "job file"},
      {"a number that does not fit its type mark, 13 in the due rule",
       "printf '&HFFFFFFFFF%%\\r\\ntrue\\r\\n0\\r\\n' > J.JOB", "job file"},
      {"a link to a device that never ends a line", "ln -s /dev/zero J.JOB", "link"},
      {"a link to a file whose reading fails", "ln -s /proc/self/mem J.JOB", "link"},
      {"a directory, which is the write error", "mkdir J.JOB", "job file"},
      {"a socket, which cannot be opened",
       "/usr/bin/python3 -c \"import socket; socket.socket(socket.AF_UNIX).bind('J.JOB')\"", "job file"},
      // A terminal of hers, held open: a run would set it raw and wait for
      // its lines for ever.
      {"a link to her own terminal",
       "/usr/bin/python3 -c \"import os, time; m, s = os.openpty(); os.symlink(os.ttyname(s), 'J.JOB'); "
       "open('PTY', 'w').close(); time.sleep(20)\" & i=0; until [ -e PTY ] || [ $i -gt 500 ]; do sleep 0.01; i=$((i+1)); done",
       "link"},
  };
  for (const auto& c : cases) {
    if (!python && std::string(c.plant).find("python3") != std::string::npos) {
      ADD_FAILURE() << "cannot plant " << c.what << ": /usr/bin/python3 is missing";
      continue;
    }
    const pid_t planter = startAs(mallory, c.plant + "; touch PLANTED; sleep 20", shared);
    for (int i = 0; i < 500 && !std::filesystem::exists(shared + "/PLANTED"); ++i) usleep(10000);
    ASSERT_TRUE(std::filesystem::exists(shared + "/PLANTED")) << c.what;
    const auto r = runQuorvex({"J.JOB", "LATER.JOB"}, {.cwd = shared, .faketime = kJune15, .timeout_seconds = 10});
    EXPECT_OUTPUT(r.out, header() + reading("J.JOB") + generalError(70) +
                             causeOf(shared + "/J.JOB", ErrorCode::PermissionDenied, Cause::OthersCanChange)
                                 .withDetail((std::string(c.planted) == "link" ? "link " + shared + "/J.JOB"
                                                                               : "the job file") +
                                             " is owned by user " + std::to_string(mallory.uid()) + " (" +
                                             mallory.name() + ")") +
                             kLater + done())
        << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_FALSE(std::filesystem::exists(shared + "/PWNED")) << c.what;
    killProgram(planter, SIGKILL);
    waitProgram(planter);
    as(mallory, "rm -rf J.JOB PLANTED PTY", shared);
  }
}

TEST_F(OtherUsers, WhatAnotherUserPutsAtAVacatedNameIsLeftAsItIs) {
  // The job's command removes its own file, or moves it into a folder of
  // root's alone; mallory puts something of hers at the vacated name before
  // the record. Root's rename would go through in the sticky directory, but
  // the record leaves her entry as it is: the job is skipped (it stays due,
  // as the command left it), and the run goes on.
  TestUser mallory("mal");
  ASSERT_TRUE(mallory.made());
  const std::string shared = sharedDir();
  waitScriptIn(shared);
  makeDir(shared + "/private", 0700);
  struct Case {
    const char* what;
    std::string vacate, plant;  // the command's part, and mallory's
    std::string kind;           // what the cause line calls it
  } cases[] = {
      {"a directory", "rm J.JOB", "mkdir J.JOB", "a directory"},
      {"a file", "rm J.JOB", "printf 'hers\\n' > J.JOB", "a file"},
      {"a file she holds locked", "rm J.JOB",
       "printf 'hers\\n' > J.JOB; flock -s J.JOB sh -c 'touch PLANTED; sleep 5' & sh wait.sh PLANTED", "a file"},
      {"a FIFO", "rm J.JOB", "mkfifo J.JOB", "a FIFO"},
      // Her link leads to the very file that was read: it is hers all the
      // same, and root's private folder is never written through it.
      {"a link to the file that was read", "mv J.JOB private/", "ln -s private/J.JOB J.JOB", "a link"},
  };
  const std::string owner = "owned by user " + std::to_string(mallory.uid()) + " (" + mallory.name() + ")";
  for (const auto& c : cases) {
    const std::string command = c.vacate + "; touch GONE; sh wait.sh PLANTED";
    writeFile(shared + "/J.JOB", jobText("1", command, "0"), 0600);
    writeFile(shared + "/LATER.JOB", jobText("0", "true", "0"));
    const pid_t planter = startAs(mallory, "sh wait.sh GONE; " + c.plant + "; touch PLANTED", shared);
    const auto r = runQuorvex({"J.JOB", "LATER.JOB"}, {.cwd = shared, .faketime = kJune15});
    waitProgram(planter);
    EXPECT_OUTPUT(r.out, header() + reading("J.JOB") + running(command) + completed("J.JOB") + generalError(70) +
                             causeOf(shared + "/J.JOB", ErrorCode::PermissionDenied, Cause::ReplaceRefused)
                                 .withDetail(c.kind + " " + owner + " stands at " + shared +
                                             "/J.JOB, and is left as it is") +
                             kLater + done())
        << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    struct stat st;
    ASSERT_EQ(lstat((shared + "/J.JOB").c_str(), &st), 0) << c.what;
    EXPECT_EQ(st.st_uid, mallory.uid()) << c.what << ": hers is left at the name";
    if (S_ISREG(st.st_mode)) {
      EXPECT_EQ(readFile(shared + "/J.JOB"), "hers\n") << c.what;
    }
    if (std::filesystem::exists(shared + "/private/J.JOB")) {
      EXPECT_EQ(readFile(shared + "/private/J.JOB"), jobText("1", command, "0")) << c.what << ": written through";
    }
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(shared)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"GONE", "J.JOB", "LATER.JOB", "PLANTED", "private", "wait.sh"}))
        << c.what << ": no temporary file left";
    const auto check = runQuorvex({"--check", "J.JOB"}, {.cwd = shared, .faketime = kJune15});
    EXPECT_NE(check.out.find(generalError(70)), std::string::npos) << c.what << "\n" << check.out;
    as(mallory, "pkill -u " + std::to_string(mallory.uid()) + " flock", shared);
    for (const char* name : {"J.JOB", "GONE", "PLANTED", "private/J.JOB"}) std::filesystem::remove_all(shared + "/" + name);
  }
}

TEST_F(OtherUsers, LinkAddedBesideTheJobFileAndSwappedBeforeTheOpenIsNeverOpened) {
  // During the command mallory adds r.job, a link of hers to R.JOB, so the
  // name matches two entries; the run stops just before it opens the one
  // it chose, and she swaps her link for a FIFO she reads from. The record
  // must go to R.JOB, the file that was read, and never open her FIFO.
  TestUser mallory("mal");
  ASSERT_TRUE(mallory.made());
  const std::string shared = sharedDir();
  waitScriptIn(shared);
  const std::string command = "touch RUNS; sh wait.sh ADDED";
  writeFile(shared + "/R.JOB", jobText("1", command, "0"), 0600);
  const pid_t swapper = startAs(
      mallory,
      "sh wait.sh RUNS; ln -s R.JOB r.job; touch ADDED; sh wait.sh READY; rm r.job; mkfifo -m 666 r.job;"
      " { cat r.job > /dev/null; touch OPENED; } & touch GO; sleep 2; kill $! 2>/dev/null",
      shared);
  const auto r = runProgram({toolPath("pausing"), "before-record-open", "READY", "GO", "R.JOB"},
                            {.cwd = shared, .faketime = kJune15});
  waitProgram(swapper);
  EXPECT_EQ(r.out, header() + reading("R.JOB") + running(command) + completed("R.JOB") + done()) << r.err;
  EXPECT_FALSE(std::filesystem::exists(shared + "/OPENED")) << "her FIFO was opened";
  EXPECT_EQ(readFile(shared + "/R.JOB"), jobText("1", command, " 166"));
}

TEST_F(OtherUsers, FilePutAtAnEmptyNameJustBeforeTheRecordIsLeftAsItIs) {
  // The command removes its own file, and nothing stands at the name when
  // the record looks; the run stops just before its new file goes in, and
  // mallory writes a file of hers there. Root's rename would replace it in
  // the sticky directory: the new file goes in only where nothing stands.
  TestUser mallory("mal");
  ASSERT_TRUE(mallory.made());
  const std::string shared = sharedDir();
  waitScriptIn(shared);
  writeFile(shared + "/J.JOB", jobText("1", "rm J.JOB", "0"), 0600);
  writeFile(shared + "/LATER.JOB", jobText("0", "true", "0"));
  const pid_t planter = startAs(mallory, "sh wait.sh READY; printf 'hers\\n' > J.JOB; touch GO", shared);
  const auto r = runProgram({toolPath("pausing"), "before-rename", "READY", "GO", "J.JOB", "LATER.JOB"},
                            {.cwd = shared, .faketime = kJune15});
  waitProgram(planter);
  EXPECT_OUTPUT(r.out, header() + reading("J.JOB") + running("rm J.JOB") + completed("J.JOB") + generalError(70) +
                           causeOf(shared + "/J.JOB", ErrorCode::PermissionDenied, Cause::ReplaceRefused)
                               .withDetail("something was put at the name while the record was made, and is "
                                           "left as it is") +
                           kLater + done())
      << r.err;
  EXPECT_EQ(readFile(shared + "/J.JOB"), "hers\n");
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(shared)) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"GO", "J.JOB", "LATER.JOB", "READY", "wait.sh"})) << "a temporary file left";
}

TEST_F(OtherUsers, DirectoryTheRecordGoesIntoIsTrustedAsItIsThen) {
  // The command removes its own folder jobs/; mallory makes another at its
  // name (or at JOBS, which the name matches too), with a link of hers in
  // it. The record works in the folder that was read, whose path now leads
  // to hers, or nowhere: the job is skipped, and nothing of root's goes
  // into her folder.
  TestUser mallory("mal");
  ASSERT_TRUE(mallory.made());
  const std::string shared = sharedDir();
  waitScriptIn(shared);
  const std::string command = "rm -r jobs; touch GONE; sh wait.sh PLANTED";
  for (const std::string hers : {"jobs", "JOBS"}) {
    makeDir(shared + "/jobs", 0755);
    writeFile(shared + "/jobs/J.JOB", jobText("1", command, "0"), 0600);
    writeFile(shared + "/LATER.JOB", jobText("0", "true", "0"));
    const pid_t planter = startAs(
        mallory, "sh wait.sh GONE; mkdir " + hers + "; ln -s /nowhere " + hers + "/J.JOB; touch PLANTED", shared);
    const auto r = runQuorvex({"JOBS/J.JOB", "LATER.JOB"}, {.cwd = shared, .faketime = kJune15});
    waitProgram(planter);
    // Named by the path that was read; the words name the folder she made,
    // or say that the path no longer leads to the one that was read.
    const CauseOf why =
        hers == "jobs" ? causeOf(shared + "/jobs/J.JOB", ErrorCode::PermissionDenied, Cause::OthersCanChange)
                             .withDetail("directory " + shared + "/jobs is owned by user " +
                                         std::to_string(mallory.uid()) + " (" + mallory.name() + ")")
                       : causeOf(shared + "/jobs/J.JOB", ErrorCode::PermissionDenied, Cause::KeepsBeingReplaced)
                             .withDetail(shared + "/jobs no longer leads to the directory the job file was read from");
    EXPECT_OUTPUT(r.out, header() + reading("JOBS/J.JOB") + running(command) + completed("JOBS/J.JOB") +
                             generalError(70) + why + kLater + done())
        << hers;
    EXPECT_EQ(r.status, 1) << hers;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(shared + "/" + hers)) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"J.JOB"}) << hers << ": nothing of root's in her folder";
    EXPECT_TRUE(std::filesystem::is_symlink(shared + "/" + hers + "/J.JOB")) << hers;
    as(mallory, "rm -rf " + hers, shared);
    for (const char* name : {"GONE", "PLANTED"}) std::filesystem::remove(shared + "/" + name);
  }
}

}  // namespace
