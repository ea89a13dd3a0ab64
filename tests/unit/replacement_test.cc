// The replace sequence on real files: the temporary file beside the target,
// what commit and abandon leave, the mode it gives, and which leftovers of
// killed runs the sweep removes.
#include "files/replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <set>

#include "support/harness.h"

namespace quorvex {
namespace {

// The names come back sorted, with hidden files but without . and .., so a temporary file's dot
// name stands before JOB.CFG; the commit test relies on this when it takes the first entry.
std::set<std::string> entriesOf(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Keeps the permission, setuid, setgid and sticky bits and drops the file type. If lstat fails,
// the zeroed struct gives 0, which no test here expects.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Starts a replacement of the file at `path`.
int create(Replacement& r, const std::string& path) {
  host::Fd dir;
  bool readable = false;
  // What stands before the last slash is opened as the directory, so the path must contain one. An
  // error from the opening is returned as it is, before anything is created.
  if (int err = host::openDirectoryAt(host::Fd(), path.substr(0, path.find_last_of('/')), dir, readable)) return err;
  return r.create(std::move(dir), host::baseNameOf(path));
}

host::FileInfo infoOf(const std::string& path) {
  host::FileInfo info;
  host::statPath(path, info);
  return info;
}

TEST(Replacement, CommitPutsTheNewContentInPlaceWithTheOldMode) {
  qtest::TempDir d;
  const std::string job = d.file("JOB.CFG");
  qtest::writeFile(job, "old\r\n");
  ASSERT_EQ(chmod(job.c_str(), 0640), 0);
  {
    // Locals are destroyed in reverse order, so the TempNames must be declared first to outlive
    // the replacement that was given it.
    host::TempNames names;
    Replacement r(names);
    ASSERT_EQ(create(r, job), 0);
    std::set<std::string> during = entriesOf(d.path());
    ASSERT_EQ(during.size(), 2u);
    // A dot sorts before J, so the first of the two entries is the temporary file: a dot, the
    // target's name, the fixed middle part and six more characters.
    EXPECT_EQ(during.begin()->rfind(".JOB.CFG.quorvex-", 0), 0u) << *during.begin();
    EXPECT_EQ(during.begin()->size(), std::string(".JOB.CFG.quorvex-").size() + 6);
    bool kept = false;
    const host::Fd source(open(job.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(r.takeOwnershipOf(infoOf(job), source.get(), kept), 0);
    EXPECT_TRUE(kept);
    ASSERT_EQ(r.write("new"), 0);
    ASSERT_EQ(r.write("\r\n"), 0);
    EXPECT_EQ(qtest::readFile(job), "old\r\n") << "nothing changes before the commit";
    ASSERT_EQ(r.commit(), 0);
  }
  EXPECT_EQ(qtest::readFile(job), "new\r\n");
  EXPECT_EQ(modeOf(job), 0640u);
  EXPECT_EQ(entriesOf(d.path()), std::set<std::string>{"JOB.CFG"});
}

TEST(Replacement, AbandonedOrDroppedLeavesTheOldFileAlone) {
  qtest::TempDir d;
  const std::string job = d.file("JOB.CFG");
  qtest::writeFile(job, "old\r\n");
  {
    host::TempNames names;
    Replacement r(names);
    ASSERT_EQ(create(r, job), 0);
    ASSERT_EQ(r.write("new\r\n"), 0);
    r.abandon();
    EXPECT_EQ(entriesOf(d.path()), std::set<std::string>{"JOB.CFG"});
  }
  {
    // Neither commit nor abandon is called this time, so the end of the block must remove the
    // temporary file; the directory is therefore listed after it.
    host::TempNames names;
    Replacement r(names);
    ASSERT_EQ(create(r, job), 0);
    ASSERT_EQ(r.write("new\r\n"), 0);
  }
  EXPECT_EQ(entriesOf(d.path()), std::set<std::string>{"JOB.CFG"});
  EXPECT_EQ(qtest::readFile(job), "old\r\n");
}

TEST(Replacement, NewFileGetsTheUsualMode) {
  qtest::TempDir d;
  // 0666 without the bits of 027 is 0640, the mode expected below. The mask belongs to the whole
  // process, so the old one is put back before the checks.
  const mode_t mask = umask(027);
  {
    host::TempNames names;
    Replacement r(names);
    ASSERT_EQ(create(r, d.file("NEW.CFG")), 0);
    ASSERT_EQ(r.takeNewFileMode(), 0);
    ASSERT_EQ(r.commit(), 0);
  }
  umask(mask);
  EXPECT_EQ(modeOf(d.file("NEW.CFG")), 0640u);
  EXPECT_EQ(qtest::readFile(d.file("NEW.CFG")), "");
}

TEST(Replacement, SweepRemovesOnlyRegularLeftoversOfThisUserOrTheOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files other owners";
  qtest::TempDir d;
  const std::string job = d.file("JOB.CFG");
  qtest::writeFile(job, "old\r\n");
  ASSERT_EQ(chown(job.c_str(), 65534, 65534), 0);
  auto temp = [&](const char* random) { return d.file(std::string(".JOB.CFG.quorvex-") + random); };
  qtest::writeFile(temp("mine00"), "");  // this user's: removed
  qtest::writeFile(temp("owner0"), "");  // the job file's owner's: removed
  ASSERT_EQ(chown(temp("owner0").c_str(), 65534, 65534), 0);
  qtest::writeFile(temp("other0"), "");  // anyone else's: kept
  ASSERT_EQ(chown(temp("other0").c_str(), 65533, 65533), 0);
  // The link's target is a regular file of this user's, so a sweep that looked through the link
  // would take link00 for a leftover.
  qtest::writeFile(d.file("target"), "kept\r\n");
  ASSERT_EQ(symlink("target", temp("link00").c_str()), 0);  // a link: kept
  ASSERT_EQ(mkfifo(temp("fifo00").c_str(), 0600), 0);       // not a regular file: kept
  // Seven characters follow the fixed part, where a temporary name has six.
  qtest::writeFile(temp("long000"), "");                     // another name: kept
  qtest::writeFile(d.file(".OTHER.CFG.quorvex-mine00"), "");  // another file's: kept
  qtest::writeFile(temp("keep00"), "");  // this user's, but to be kept: kept
  host::Fd dir;
  bool readable = false;
  ASSERT_EQ(host::openDirectoryAt(host::Fd(), d.path(), dir, readable), 0);
  std::vector<host::DirEntry> listed;
  const auto block = std::make_unique<host::ReadBlock>();
  // The sweep is handed this listing, so it is taken after all the files are made.
  ASSERT_EQ(host::entriesAt(dir, listed, *block), 0);
  // Two owners qualify: the effective user, 0 here, and 65534, who was given the job file; 65533
  // is neither. The callback saves keep00, which would otherwise go as mine00 does.
  host::removeStaleTemps(dir, "JOB.CFG", geteuid(), 65534, listed,
                         [](std::string_view name) { return name == ".JOB.CFG.quorvex-keep00"; });
  EXPECT_EQ(entriesOf(d.path()),
            (std::set<std::string>{"JOB.CFG", "target", ".JOB.CFG.quorvex-other0", ".JOB.CFG.quorvex-link00",
                                   ".JOB.CFG.quorvex-fifo00", ".JOB.CFG.quorvex-long000",
                                   ".OTHER.CFG.quorvex-mine00", ".JOB.CFG.quorvex-keep00"}));
  EXPECT_EQ(qtest::readFile(d.file("target")), "kept\r\n");
}

}  // namespace
}  // namespace quorvex
