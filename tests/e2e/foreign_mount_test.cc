// Mounts on a job file's path that someone other than the runner and root
// controls. A user who can add a directory to the path (here: at a missing
// directory inside one that every user may add to, as /tmp) mounts a FUSE
// file system there whose daemon claims root's owner and modes, and can
// make any call into it wait for ever; a mount helper mounts media or an
// image for a user, whose files' owners the user chose. A run refuses such
// a job file before it enters the mount, due or not, and goes on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "e2e/other_users.h"
#include "e2e/stream_text.h"
#include "support/fuse_mount.h"
#include "support/harness.h"
#include "support/users.h"

namespace {

using namespace qtest;

const std::string kLater = reading("LATER.JOB") + running("true") + completed("LATER.JOB");
constexpr const char* kJune15 = "2026-06-15 12:00:00";

// Why another user cannot mount faultfs here, or "".
std::string whyNoUserFuse() {
  if (const auto why = whyNoFaultFs(); !why.empty()) return why;
  if (!haveProgram("fusermount3")) return "fusermount3 is not installed (package fuse3)";
  return "";
}

// The attack: mallory makes shared/jobs and mounts over it her own folder,
// which faultfs shows as root's (the folder 0755, the job file 0600), with
// `faults` too; root then runs the script in shared/.
FaultFsRun mountedByMallory(const TempDir& dir, const TestUser& mallory, std::vector<std::string> faults,
                            const std::string& script) {
  makeDir(dir.file("evil"), 0755);
  writeFile(dir.file("evil/J.JOB"), jobText("0", "echo ATTACK > PWNED", "0"), 0600);
  makeDir(dir.file("shared"), 01777);
  makeDir(dir.file("shared/jobs"), 0755);
  for (const char* name : {"evil", "evil/J.JOB", "shared/jobs"})
    EXPECT_EQ(lchown(dir.file(name).c_str(), mallory.uid(), mallory.gid()), 0) << name;
  writeFile(dir.file("shared/LATER.JOB"), jobText("0", "true", "0"));
  std::vector<std::string> options = {"claim=/=0:0:0755", "claim=/J.JOB=0:0:0600"};
  options.insert(options.end(), faults.begin(), faults.end());
  FaultFsMount mount{.dir = dir.path(), .source = "evil", .mountpoint = "shared/jobs", .options = options,
                     .as = mallory.as(), .openFuse = true, .limitSeconds = 20, .env = {"D=" + dir.file("shared")}};
  return runOnFaultFs(mount, "cd \"$D\" || exit; " + script);
}

TEST_F(OtherUsers, FuseMountOfAnotherUserOnThePathIsRefusedBeforeItIsEntered) {
  if (const auto why = whyNoUserFuse(); !why.empty()) GTEST_SKIP() << why;
  TestUser mallory("mal");
  ASSERT_TRUE(mallory.made());
  struct Case {
    const char* what;
    std::vector<std::string> faults;
  } cases[] = {
      {"it claims root's owner and modes", {}},
      {"and every attribute call stalls", {"stall-getattr"}},
      {"and every open stalls", {"stall-open", "stall-opendir"}},
      {"and every listing and read stalls", {"stall-readdir", "stall-read"}},
  };
  for (const auto& c : cases) {
    const auto r = mountedByMallory(dir, mallory, c.faults,
                                    "timeout -s KILL 10 \"$Q\" jobs/J.JOB LATER.JOB; echo status=$?;"
                                    " timeout -s KILL 10 \"$Q\" --check JOBS/j.job; echo status=$?");
    if (!r.mounted) GTEST_SKIP() << "faultfs could not be mounted as another user: " << r.run.err;
    EXPECT_FALSE(r.timedOut) << c.what;
    // Refused before the mount is entered: the name says which job file.
    const CauseOf why = causeOf("JOBS/J.JOB", ErrorCode::PermissionDenied, Cause::OthersCanChange)
                            .withDetail("directory " + dir.file("shared/jobs") +
                                        " is the mount point of a FUSE file system of user " +
                                        std::to_string(mallory.uid()) + " (" + mallory.name() + ")");
    EXPECT_OUTPUT(r.run.out, header() + reading("JOBS/J.JOB") + generalError(70) + why + kLater + done() +
                                 "status=1\n" + checkHeader() + reading("JOBS/J.JOB") + generalError(70) + why +
                                 done() + "status=1\n")
        << c.what << "\n" << r.run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("shared/PWNED"))) << c.what;
    std::filesystem::remove_all(dir.file("shared"));
    std::filesystem::remove_all(dir.file("evil"));
  }
}

