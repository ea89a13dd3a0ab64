// A run in a chroot: the root directory there is a directory like any other
// on a job file's path, and the mount it stands on, which the kernel's
// table leaves out there, is the one the run was started in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "e2e/stream_text.h"
#include "support/harness.h"

namespace {

using namespace qtest;

// Puts the utility, sh and the libraries both load into `root`, at the
// paths they have here, and runs `script` chrooted there, with /proc.
RunResult inChroot(const std::string& root, const std::string& script) {
  const std::string setup =
      "set -e; R=\"$1\"; mkdir -p \"$R/proc\"\n"
      "for f in \"$Q\" /bin/sh $({ ldd \"$Q\"; ldd /bin/sh; } | awk '$2 == \"=>\" && $3 ~ /^\\// { print $3 } $1 ~ /^\\// { print "
      "$1 }' | sort -u); do\n"
      "  mkdir -p \"$R$(dirname \"$f\")\"; cp -L \"$f\" \"$R$f\"\n"
      "done\n"
      "mount -t proc proc \"$R/proc\"\n"
      "chroot \"$R\" /bin/sh -c \"$2\"\n";
  return runProgram({"unshare", "-m", "sh", "-c", setup, "sh", root, script},
                    {.env = {"Q=" + quorvexPath()}});
}

TEST(Chroot, RootDirectoryIsJudgedLikeEveryDirectoryOnThePath) {
  if (geteuid() != 0 || !haveProgram("unshare") || !haveProgram("chroot") || !haveProgram("ldd"))
    GTEST_SKIP() << "needs root, unshare, chroot and ldd";
  struct Case {
    const char* what;
    uid_t rootOwner;
    std::string name;
    bool runs;
  } cases[] = {
      {"a job file in the root of another user's", 4321, "/J.JOB", false},
      {"below it, in a directory of root's", 4321, "/d/J.JOB", false},
      {"below a root of root's", 0, "/d/J.JOB", true},
  };
  for (const auto& c : cases) {
    TempDir root;
    ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
    makeDir(root.file("d"), 0755);
    writeFile(root.file(c.name.substr(1)), jobText("0", "echo ran > /RAN", "0"), 0600);
    ASSERT_EQ(chown(root.path().c_str(), c.rootOwner, c.rootOwner), 0);
    const auto r = inChroot(root.path(), "cd /d && \"$Q\" " + c.name + "; echo status=$?");
    std::string shown = c.name;
    for (char& ch : shown) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    const Expected expected =
        c.runs ? Expected(reading(shown) + running("echo ran > /RAN") + completed(shown) + done() + "status=0\n")
               : reading(shown) + generalError(70) +
                     causeOf(c.name, ErrorCode::PermissionDenied, Cause::OthersCanChange)
                         .withDetail("directory / is owned by user 4321") +
                     done() + "status=1\n";
    EXPECT_OUTPUT(r.out, header() + expected) << c.what << "\n" << r.err;
    EXPECT_EQ(std::filesystem::exists(root.file("RAN")), c.runs) << c.what;
    if (c.runs) {
      EXPECT_NE(readFile(root.file("d/J.JOB")), jobText("0", "echo ran > /RAN", "0")) << c.what << ": not recorded";
    }
  }
}

}  // namespace
