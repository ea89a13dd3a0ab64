// Who may read a job file stays as it was across its record, which replaces
// it with a new file: the new file has exactly the job file's access ACL
// (none where it had none, whatever the directory's default ACL gives a new
// file), its user.* attributes and its security label, and no other
// security.* or trusted.* attribute. An ACL of a kind that cannot be given
// by its bytes leaves the job file to be rewritten in place.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "e2e/other_users.h"
#include "support/fuse_mount.h"
#include "support/harness.h"

namespace {

using namespace qtest;

const std::string kJob = jobText("1", "true", "0");

// getfacl's entries of the file, by number (no header), or why not.
std::string aclOf(const std::string& path) {
  const RunResult r = runProgram({"getfacl", "-c", "-n", path});
  return r.status == 0 ? r.out : "getfacl failed: " + r.err;
}

void setAcl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"setfacl"};
  argv.insert(argv.end(), args.begin(), args.end());
  const RunResult r = runProgram(argv);
  ASSERT_EQ(r.status, 0) << r.err;
}

struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

std::vector<std::string> attributeNames(const std::string& path) {
  std::vector<char> list(65536);
  const ssize_t n = llistxattr(path.c_str(), list.data(), list.size());
  std::vector<std::string> names;
  for (std::size_t at = 0; n > 0 && at < static_cast<std::size_t>(n); at += names.back().size() + 1)
    names.emplace_back(&list[at]);
  std::sort(names.begin(), names.end());
  return names;
}

std::string attribute(const std::string& path, const std::string& name) {
  char value[256];
  const ssize_t n = lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
  return n < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(n));
}

// Runs the due job J.JOB in `dir` (as the user `prefix` makes the runner)
// and checks that its record replaced it.
void recordByReplacing(const std::string& dir, const std::vector<std::string>& prefix = {}) {
  const ino_t before = statOf(dir + "/J.JOB").st_ino;
  const RunResult r = runQuorvex({"J.JOB"}, {.cwd = dir, .prefix = prefix});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(readFile(dir + "/J.JOB"), jobText("1", "true", todayText()));
  EXPECT_NE(statOf(dir + "/J.JOB").st_ino, before) << "rewritten in place, not replaced";
}