// The same mount made while the run goes on: the first job's command waits
// until mallory has mounted over shared/jobs, which held nothing of hers
// when the run started, the job file of root's that the second name finds
// there is hers. `options` are faultfs's beyond the claims.
FaultFsRun mountedDuringTheRun(const TempDir& dir, const TestUser& mallory, std::vector<std::string> options,
                               const std::string& names) {
  makeDir(dir.file("evil"), 0755);
  writeFile(dir.file("evil/J.JOB"), jobText("0", "echo ATTACK > PWNED", "0"), 0600);
  makeDir(dir.file("shared"), 01777);
  makeDir(dir.file("shared/jobs"), 0755);
  for (const char* name : {"evil", "evil/J.JOB", "shared/jobs"})
    EXPECT_EQ(lchown(dir.file(name).c_str(), mallory.uid(), mallory.gid()), 0) << name;
  writeFile(dir.file("shared/FIRST.JOB"), jobText("0", "touch MOUNT; sh ../wait.sh MOUNT.mounted", "0"));
  std::filesystem::create_symlink("jobs/J.JOB", dir.file("shared/LINK.JOB"));
  writeFile(dir.file("wait.sh"),
            "i=0; until [ -e \"$1\" ] || [ $i -gt 1000 ]; do sleep 0.01; i=$((i+1)); done\n", 0644);
  options.insert(options.begin(), {"claim=/=0:0:0755", "claim=/J.JOB=0:0:0600"});
  FaultFsMount mount{.dir = dir.path(), .source = "evil", .mountpoint = "shared/jobs", .options = options,
                     .as = mallory.as(), .openFuse = true, .limitSeconds = 20, .mountWhen = "shared/MOUNT"};
  return runOnFaultFs(mount, "cd shared && timeout -s KILL 10 \"$Q\" " + names + "; echo status=$?");
}

TEST_F(OtherUsers, FuseMountMadeDuringTheRunIsSeen) {
  if (const auto why = whyNoUserFuse(); !why.empty()) GTEST_SKIP() << why;
  TestUser mallory("mal");
  ASSERT_TRUE(mallory.made());
  const std::string point = dir.file("shared/jobs");
  const std::string owner =
      "a FUSE file system of user " + std::to_string(mallory.uid()) + " (" + mallory.name() + ")";
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::string names;
    std::string why;      // the detail of the refusal, who could change the job file
    std::string subject;  // who they are said of, where not the name as shown
  } cases[] = {
      // The job file's name leads into the mount.
      {"a name through the mount", {}, "FIRST.JOB jobs/J.JOB", "directory " + point + " is the mount point of " + owner},
      {"and every call stalls", {"stall-getattr", "stall-open", "stall-opendir", "stall-readdir"},
       "FIRST.JOB jobs/J.JOB", "directory " + point + " is the mount point of " + owner},
      // A link of root's leads into it: the walk that resolves the link meets it.
      {"a link into the mount", {}, "FIRST.JOB LINK.JOB", "directory " + point + " is the mount point of " + owner,
       dir.file("shared/LINK.JOB")},
      // The lookup goes from the root: the mount is met on the way.
      {"an absolute name", {}, "FIRST.JOB " + point + "/J.JOB", "directory " + point + " is the mount point of " + owner},
      // Without allow_other, the kernel will not even let root ask.
      {"a mount that shuts everyone else out", {"private"}, "FIRST.JOB jobs/J.JOB",
       point + " is on a FUSE file system of another user that lets no one else in"},
  };
  for (const auto& c : cases) {
    const auto r = mountedDuringTheRun(dir, mallory, c.options, c.names);
    if (!r.mounted) GTEST_SKIP() << "faultfs could not be mounted as another user: " << r.run.err;
    EXPECT_FALSE(r.timedOut) << c.what;
    const std::string second = c.names.substr(c.names.find(' ') + 1);
    std::string shown = second;
    for (char& ch : shown) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    const std::string subject = c.subject.empty() ? shown : c.subject;
    EXPECT_OUTPUT_HOLDS(r.run.out, reading(shown) + generalError(70) +
                                       causeOf(subject, ErrorCode::PermissionDenied, Cause::OthersCanChange)
                                           .withDetail(c.why))
        << c.what << "\n" << r.run.err;
    EXPECT_NE(r.run.out.find("status=1\n"), std::string::npos) << c.what << "\n" << r.run.out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("shared/PWNED"))) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir.file("PWNED"))) << c.what;
    std::filesystem::remove_all(dir.file("shared"));
    std::filesystem::remove_all(dir.file("evil"));
  }
}

