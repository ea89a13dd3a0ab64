// What the record of a due job keeps of its job file, and what it leaves
// alone: every mode bit, the owner and the group survive the rename of the
// temporary file over it, a file that already stands at the temporary
// file's name is never opened in its stead, and a file-size limit fails the
// record instead of ending the run.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

#include "e2e/stream_text.h"
#include "support/harness.h"

namespace {

using namespace qtest;

std::set<std::string> entriesOf(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

std::string octal(mode_t mode) {
  std::ostringstream text;
  text << std::showbase << std::oct << mode;
  return text.str();
}

TEST(Rewrite, RecordKeepsEveryModeBitTheOwnerAndTheGroup) {
  // The run's own job files (the runner owns them, so a set-user-id one is
  // allowed), as root also of a group that is not the runner's. A due job
  // is recorded through a new file renamed over the old one, or, for a file
  // with a second name, in place; the file must come out with the old one's
  // mode, set-id and sticky bits included, also those the kernel drops from
  // a file an ordinary user writes to (set-user-id, and set-group-id with
  // the group's execute bit). So as root the same runs again as nobody.
  const bool root = geteuid() == 0;
  struct Runner {
    const char* who;
    std::vector<std::string> prefix;
    uid_t uid;
    gid_t group;       // its own group
    gid_t otherGroup;  // another group it may give its files
  };
  std::vector<Runner> runners = {{"the runner", {}, geteuid(), getegid(), root ? 65534 : getegid()}};
  if (root && whyNotAsNobody().empty()) runners.push_back({"nobody", asNobody(), 65534, 65534, 65534});
  struct Case {
    mode_t mode;
    bool otherGroup;
    bool secondName;  // rewritten in place
  } cases[] = {
      {0600, false, false},  {0640, true, false},  {02640, true, false}, {02750, true, false},
      {01600, false, false}, {04700, false, false}, {04700, false, true}, {02750, true, true},
  };
  for (const auto& runner : runners) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(runner.who) + " " + octal(c.mode) + (c.secondName ? " with a second name" : ""));
      TempDir d;
      ASSERT_EQ(chown(d.path().c_str(), runner.uid, runner.group), 0);
      writeFile(d.file("M.JOB"), jobText("1", "true", "0"));
      const gid_t group = c.otherGroup ? runner.otherGroup : runner.group;
      ASSERT_EQ(chown(d.file("M.JOB").c_str(), runner.uid, group), 0);
      ASSERT_EQ(chmod(d.file("M.JOB").c_str(), c.mode), 0);
      ASSERT_EQ(statOf(d.file("M.JOB")).st_mode & 07777, c.mode) << "the file system keeps no such mode";
      if (c.secondName) {
        ASSERT_EQ(link(d.file("M.JOB").c_str(), d.file("SECOND").c_str()), 0);
      }
      const ino_t before = statOf(d.file("M.JOB")).st_ino;

      const RunResult r = runQuorvex({"M.JOB"}, {.cwd = d.path(), .prefix = runner.prefix});
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(readFile(d.file("M.JOB")), jobText("1", "true", todayText()));
      const struct stat st = statOf(d.file("M.JOB"));
      if (c.secondName) {
        EXPECT_EQ(st.st_ino, before) << "recorded through a new file, which splits the names";
      } else {
        EXPECT_NE(st.st_ino, before) << "recorded in place, not through a new file";
      }
      EXPECT_EQ(octal(st.st_mode & 07777), octal(c.mode));
      EXPECT_EQ(st.st_uid, runner.uid);
      EXPECT_EQ(st.st_gid, group);
      const std::set<std::string> names =
          c.secondName ? std::set<std::string>{"M.JOB", "SECOND"} : std::set<std::string>{"M.JOB"};
      EXPECT_EQ(entriesOf(d.path()), names);
    }
  }
}

// The names a temporary file of J.JOB can have: ".J.JOB.quorvex-" and six
// characters, each a random byte taken modulo 62 into these.
std::string temporaryName(const unsigned char (&bytes)[6]) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".J.JOB.quorvex-";
  for (unsigned char b : bytes) name += kChars[b % 62];
  return name;
}

