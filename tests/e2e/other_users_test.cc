// Job files in folders that users and groups made for the test share: a job
// that anyone but the runner and root could have changed is not run, and
// groups count as the whole user and group databases define them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "e2e/other_users.h"
#include "e2e/stream_text.h"
#include "support/fuse_mount.h"
#include "support/harness.h"
#include "support/users.h"

namespace {

using namespace qtest;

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
      EXPECT_OUTPUT(r.out, header() + reading("SHARED/A.JOB") + generalError(70) +
                               causeOf(dir.file("shared/A.JOB"), ErrorCode::PermissionDenied, Cause::OthersCanChange)
                                   .withDetail("directory " + dir.file("shared") + " is writable by group " +
                                               std::to_string(crew.gid()) + " (" + crew.name() + "), which " +
                                               mallory.name() + " is in") +
                               later)
          << c.what;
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
  // Refused for the folder while bob is in ann's group, and for the file
  // while its ACL lets him write it.
  const std::string annsGroup = std::to_string(ann.gid()) + " (" + ann.name() + ")";
  const CauseOf othersCanChange = causeOf(dir.file("ann/J.JOB"), ErrorCode::PermissionDenied, Cause::OthersCanChange);
  const Expected refusedForTheFolder =
      header() + reading("J.JOB") + generalError(70) +
      othersCanChange.withDetail("directory " + dir.file("ann") + " is writable by group " + annsGroup + ", which " +
                                 bob.name() + " is in") +
      done();
  const Expected refusedForTheFile =
      header() + reading("J.JOB") + generalError(70) +
      othersCanChange.withDetail("the job file is writable by group " + annsGroup +
                                 " and the users and groups of its ACL") +
      done();

  auto r = runAsAnn();
  EXPECT_EQ(r.out, runs) << r.err;
  EXPECT_EQ(readFile(dir.file("ann/J.JOB")), recorded);
  EXPECT_EQ(readFile(dir.file("ann/RAN")), "ran\n");

  ASSERT_TRUE(addMember(ann.name(), bob.name()));
  r = runAsAnn();
  EXPECT_OUTPUT(r.out, refusedForTheFolder) << "bob is in ann's group";
  EXPECT_EQ(r.status, 1);
  ASSERT_TRUE(removeMember(ann.name(), bob.name()));
  EXPECT_EQ(readFile(dir.file("ann/RAN")), "ran\n");

  if (!haveProgram("setfacl")) GTEST_SKIP() << "setfacl is not installed (package acl)";
  ASSERT_EQ(runProgram({"setfacl", "-m", "u:" + bob.name() + ":rw", dir.file("ann/J.JOB")}).status, 0);
  r = runAsAnn();
  EXPECT_OUTPUT(r.out, refusedForTheFile) << "an ACL lets bob write";
  ASSERT_EQ(runProgram({"setfacl", "-b", dir.file("ann/J.JOB")}).status, 0);
  r = runAsAnn();
  EXPECT_EQ(r.out, runs) << "the ACL removed";
  EXPECT_EQ(readFile(dir.file("ann/RAN")), "ran\nran\n");
}