TEST(Mounts, MountAHelperMadeForAUserIsRefused) {
  // A loop image mounted as a mount helper mounts media for a user: what
  // its files say of their owners is what the user put there.
  if (getuid() != 0 || !haveProgram("unshare")) GTEST_SKIP() << "needs root and unshare -m to mount an image";
  if (!haveProgram("mkfs.ext4")) GTEST_SKIP() << "mkfs.ext4 is not installed";
  if (fakeTimeLibrary().empty()) GTEST_SKIP() << "the faketime library is not installed";
  TempDir dir;
  makeDir(dir.file("media"));
  writeFile(dir.file("LATER.JOB"), jobText("0", "true", "0"));
  const std::string script =
      "mkdir -p /run/mount && mount -t tmpfs tmpfs /run/mount && truncate -s 8M img && mkfs.ext4 -q img &&"
      " { mount -o loop,uhelper=udisks2 img media 2>/dev/null || exit 3; } &&"
      " printf '0\\r\\necho ran > RAN\\r\\n0\\r\\n' > media/J.JOB && chmod 600 media/J.JOB &&"
      " \"$Q\" MEDIA/J.JOB LATER.JOB; echo status=$?";
  const auto r = runProgram({"unshare", "-m", "sh", "-c", script},
                            {.cwd = dir.path(), .env = {"Q=" + quorvexPath()}, .faketime = kJune15});
  if (r.status == 3) GTEST_SKIP() << "a loop device cannot be mounted here";
  EXPECT_OUTPUT(r.out, header() + reading("MEDIA/J.JOB") + generalError(70) +
                           causeOf("MEDIA/J.JOB", ErrorCode::PermissionDenied, Cause::OthersCanChange)
                               .withDetail("directory " + dir.file("media") +
                                           " is the mount point of a file system that udisks2 mounted for a user") +
                           kLater + done() + "status=1\n")
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("media/RAN")));
}

TEST(Mounts, WithoutTheMountTableEveryJobFileIsRefused) {
  // What cannot be seen cannot be ruled out.
  if (getuid() != 0 || !haveProgram("unshare")) GTEST_SKIP() << "needs root and unshare -m to hide /proc";
  if (QUORVEX_SANITIZED) GTEST_SKIP() << "a sanitized build cannot start without /proc";
  if (fakeTimeLibrary().empty()) GTEST_SKIP() << "the faketime library is not installed";
  TempDir dir;
  writeFile(dir.file("J.JOB"), jobText("0", "echo ran > RAN", "0"));
  const auto r = runProgram({"unshare", "-m", "sh", "-c", "umount -l /proc && \"$Q\" J.JOB; echo status=$?"},
                            {.cwd = dir.path(), .env = {"Q=" + quorvexPath()}, .faketime = kJune15});
  EXPECT_OUTPUT(r.out, header() + reading("J.JOB") + generalError(70) +
                           causeOf("J.JOB", ErrorCode::PermissionDenied, Cause::OthersCanChange)
                               .withDetail("the mount table /proc/self/mountinfo cannot be read (No such file or "
                                           "directory), so mounts of other users cannot be ruled out") +
                           done() + "status=1\n")
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("RAN")));
}

}  // namespace