TEST(KeptAttributes, RecordGivesTheNewFileExactlyTheJobFilesAccessAcl) {
  // As root, and as an ordinary user, who owns the job file and the new
  // one. Nobody (65534) is the user the ACLs name; as root, nobody then
  // tries to read the new file.
  if (!haveProgram("setfacl") || !haveProgram("getfacl")) GTEST_SKIP() << "setfacl is not installed (package acl)";
  struct Case {
    const char* what;
    mode_t mode;
    std::vector<std::string> acl;         // setfacl -m of the job file
    std::vector<std::string> defaultAcl;  // setfacl -d -m of its directory
    bool nobodyReads;
  } cases[] = {
      // The owning group must not get the mask's read access that only
      // nobody had.
      {"an ACL that lets one user read", 0600, {"u:65534:r"}, {}, true},
      // The temporary file inherits the default ACL, which a mode set over
      // it would open to nobody.
      {"no ACL, in a directory with a default ACL", 0640, {}, {"u:65534:rw"}, false},
      {"an ACL of its own, in a directory with another default", 0600, {"u:65534:r,g:65534:r"}, {"u:65534:rw"}, true},
      {"an ACL and the set-group-ID bit", 02640, {"u:65534:r"}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    writeFile(d.file("J.JOB"), kJob, c.mode & 0777);
    ASSERT_EQ(chmod(d.file("J.JOB").c_str(), c.mode), 0);
    for (const auto& entries : c.acl) setAcl({"-m", entries, d.file("J.JOB")});
    for (const auto& entries : c.defaultAcl) setAcl({"-d", "-m", entries, d.path()});
    const std::string acl = aclOf(d.file("J.JOB"));
    const mode_t mode = statOf(d.file("J.JOB")).st_mode & 07777;
    recordByReplacing(d.path());
    EXPECT_EQ(aclOf(d.file("J.JOB")), acl);
    EXPECT_EQ(statOf(d.file("J.JOB")).st_mode & 07777, mode);
    if (geteuid() == 0 && whyNotAsNobody().empty()) {
      std::vector<std::string> cat = asNobody();
      cat.insert(cat.end(), {"cat", d.file("J.JOB")});
      EXPECT_EQ(runProgram(cat).status == 0, c.nobodyReads);
    }
  }
}

TEST(KeptAttributes, UserAttributesAndTheLabelPassNoOtherSecurityOrTrustedOnes) {
  // user.* attributes any owner may set, and an ordinary runner's record
  // gives them as root's does; the others root may set (where no security
  // module claims them, the file system keeps them as given), and those an
  // ordinary user may not set are left out of the test as that user.
  struct Attribute {
    const char* name;
    std::string value;
    bool kept;
  } attributes[] = {
      {"user.origin", "made by hand", true},
      {"user.empty", "", true},
      {"security.selinux", std::string("system_u:object_r:etc_t:s0", 27), true},
      {"security.SMACK64", "_", true},
      {"security.ima", std::string("\x04\x04", 2) + std::string(32, '\x11'), false},
      {"security.evm", std::string("\x03", 1) + std::string(20, '\x22'), false},
      // Version 2 file capabilities, effective: CAP_NET_BIND_SERVICE.
      {"security.capability", std::string("\x01\x00\x00\x02\x00\x04\x00\x00", 8) + std::string(12, '\0'), false},
      {"trusted.origin", "t", false},
  };
  TempDir d;
  writeFile(d.file("J.JOB"), kJob, 0600);
  std::vector<std::string> kept, set;
  for (const auto& a : attributes) {
    if (lsetxattr(d.file("J.JOB").c_str(), a.name, a.value.data(), a.value.size(), 0) != 0) {
      ASSERT_NE(std::string(a.name).rfind("user.", 0), 0u) << "user attributes cannot be set here";
      continue;  // not permitted for an ordinary user
    }
    set.push_back(a.name);
    if (a.kept) kept.push_back(a.name);
  }
  std::sort(set.begin(), set.end());
  std::sort(kept.begin(), kept.end());
  ASSERT_EQ(attributeNames(d.file("J.JOB")), set);
  recordByReplacing(d.path());
  EXPECT_EQ(attributeNames(d.file("J.JOB")), kept);
  for (const auto& a : attributes) {
    if (std::find(kept.begin(), kept.end(), a.name) != kept.end()) {
      EXPECT_EQ(attribute(d.file("J.JOB"), a.name), a.value) << a.name;
    }
  }
}

TEST_F(OtherUsers, LabelThatTheRunnerMayNotGiveIsLeftToThePolicy) {
  // An ordinary runner's job file, labelled by root with a label that only
  // a process with CAP_MAC_ADMIN (or, where no security module claims it,
  // CAP_SYS_ADMIN) may set. The new file keeps the one the policy gives it
  // (here none); the ACL and the user attributes pass, and the record
  // stands.
  if (!haveProgram("setfacl") || !haveProgram("getfacl")) GTEST_SKIP() << "setfacl is not installed (package acl)";
  TestUser ann("ann");
  ASSERT_TRUE(ann.made());
  makeDir(dir.file("ann"), 0700);
  writeFile(dir.file("ann/J.JOB"), kJob, 0600);
  setAcl({"-m", "u:65534:r", dir.file("ann/J.JOB")});
  const std::string label = "quorvex-test";
  ASSERT_EQ(lsetxattr(dir.file("ann/J.JOB").c_str(), "security.SMACK64", label.data(), label.size(), 0), 0);
  ASSERT_EQ(lsetxattr(dir.file("ann/J.JOB").c_str(), "user.origin", "x", 1, 0), 0);
  own("ann", ann.uid(), ann.gid(), 0700);
  own("ann/J.JOB", ann.uid(), ann.gid(), 0640);
  const std::string acl = aclOf(dir.file("ann/J.JOB"));
  recordByReplacing(dir.file("ann"), ann.as());
  EXPECT_EQ(statOf(dir.file("ann/J.JOB")).st_uid, ann.uid());
  EXPECT_EQ(aclOf(dir.file("ann/J.JOB")), acl);
  EXPECT_EQ(attribute(dir.file("ann/J.JOB"), "user.origin"), "x");
  EXPECT_NE(attribute(dir.file("ann/J.JOB"), "security.SMACK64"), label);
}

TEST(KeptAttributes, AclOfAnotherKindIsKeptByARewriteInPlace) {
  // A file system whose files list an ACL of its own (as NFS 4 lists
  // system.nfs4_acl), which cannot be given to a new file by its bytes:
  // the job file is rewritten in place. Where there is no old file to
  // rewrite (its command moved it away), the new file's group gets nothing,
  // whatever the moved file's mode said it got.
  const std::string why = whyNoFaultFs();
  if (!why.empty()) GTEST_SKIP() << why;
  TempDir d;
  makeDir(d.file("src"));
  makeDir(d.file("mnt"));
  writeFile(d.file("src/J.JOB"), kJob, 0640);
  writeFile(d.file("src/K.JOB"), jobText("1", "mv K.JOB OLD", "0"), 0640);
  const ino_t before = statOf(d.file("src/J.JOB")).st_ino;
  const FaultFsRun r =
      runOnFaultFs({.dir = d.path(), .options = {"xattr=/J.JOB=system.nfs4_acl", "xattr=/OLD=system.nfs4_acl"}},
                   "$Q J.JOB K.JOB > /dev/null; echo status=$?");
  if (!r.mounted) GTEST_SKIP() << "faultfs could not be mounted: " << r.run.err;
  EXPECT_EQ(r.run.out, "status=0\n") << r.run.err;
  EXPECT_EQ(readFile(d.file("src/J.JOB")), jobText("1", "true", todayText()));
  EXPECT_EQ(statOf(d.file("src/J.JOB")).st_ino, before) << "replaced, not rewritten in place";
  EXPECT_EQ(statOf(d.file("src/J.JOB")).st_mode & 07777, 0640u);
  EXPECT_EQ(readFile(d.file("src/K.JOB")), jobText("1", "mv K.JOB OLD", todayText()));
  EXPECT_EQ(statOf(d.file("src/K.JOB")).st_mode & 07777, 0600u);
}

}  // namespace
