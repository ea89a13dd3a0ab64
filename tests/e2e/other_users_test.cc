// Job files in folders that users and groups made for the test share: a job
// that anyone but the runner and root could have changed is not run. The
// users and groups are made and removed here (tests/support/users.h).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "e2e/stream_text.h"
#include "support/harness.h"
#include "support/users.h"

namespace {

using namespace qtest;

constexpr const char* kJune15 = "2026-06-15 12:00:00";  // day 166

class OtherUsers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = whyNoTestUsers(); !why.empty()) GTEST_SKIP() << why;
    if (const auto why = whyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
  }
  // A job that appends a line to RAN in the current directory, were it
  // ever run.
  static std::string markingJob() { return jobText("0", "echo ran >> RAN", "0"); }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir.file(name)); }
  void own(const std::string& name, uid_t uid, gid_t gid, mode_t mode) {
    ASSERT_EQ(lchown(dir.file(name).c_str(), uid, gid), 0) << name;
    ASSERT_EQ(chmod(dir.file(name).c_str(), mode), 0) << name;
  }
  TempDir dir;
};

TEST_F(OtherUsers, DirectoryThatAnotherGroupCanWrite) {
  // The folder's group has a member other than root: they could replace
  // root's job file while root's run reads others, and root would run it.
  TestUser mallory("mal");
  TestGroup crew("crew");
  ASSERT_TRUE(mallory.made() && crew.made());
  ASSERT_TRUE(addMember(crew.name(), mallory.name()));
  struct Case {
    const char* what;
    mode_t folder;
    bool replaced;  // mallory has put a file of hers in its place
    bool runs;
  } cases[] = {
      {"group-writable folder", 0775, false, false},
      {"replaced by a member of the group", 0775, true, false},
      {"root:group 2775, like /var/local", 02775, false, false},
      {"the same folder made sticky", 01775, false, true},
  };
  for (const auto& c : cases) {
    makeDir(dir.file("shared"));
    own("shared", 0, crew.gid(), c.folder);
    writeFile(dir.file("shared/A.JOB"), markingJob(), 0644);
    if (c.replaced) {
      std::vector<std::string> argv = mallory.as();
      argv.insert(argv.end(), {"sh", "-c", "printf '0\\r\\necho MALLORY $(id -u) > PWNED\\r\\n0\\r\\n' > new && mv -f new A.JOB"});
      ASSERT_EQ(runProgram(argv, {.cwd = dir.file("shared")}).status, 0) << c.what;
    }
    const std::string before = readFile(dir.file("shared/A.JOB"));
    writeFile(dir.file("LATER.JOB"), jobText("0", "true", "0"));
    const auto r = runQuorvex({"SHARED/A.JOB", "LATER.JOB"}, {.cwd = dir.path(), .faketime = kJune15});
    const std::string later = reading("LATER.JOB") + running("true") + completed("LATER.JOB") + done();
    if (c.runs) {
      EXPECT_EQ(r.out, header() + reading("SHARED/A.JOB") + running("echo ran >> RAN") +
                           completed("SHARED/A.JOB") + later)
          << c.what;
      EXPECT_TRUE(exists("RAN")) << c.what;
    } else {
      EXPECT_EQ(r.out, header() + reading("SHARED/A.JOB") + generalError(70) + later) << c.what;
      EXPECT_EQ(r.status, 1) << c.what;
      EXPECT_FALSE(exists("RAN")) << c.what;
      EXPECT_FALSE(exists("PWNED")) << c.what;
      EXPECT_EQ(readFile(dir.file("shared/A.JOB")), before) << c.what;
    }
    std::filesystem::remove_all(dir.file("shared"));
    std::filesystem::remove(dir.file("RAN"));
  }
}

TEST_F(OtherUsers, PrivateGroupMayWriteUnlessSomeoneElseIsInIt) {
  // Ann's job file and folder are writable by her private group, which
  // only she is in: she runs it. With another member, or an ACL that lets
  // another user write, she does not.
  TestUser ann("ann");
  TestUser bob("bob");
  ASSERT_TRUE(ann.made() && bob.made());
  makeDir(dir.file("ann"));
  own("ann", ann.uid(), ann.gid(), 0775);
  writeFile(dir.file("ann/J.JOB"), markingJob(), 0664);
  own("ann/J.JOB", ann.uid(), ann.gid(), 0664);
  // As ann, on the real date: the date library cannot be shared with her.
  std::vector<std::string> argv = ann.as();
  argv.insert(argv.end(), {quorvexPath(), "J.JOB"});
  auto runAsAnn = [&] { return runProgram(argv, {.cwd = dir.file("ann")}); };
  const std::string recorded = jobText("0", "echo ran >> RAN", todayText());
  const std::string runs = header() + reading("J.JOB") + running("echo ran >> RAN") +
                           completed("J.JOB") + done();
  const std::string refused = header() + reading("J.JOB") + generalError(70) + done();

  auto r = runAsAnn();
  EXPECT_EQ(r.out, runs) << r.err;
  EXPECT_EQ(readFile(dir.file("ann/J.JOB")), recorded);
  EXPECT_EQ(readFile(dir.file("ann/RAN")), "ran\n");

  ASSERT_TRUE(addMember(ann.name(), bob.name()));
  r = runAsAnn();
  EXPECT_EQ(r.out, refused) << "bob is in ann's group";
  EXPECT_EQ(r.status, 1);
  ASSERT_TRUE(removeMember(ann.name(), bob.name()));
  EXPECT_EQ(readFile(dir.file("ann/RAN")), "ran\n");

  if (!haveProgram("setfacl")) GTEST_SKIP() << "setfacl is not installed (package acl)";
  ASSERT_EQ(runProgram({"setfacl", "-m", "u:" + bob.name() + ":rw", dir.file("ann/J.JOB")}).status, 0);
  r = runAsAnn();
  EXPECT_EQ(r.out, refused) << "an ACL lets bob write";
  ASSERT_EQ(runProgram({"setfacl", "-b", dir.file("ann/J.JOB")}).status, 0);
  r = runAsAnn();
  EXPECT_EQ(r.out, runs) << "the ACL removed";
  EXPECT_EQ(readFile(dir.file("ann/RAN")), "ran\nran\n");
}

}  // namespace
