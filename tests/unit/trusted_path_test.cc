// The walk to a job file on real directories and links of the user running
// the tests; other users and groups are in the end-to-end tests.
#include "files/trusted_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "files/file_layer.h"
#include "support/harness.h"
#include "support/run_error_code.h"

namespace quorvex {
namespace {

class TrustedPath : public ::testing::Test {
 protected:
  void SetUp() override {
    qtest::writeFile(dir_.file("A.JOB"), "x", 0600);
    if (auto d = distrustOfFile(fileLayer().rules(), dir_.file("A.JOB"), info("A.JOB")))
      GTEST_SKIP() << "the temporary directory is not trusted itself: " << d->detail;
  }
  host::FileInfo info(const std::string& name) {
    host::FileInfo i;
    EXPECT_EQ(host::statPath(dir_.file(name), i), 0) << name;
    return i;
  }
  std::optional<Distrust> distrust(const std::string& name, const std::string& opened) {
    return distrustOfFile(fileLayer().rules(), dir_.file(name), info(opened));
  }
  // What stands at the name when no job file was opened there.
  std::optional<Distrust> whatIsThere(const std::string& path) {
    JobFileRef ref;
    ref.path = path;
    return distrustOf(fileLayer().rules(), ref);
  }
  std::optional<Distrust> ofDirectory(const std::string& path, const host::FileInfo& dir) {
    return distrustOfDirectory(fileLayer().rules(), path, dir);
  }
  // The reference of a job file read under the name, of the file `opened`.
  JobFileRef read(const std::string& name, const std::string& opened) {
    JobFileRef ref;
    ref.path = dir_.file(name);
    ref.seen = info(opened);
    return ref;
  }
  void link(const std::string& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), dir_.file(name).c_str()), 0) << name;
  }
  qtest::TempDir dir_;
};

TEST_F(TrustedPath, DirectoriesAndTheFileItself) {
  qtest::makeDir(dir_.file("open"), 0777);
  qtest::writeFile(dir_.file("open/B.JOB"), "x", 0600);
  auto d = distrust("open/B.JOB", "open/B.JOB");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->cause, Cause::OthersCanChange);
  EXPECT_EQ(d->detail, "directory " + dir_.file("open") + " is writable by every user");

  ASSERT_EQ(chmod(dir_.file("open").c_str(), 01777), 0);
  EXPECT_FALSE(distrust("open/B.JOB", "open/B.JOB")) << "sticky";

  ASSERT_EQ(chmod(dir_.file("A.JOB").c_str(), 0646), 0);
  d = distrust("A.JOB", "A.JOB");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->detail, "the job file is writable by every user");
}

TEST_F(TrustedPath, LinksLeadThroughDirectoriesThatAreCheckedToo) {
  qtest::makeDir(dir_.file("safe"), 0755);
  qtest::makeDir(dir_.file("safe/open"), 0777);
  qtest::makeDir(dir_.file("safe/open/deep"), 0755);
  qtest::writeFile(dir_.file("safe/open/deep/C.JOB"), "x", 0600);
  // The path as given has only trusted directories; its real path has not.
  link(dir_.file("safe/open/deep"), "jobs");
  // The link leads to deep, which is 0755, but its parent is 0777, so anyone could put another
  // deep in its place.
  auto d = distrust("jobs/C.JOB", "safe/open/deep/C.JOB");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->detail, "directory " + dir_.file("safe/open") + " is writable by every user");

  // Relative links, ".." in them, and a link as the job file itself.
  link("../A.JOB", "safe/up");
  // From safe, ".." leads back to the temporary directory and so to A.JOB. The link "twice" adds
  // one more hop to the same file.
  EXPECT_FALSE(distrust("safe/up", "A.JOB"));
  link("safe/up", "twice");
  EXPECT_FALSE(distrust("twice", "A.JOB"));
  link("loop", "loop");
  // A link to itself never reaches a file; the walk must end and report distrust.
  d = distrust("loop", "A.JOB");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->cause, Cause::OthersCanChange);
}

TEST_F(TrustedPath, ANameThatNoLongerLeadsToTheFileRead) {
  qtest::writeFile(dir_.file("OTHER.JOB"), "x", 0600);
  for (const char* name : {"OTHER.JOB", "GONE.JOB", "A.JOB/X"}) {
    auto d = distrust(name, "A.JOB");
    ASSERT_TRUE(d) << name;
    EXPECT_EQ(d->cause, Cause::KeepsBeingReplaced) << name;
  }
  EXPECT_EQ(qtest::codeOf([&] { checkTrusted(fileLayer().rules(), read("OTHER.JOB", "A.JOB")); }), 70);
  EXPECT_EQ(qtest::codeOf([&] { checkTrusted(fileLayer().rules(), read("A.JOB", "A.JOB")); }), 0);
}


TEST_F(TrustedPath, AWalkThatCannotGoOnIsNoTrust) {
  // Whatever stops the walk but a name that is no longer there leaves the
  // path unchecked: not trusted, for a job file and for a record's
  // directory alike.
  link("loop", "loop");
  const std::string why = "cannot check " + dir_.file("loop") + " (Too many levels of symbolic links)";
  const host::FileInfo dir = info(".");
  const std::optional<Distrust> found[] = {distrust("loop", "A.JOB"), ofDirectory(dir_.file("loop"), dir)};
  for (const auto& d : found) {
    ASSERT_TRUE(d);
    EXPECT_EQ(d->cause, Cause::OthersCanChange);
    EXPECT_EQ(d->detail, why);
  }
  // What stands at a name that leads nowhere, or round in a loop of links
  // each of which was judged, is nothing anyone could change: the failure
  // of its open says what it is.
  for (const char* name : {"GONE.JOB", "A.JOB/X", "A.JOB", "loop"})
    EXPECT_FALSE(whatIsThere(dir_.file(name))) << name;
  // A directory on the way that the runner may not search leaves what
  // stands at the name unchecked (root may search every one).
  if (geteuid() == 0) return;
  qtest::makeDir(dir_.file("shut"), 0700);
  qtest::writeFile(dir_.file("shut/J.JOB"), "x", 0600);
  ASSERT_EQ(chmod(dir_.file("shut").c_str(), 0600), 0);
  const auto shut = whatIsThere(dir_.file("shut/J.JOB"));
  chmod(dir_.file("shut").c_str(), 0700);
  ASSERT_TRUE(shut);
  EXPECT_EQ(shut->cause, Cause::OthersCanChange);
}

TEST_F(TrustedPath, ARecordsDirectoryMustBeTheOneHeld) {
  // The path of a record's directory is walked as it is now; where it
  // leads to another directory than the one the record holds, the one
  // held was moved or replaced meanwhile.
  qtest::makeDir(dir_.file("held"), 0755);
  qtest::makeDir(dir_.file("other"), 0755);
  EXPECT_FALSE(ofDirectory(dir_.file("held"), info("held")));
  auto d = ofDirectory(dir_.file("other"), info("held"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->cause, Cause::KeepsBeingReplaced);
  EXPECT_EQ(d->detail, dir_.file("other") + " no longer leads to the directory the job file was read from");
  // Through a link of the runner's to it, it is the one held.
  link("held", "via");
  EXPECT_FALSE(ofDirectory(dir_.file("via"), info("held")));
}

}  // namespace
}  // namespace quorvex