TEST_F(OtherUsers, ACLThatCannotBeReadCountsAsOne) {
  // Ann's 0664 job file in her 0775 folder, on a file system of root's
  // (faultfs, mounted in a namespace of its own) that fails the reading of
  // the file's ACL: what its group bits mean cannot be known, so her group
  // may not write it. Where the reading works, she runs it.
  if (const auto why = whyNoFaultFs(); !why.empty()) GTEST_SKIP() << why;
  TestUser ann("ann");
  ASSERT_TRUE(ann.made());
  makeDir(dir.file("ann"));
  own("ann", ann.uid(), ann.gid(), 0775);
  makeDir(dir.file("mnt"));
  std::string asAnn;
  for (const std::string& word : ann.as()) asAnn += word + " ";
  const std::string annsGroup = std::to_string(ann.gid()) + " (" + ann.name() + ")";
  struct Case {
    const char* what;
    std::vector<std::string> faults;
    bool runs;
  } cases[] = {
      {"the ACL cannot be read", {"getxattr=EIO:J.JOB"}, false},
      {"the same file system, reading every ACL", {"getxattr=EIO:NONE"}, true},
  };
  for (const auto& c : cases) {
    writeFile(dir.file("ann/J.JOB"), markingJob(), 0664);
    own("ann/J.JOB", ann.uid(), ann.gid(), 0664);
    FaultFsMount mount{.dir = dir.path(), .source = "ann", .mountpoint = "mnt", .options = c.faults};
    const auto r = runOnFaultFs(mount, asAnn + "\"$Q\" J.JOB; echo status=$?");
    if (!r.mounted) GTEST_SKIP() << "faultfs could not be mounted: " << r.run.err;
    if (c.runs) {
      EXPECT_EQ(r.run.out, header() + reading("J.JOB") + running("echo ran >> RAN") + completed("J.JOB") + done() +
                               "status=0\n")
          << c.what << "\n" << r.run.err;
      EXPECT_TRUE(exists("ann/RAN")) << c.what;
    } else {
      EXPECT_OUTPUT(r.run.out, header() + reading("J.JOB") + generalError(70) +
                                   causeOf(dir.file("mnt/J.JOB"), ErrorCode::PermissionDenied, Cause::OthersCanChange)
                                       .withDetail("the job file is writable by group " + annsGroup +
                                                   " and the users and groups of its ACL") +
                                   done() + "status=1\n")
          << c.what << "\n" << r.run.err;
      EXPECT_FALSE(exists("ann/RAN")) << c.what;
      EXPECT_EQ(readFile(dir.file("ann/J.JOB")), markingJob()) << c.what;
    }
    std::filesystem::remove(dir.file("ann/RAN"));
  }
}

// Another user's job text, written into a job file they can write.
constexpr const char* kAttack = "printf '0\\r\\necho ATTACK $(id -u) > PWNED\\r\\n0\\r\\n' > J.JOB";

TEST_F(OtherUsers, RootsGroupIsNoPrivateGroup) {
  // Several systems give a service account group 0 as its primary group:
  // its members may then write every root:root file of mode 0664.
  writeFile(dir.file("J.JOB"), markingJob(), 0664);
  writeFile(dir.file("LATER.JOB"), jobText("0", "true", "0"));
  // Refused even while no other account has group 0: one may get it any day.
  const CauseOf why = causeOf(dir.file("J.JOB"), ErrorCode::PermissionDenied, Cause::OthersCanChange)
                          .withDetail("the job file is writable by group 0 (root)");
  auto r = runQuorvex({"J.JOB"}, {.cwd = dir.path(), .faketime = kJune15});
  EXPECT_OUTPUT(r.out, header() + reading("J.JOB") + generalError(70) + why + done());
  EXPECT_FALSE(exists("RAN"));
  TestUser zero("zero", 0);
  ASSERT_TRUE(zero.made());
  const auto attack = as(zero, kAttack, dir.path());
  ASSERT_EQ(attack.status, 0) << attack.err;
  r = runQuorvex({"J.JOB", "LATER.JOB"}, {.cwd = dir.path(), .faketime = kJune15});
  EXPECT_OUTPUT(r.out, header() + reading("J.JOB") + generalError(70) + why + reading("LATER.JOB") + running("true") +
                           completed("LATER.JOB") + done());
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(exists("PWNED"));
  const auto check = runQuorvex({"--check", "J.JOB"}, {.cwd = dir.path(), .faketime = kJune15});
  EXPECT_OUTPUT_HOLDS(check.out, generalError(70) + why);
}