TEST(Rewrite, FileStandingAtTheTemporaryNameIsLeftAlone) {
  // The preloaded library makes the run's first draw of random bytes 0, 1,
  // 2 and so on, so its first temporary name is known beforehand. A file
  // already there must make the run take another name, never open that
  // file: the record still lands in the job file and the file that stood
  // there keeps its bytes, its mode and its owner, and stays beside it.
  const std::string planted = temporaryName({0, 1, 2, 3, 4, 5});
  ASSERT_EQ(planted, ".J.JOB.quorvex-ABCDEF");
  struct Case {
    std::string what;
    std::string command;  // for a job file that stays, a file is put at the name beforehand
    bool needsRoot;
  } cases[] = {
      // A job that removes its own job file: the record makes a new one
      // under the name, and what its command left at the temporary name is
      // not the leftover of a killed run.
      {"the command's own file, its job file gone",
       "rm J.JOB; printf 'not yours\\n' > " + planted + "; chmod 644 " + planted, false},
      // Beside a job file that stays: another user's file (a leftover of the
      // runner's own would be swept away as stale before the record).
      {"another user's file beside the job file", "true", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "needs root to put another user's file there";
    TempDir d;
    writeFile(d.file("J.JOB"), jobText("1", c.command, "0"), 0600);
    ino_t plantedInode = 0;
    if (c.command == "true") {
      writeFile(d.file(planted), "not yours\n", 0644);
      ASSERT_EQ(chown(d.file(planted).c_str(), 65534, 65534), 0);
      plantedInode = statOf(d.file(planted)).st_ino;
    }
    const std::string log = d.path() + ".random";
    const RunResult r = runQuorvex({"J.JOB"}, {.cwd = d.path(),
                                               .env = {"LD_PRELOAD=" QTEST_FIXED_RANDOM, "QTEST_RANDOM_LOG=" + log}});
    const std::string draws = std::filesystem::exists(log) ? readFile(log) : "";
    std::filesystem::remove(log);
    EXPECT_EQ(r.status, 0) << r.out;
    // 16 names' worth of bytes in one draw, and that draw the fixed one.
    ASSERT_EQ(draws.substr(0, draws.find('\n') + 1), "fixed 96\n") << "the run's random bytes are not the fixed ones";

    EXPECT_EQ(readFile(d.file("J.JOB")), jobText("1", c.command, todayText()));
    EXPECT_EQ(entriesOf(d.path()), (std::set<std::string>{"J.JOB", planted})) << "no temporary file left";
    EXPECT_EQ(readFile(d.file(planted)), "not yours\n");
    const struct stat st = statOf(d.file(planted));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(octal(st.st_mode & 07777), octal(0644));
    EXPECT_EQ(st.st_uid, c.needsRoot ? 65534u : geteuid());
    EXPECT_NE(st.st_ino, statOf(d.file("J.JOB")).st_ino);
    if (plantedInode != 0) {
      EXPECT_EQ(st.st_ino, plantedInode);
    }
  }
}

TEST(Rewrite, FileSizeLimitFailsTheRecordWithItsCauseAndTheJobStaysDue) {
  // Started with `ulimit -f 0`, the record's write fails instead of killing
  // the run (SIGXFSZ): the error line and its cause, no temporary file
  // left, the job file as it was. The command gets SIGXFSZ at its default
  // action, unless the run itself came in with it ignored; the job's
  // command sends it to its own shell.
  struct Case {
    const char* what;
    const char* start;  // before the exec of the utility
    bool hardLinked;    // rewritten in place
    std::string failure;
  } cases[] = {
      {"replaced by a rename", "ulimit -f 0", false, kOwnLine + commandFailed("A.JOB", "by signal 25 (XFSZ)")},
      {"rewritten in place", "ulimit -f 0", true, kOwnLine + commandFailed("A.JOB", "by signal 25 (XFSZ)")},
      {"started with SIGXFSZ ignored", "ulimit -f 0; trap '' XFSZ", false, ""},
  };
  const std::string command = "kill -s XFSZ $$";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    writeFile(d.file("A.JOB"), jobText("1", command, "0"), 0600);
    if (c.hardLinked) {
      ASSERT_EQ(link(d.file("A.JOB").c_str(), d.file("B.JOB").c_str()), 0);
    }
    const RunResult r =
        runProgram({"sh", "-c", std::string(c.start) + "; exec \"$0\" A.JOB", quorvexPath()}, {.cwd = d.path()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_OUTPUT(r.out, header() + reading("A.JOB") + running(command) + c.failure + completed("A.JOB") +
                             generalError(61) +
                             causeOf(d.file("A.JOB"), ErrorCode::DiskFull).withHostError(EFBIG));
    EXPECT_EQ(readFile(d.file("A.JOB")), jobText("1", command, "0"));
    const std::set<std::string> left = c.hardLinked ? std::set<std::string>{"A.JOB", "B.JOB"}
                                                    : std::set<std::string>{"A.JOB"};
    EXPECT_EQ(entriesOf(d.path()), left);
  }
}

}  // namespace
