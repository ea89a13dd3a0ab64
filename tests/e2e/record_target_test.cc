// Where a job's record goes when its command deleted, moved or replaced its
// job file, and another user had the gap to plant a link or a file at its
// name: the record lands under the name, never through what was planted.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

#include "e2e/stream_text.h"
#include "support/harness.h"

namespace {

using namespace qtest;

const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

class RecordTarget : public ::testing::Test {
 protected:
  void job(const std::string& name, const std::string& command, mode_t mode = 0600) {
    writeFile(dir.file(name), jobText("1", command, "0"));
    chmod(dir.file(name).c_str(), mode);
  }
  std::string recorded(const std::string& command) const { return jobText("1", command, todayText()); }
  struct stat statOf(const std::string& path) const {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
  }
  TempDir dir;
};

TEST_F(RecordTarget, LinkPlantedAfterTheJobDeletedItsFileIsLeftAloneNotWrittenThrough) {
  if (geteuid() != 0 || !haveProgram("setpriv")) GTEST_SKIP() << "needs root and setpriv for a second user";
  // A sticky directory that everyone can write, as /tmp; root's secrets in
  // a directory of root's alone.
  ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
  TempDir secrets;
  ASSERT_EQ(chmod(secrets.path().c_str(), 0700), 0);
  writeFile(secrets.file("shadow"), "secret\n");
  ASSERT_EQ(chmod(secrets.file("shadow").c_str(), 0600), 0);
  for (const std::string& target : {secrets.file("shadow"), secrets.file("created")}) {
    // The job removes its own file; nobody plants a link at the name.
    const std::string command = "rm JOB.CFG && setpriv --reuid=65534 --regid=65534 --clear-groups ln -s " +
                                target + " JOB.CFG";
    job("JOB.CFG", command);
    RunResult r = runQuorvex({"JOB.CFG"}, {.cwd = dir.path()});
    EXPECT_OUTPUT(r.out, header() + reading("JOB.CFG") + running(command) + completed("JOB.CFG") + generalError(70) +
                             causeOf(dir.file("JOB.CFG"), ErrorCode::PermissionDenied, Cause::ReplaceRefused)
                                 .withDetail("a link owned by user 65534 (nobody) stands at " + dir.file("JOB.CFG") +
                                             ", and is left as it is") +
                             done())
        << target;
    EXPECT_EQ(readFile(secrets.file("shadow")), "secret\n") << target;
    EXPECT_FALSE(std::filesystem::exists(secrets.file("created"))) << target;
    const struct stat st = statOf(dir.file("JOB.CFG"));
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << target << ": the link is left as it is";
    EXPECT_EQ(st.st_uid, 65534u);
    std::filesystem::remove(dir.file("JOB.CFG"));
  }
}

TEST_F(RecordTarget, RecordGoesWhereTheNameSaysWhenTheJobMovedItsFile) {
  job("JOB.CFG", "mv JOB.CFG MOVED.CFG");
  RunResult r = runQuorvex({"JOB.CFG"}, {.cwd = dir.path()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(readFile(dir.file("JOB.CFG")), recorded("mv JOB.CFG MOVED.CFG"));
  EXPECT_EQ(readFile(dir.file("MOVED.CFG")), jobText("1", "mv JOB.CFG MOVED.CFG", "0"));
  EXPECT_EQ(statOf(dir.file("JOB.CFG")).st_mode & 07777, 0600u);
}

TEST_F(RecordTarget, FileReplacedByTheJobIsRecordedUnderTheNameItMatches) {
  // sed -i gives the file a new inode under the same lower-case name; the
  // upper-case name on the command line still matches it.
  job("weekly.cfg", "sed -i s/x/x/ weekly.cfg");
  RunResult r = runQuorvex({"WEEKLY.CFG"}, {.cwd = dir.path()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(readFile(dir.file("weekly.cfg")), recorded("sed -i s/x/x/ weekly.cfg"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("WEEKLY.CFG")));
}

TEST_F(RecordTarget, NameMadeAmbiguousByTheJob) {
  // Another case variant beside the file that was read: that file gets the
  // record. Two new variants and the file gone: no choice is made (64).
  job("daily.cfg", "echo x > Daily.cfg");
  RunResult r = runQuorvex({"DAILY.CFG"}, {.cwd = dir.path()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(readFile(dir.file("daily.cfg")), recorded("echo x > Daily.cfg"));
  EXPECT_EQ(readFile(dir.file("Daily.cfg")), "x\n");

  job("other.cfg", "rm other.cfg; echo x > Other.cfg; echo y > OTHER.cfg");
  r = runQuorvex({"OTHER.CFG"}, {.cwd = dir.path()});
  EXPECT_OUTPUT(r.out, header() + reading("OTHER.CFG") +
                           running("rm other.cfg; echo x > Other.cfg; echo y > OTHER.cfg") + completed("OTHER.CFG") +
                           generalError(64) +
                           causeOf(dir.file("other.cfg"), ErrorCode::BadFileName, Cause::NameAmbiguous) +
                           done());
  EXPECT_EQ(readFile(dir.file("Other.cfg")), "x\n");
  EXPECT_EQ(readFile(dir.file("OTHER.cfg")), "y\n");
}

TEST_F(RecordTarget, NewFileTakesTheOwnerAndModeOfTheFileThatWasRead) {
  // At a name the command left empty, or where it put a file of its own of
  // another mode, the new file takes the mode of the file that was read.
  for (const std::string command : {"rm JOB.CFG", "rm JOB.CFG; echo planted > JOB.CFG; chmod 666 JOB.CFG"}) {
    job("JOB.CFG", command, 0640);
    RunResult r = runQuorvex({"JOB.CFG"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(readFile(dir.file("JOB.CFG")), recorded(command)) << command;
    const struct stat st = statOf(dir.file("JOB.CFG"));
    EXPECT_EQ(st.st_uid, geteuid()) << command;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << command;
  }
}

TEST_F(RecordTarget, FilePlantedByAnotherUserIsNeverWrittenInPlace) {
  // Nobody runs a job of its own in a sticky directory; the job removes its
  // file and, while it waits, another user (65533) puts a file writable by
  // all at the name. Nobody may not replace it there: 70, the planted file
  // untouched, and the run goes on with the next job file.
  if (geteuid() != 0 || !haveProgram("setpriv")) GTEST_SKIP() << "needs root and setpriv for two other users";
  ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
  const std::string command = "rm JOB.CFG; : > GONE; while [ ! -e PLANTED ]; do sleep 0.01; done";
  job("JOB.CFG", command);
  ASSERT_EQ(chown(dir.file("JOB.CFG").c_str(), 65534, 65534), 0);
  writeFile(dir.file("LATER.CFG"), jobText("1", "true", todayText()));
  ASSERT_EQ(chown(dir.file("LATER.CFG").c_str(), 65534, 65534), 0);
  std::thread planter([&] {
    for (int i = 0; i < 3000 && !std::filesystem::exists(dir.file("GONE")); ++i) usleep(5000);
    writeFile(dir.file("JOB.CFG.new"), "planted\n");
    EXPECT_EQ(chown(dir.file("JOB.CFG.new").c_str(), 65533, 65533), 0);
    chmod(dir.file("JOB.CFG.new").c_str(), 0666);
    std::filesystem::rename(dir.file("JOB.CFG.new"), dir.file("JOB.CFG"));
    writeFile(dir.file("PLANTED"), "");
  });
  RunResult r = runQuorvex({"JOB.CFG", "LATER.CFG"}, {.cwd = dir.path(), .prefix = kAsNobody});
  planter.join();
  EXPECT_OUTPUT(r.out, header() + reading("JOB.CFG") + running(command) + completed("JOB.CFG") + generalError(70) +
                           causeOf(dir.file("JOB.CFG"), ErrorCode::PermissionDenied, Cause::ReplaceRefused)
                               .withDetail("a file owned by user 65533 stands at " + dir.file("JOB.CFG") +
                                           ", and is left as it is") +
                           reading("LATER.CFG") + notDue() + done());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readFile(dir.file("JOB.CFG")), "planted\n");
  EXPECT_EQ(statOf(dir.file("JOB.CFG")).st_uid, 65533u);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"GONE", "JOB.CFG", "LATER.CFG", "PLANTED"})) << "no temporary file left";
}

TEST_F(RecordTarget, LinkTheJobPutAtItsNameIsFollowedOnlyToAFileNoOneElseCanChange) {
  // The job swaps its file for a link of its own: to a file in a directory
  // only the runner can change, the link is followed; to one in a directory
  // that everyone can write, the link itself is replaced. So is a link of
  // the runner's that leads on through another user's link (nobody's, as
  // root makes it): that user chose where it leads, even to a file of the
  // runner's that no one else can change.
  struct Case {
    const char* what;
    mode_t dirMode;  // of the directory the file is in
    bool throughTheirs;
    bool followed;
  } cases[] = {
      {"to a file no one else can change", 0755, false, true},
      {"to a file in a directory every user can write", 0777, false, false},
      {"through another user's link to a file no one else can change", 0755, true, false},
  };
  for (const auto& c : cases) {
    // The last case: the others have run.
    if (c.throughTheirs && geteuid() != 0) GTEST_SKIP() << "needs root to make another user's link";
    TempDir real;
    ASSERT_EQ(chmod(real.path().c_str(), c.dirMode), 0);
    writeFile(real.file("job.cfg"), "old\r\n");
    ASSERT_EQ(chmod(real.file("job.cfg").c_str(), 0600), 0);
    std::string target = real.file("job.cfg");
    if (c.throughTheirs) {
      ASSERT_EQ(symlink(target.c_str(), dir.file("THEIRS").c_str()), 0);
      ASSERT_EQ(lchown(dir.file("THEIRS").c_str(), 65534, 65534), 0);
      target = dir.file("THEIRS");
    }
    const std::string command = "rm JOB.CFG; ln -s " + target + " JOB.CFG";
    job("JOB.CFG", command);
    RunResult r = runQuorvex({"JOB.CFG"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out;
    EXPECT_EQ(S_ISLNK(statOf(dir.file("JOB.CFG")).st_mode), c.followed) << c.what;
    EXPECT_EQ(readFile(real.file("job.cfg")), c.followed ? recorded(command) : "old\r\n") << c.what;
    EXPECT_EQ(readFile(dir.file("JOB.CFG")), recorded(command)) << c.what;
    std::filesystem::remove(dir.file("JOB.CFG"));
    std::filesystem::remove(dir.file("THEIRS"));
  }
}

}  // namespace
