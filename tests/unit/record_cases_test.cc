// Where a record goes: the situations a job's command may leave at its job
// file's name, each found as its own case.
#include "files/record_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

#include "files/file_layer.h"
#include "files/file_name.h"
#include "files/job_file_ref.h"
#include "support/harness.h"
#include "support/run_error_code.h"

namespace quorvex {
namespace {

const char* caseName(const RecordCase& where) {
  static constexpr const char* kNames[] = {"FileThatWasRead", "ExistingFile", "Device",  "LinkedFile",
                                           "StandingFile",    "OwnEntry",     "NewFile"};
  return kNames[where.index()];
}

host::FileInfo infoOf(const std::string& path) {
  host::FileInfo info;
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  info.device = st.st_dev;
  info.inode = st.st_ino;
  info.mode = st.st_mode;
  info.owner = st.st_uid;
  info.group = st.st_gid;
  info.links = st.st_nlink;
  return info;
}

TEST(RecordCases, EachSituationAtTheNameIsItsOwnCase) {
  qtest::TempDir dir;
  if (qtest::codeOf([&] { lookUpOneJobFile(fileLayer().listings, fileLayer().rules(), dir.path()); }) == 64)
    GTEST_SKIP() << "the name rules refuse the temporary directory " << dir.path();
  const std::string read = dir.file("READ.JOB");
  qtest::writeFile(read, "1\r\ntrue\r\n0\r\n", 0600);
  const host::FileInfo held = infoOf(read);
  // Where the record of `name` goes, as the record of a job file read (and
  // held) at READ.JOB finds it when `wasRead`.
  const auto target = [&](const std::string& name, bool wasRead) {
    FileLayer& files = fileLayer();
    files.listings.forget();
    JobFileRef ref = lookUpJobFile(files.listings, files.rules(), name, FileOp::OpenWriting);
    holdDirectory(ref);
    if (wasRead) {
      ref.seen = held;
      ref.hold = host::Fd(open(read.c_str(), O_RDONLY | O_CLOEXEC));
    }
    std::vector<host::DirEntry> listing;
    EXPECT_EQ(host::entriesAt(ref.dir, listing, files.block), 0);
    return locateRecord(files.rules(), ref, listing);
  };
  struct Case {
    const char* what;
    std::function<void()> make;  // what stands at NAME.JOB (or READ.JOB)
    std::string name;
    bool wasRead;  // the record is of the file that was read (a hold)
    const char* expected;
    std::string base = "";  // the entry the record goes to, when not the name's
  } cases[] = {
      {"the file that was read, at its name", [] {}, "READ.JOB", true, "FileThatWasRead"},
      {"the file that was read, through the runner's link",
       [&] { ASSERT_EQ(symlink("READ.JOB", dir.file("NAME.JOB").c_str()), 0); }, "NAME.JOB", true,
       "FileThatWasRead", "READ.JOB"},
      {"nothing at a vacated name", [] {}, "NAME.JOB", true, "NewFile"},
      {"a regular file planted at a vacated name",
       [&] { qtest::writeFile(dir.file("NAME.JOB"), "other\r\n", 0600); }, "NAME.JOB", true, "StandingFile"},
      {"a FIFO at a vacated name", [&] { ASSERT_EQ(mkfifo(dir.file("NAME.JOB").c_str(), 0600), 0); }, "NAME.JOB",
       true, "OwnEntry"},
      {"a dangling link at a vacated name",
       [&] { ASSERT_EQ(symlink("NOWHERE", dir.file("NAME.JOB").c_str()), 0); }, "NAME.JOB", true, "OwnEntry"},
      {"the runner's link to a file no one else can change, at a vacated name",
       [&] {
         qtest::writeFile(dir.file("OTHER.JOB"), "other\r\n", 0600);
         ASSERT_EQ(symlink("OTHER.JOB", dir.file("NAME.JOB").c_str()), 0);
       },
       "NAME.JOB", true, "LinkedFile", "OTHER.JOB"},
      {"a regular file with no hold", [&] { qtest::writeFile(dir.file("NAME.JOB"), "x\r\n", 0600); }, "NAME.JOB",
       false, "ExistingFile"},
      {"a device with no hold", [] {}, "C:/dev/null", false, "Device", "null"},
  };
  for (const auto& c : cases) {
    c.make();
    const std::string name = c.name.rfind("C:", 0) == 0 ? c.name : dir.file(c.name);
    const RecordTarget t = target(name, c.wasRead);
    EXPECT_STREQ(caseName(t.where), c.expected) << c.what;
    EXPECT_EQ(t.base, c.base.empty() ? c.name : c.base) << c.what;
    unlink(dir.file("NAME.JOB").c_str());
    unlink(dir.file("OTHER.JOB").c_str());
  }
  // A directory at a vacated name cannot be replaced: the job is skipped.
  qtest::makeDir(dir.file("NAME.JOB"));
  EXPECT_EQ(qtest::codeOf([&] { target(dir.file("NAME.JOB"), true); }), 70);
  rmdir(dir.file("NAME.JOB").c_str());
  // Nor is anything of another user's, which the kernel would let root
  // replace.
  if (geteuid() != 0) GTEST_SKIP() << "another user's file needs root to make";
  qtest::writeFile(dir.file("NAME.JOB"), "theirs\r\n", 0600);
  ASSERT_EQ(chown(dir.file("NAME.JOB").c_str(), 65534, 65534), 0);
  EXPECT_EQ(qtest::codeOf([&] { target(dir.file("NAME.JOB"), true); }), 70);
}

}  // namespace
}  // namespace quorvex