TEST_F(OtherUsers, PrivateGroupIsNoOnesButItsOwnersInTheWholeDatabases) {
  // Ann's 0664 job file in her 0775 folder: her private group may write
  // it only while the databases put no one else in that group in any way.
  TestUser ann("ann");
  TestUser mallory("mal");
  ASSERT_TRUE(ann.made() && mallory.made());
  makeDir(dir.file("ann"));
  own("ann", ann.uid(), ann.gid(), 0775);
  std::vector<std::string> argv = ann.as();
  argv.insert(argv.end(), {quorvexPath(), "J.JOB"});
  // The refusal, with what lets someone else into ann's group.
  const auto refused = [&](const std::string& how) {
    return header() + reading("J.JOB") + generalError(70) +
           causeOf(dir.file("ann/J.JOB"), ErrorCode::PermissionDenied, Cause::OthersCanChange)
               .withDetail("directory " + dir.file("ann") + " is writable by group " + std::to_string(ann.gid()) +
                           " (" + ann.name() + "), " + how) +
           done();
  };
  struct Case {
    const char* what;
    std::function<void()> let;     // puts mallory in ann's group, one way
    std::function<void()> undo;
    bool canWrite;                 // mallory can write the file herself then
    std::function<std::string()> how;  // what the refusal says lets someone in
  };
  std::unique_ptr<TestUser> primary;
  std::unique_ptr<TestGroup> twin;
  const Case cases[] = {
      {"a user whose primary group is ann's",
       [&] { primary = std::make_unique<TestUser>("pri", ann.gid()); }, [&] { primary.reset(); }, true,
       [&] { return "which " + primary->name() + " is in"; }},
      {"a second group entry with ann's group id lists mallory",
       [&] {
         twin = std::make_unique<TestGroup>("twin", ann.gid());
         ASSERT_TRUE(twin->made() && addMember(twin->name(), mallory.name()));
       },
       [&] { twin.reset(); }, true, [&] { return "which " + mallory.name() + " is in"; }},
      // Ann reads the shadow group file as a member of its group.
      {"the shadow group file makes mallory an administrator of ann's group",
       [&] { ASSERT_TRUE(addMember("shadow", ann.name()) && setAdministrator(ann.name(), mallory.name())); },
       [&] { ASSERT_TRUE(setAdministrator(ann.name(), "") && removeMember("shadow", ann.name())); }, false,
       [&] { return "which " + mallory.name() + " is in"; }},
      {"ann's group has a password",
       [&] { ASSERT_TRUE(addMember("shadow", ann.name()) && setGroupPassword(ann.name(), true)); },
       [&] { ASSERT_TRUE(setGroupPassword(ann.name(), false) && removeMember("shadow", ann.name())); }, false,
       [] { return std::string("which has a password that lets anyone in"); }},
  };
  for (const auto& c : cases) {
    writeFile(dir.file("ann/J.JOB"), markingJob(), 0664);
    own("ann/J.JOB", ann.uid(), ann.gid(), 0664);
    c.let();
    if (c.canWrite) {
      const TestUser& writer = primary ? *primary : mallory;
      const auto attack = as(writer, kAttack, dir.file("ann"));
      ASSERT_EQ(attack.status, 0) << c.what << ": " << attack.err;
    }
    const auto r = runProgram(argv, {.cwd = dir.file("ann")});
    EXPECT_OUTPUT(r.out, refused(c.how())) << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_FALSE(exists("ann/PWNED")) << c.what;
    EXPECT_FALSE(exists("ann/RAN")) << c.what;
    c.undo();
    std::filesystem::remove(dir.file("ann/PWNED"));
  }
  // A user database that finds ann but lists everyone else only (she is
  // in a directory service that does not enumerate its users): who else
  // has her group as theirs cannot be known.
  writeFile(dir.file("ann/J.JOB"), markingJob(), 0664);
  own("ann/J.JOB", ann.uid(), ann.gid(), 0664);
  auto r = runProgram(argv, {.cwd = dir.file("ann"),
                             .env = {"LD_PRELOAD=" QTEST_UNLISTED_USERS, "QTEST_UNLISTED_UID=" + std::to_string(ann.uid())}});
  EXPECT_OUTPUT(r.out, refused("whose members cannot be listed")) << "the databases do not list ann";
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(exists("ann/RAN"));
  // With no one else in it, the group is ann's own again.
  r = runProgram(argv, {.cwd = dir.file("ann")});
  EXPECT_EQ(r.out, header() + reading("J.JOB") + running("echo ran >> RAN") + completed("J.JOB") + done());
}

}  // namespace
