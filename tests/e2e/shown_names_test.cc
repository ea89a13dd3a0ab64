// A name never prints a line of its own: every control byte of a job file's
// name, of a path and of a cause line is shown as its glyph, a line end
// included, so that another user who chooses a name (a directory in a
// folder every user may add to, a mount point) cannot put a line of their
// own into root's output or mail. A job's command is no name: its control
// codes act (tests of the screen and the stream say so elsewhere).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/other_users.h"
#include "e2e/stream_text.h"
#include "support/fuse_mount.h"
#include "support/harness.h"
#include "support/users.h"

namespace {

using namespace qtest;

// The directory another user makes: a line that looks like the utility's
// own between two line ends, with no-break spaces (code 255) for its blanks,
// since a blank would end the name on the command line.
const std::string kPlanted = "x\n\xFF\xFE\xFFMaintenance\xFF" "Of\xFF" "BACKUP.JOB\xFF" "Completed.\n";

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The lines of a stream, without their ends.
std::vector<std::string> linesOf(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// The planted text as the stream shows it starts no line: its first glyph
// is the no-break space.
void expectNoPlantedLine(const std::string& out) {
  for (const std::string& line : linesOf(out)) EXPECT_NE(line.rfind("\xC2\xA0", 0), 0u) << line;
}

TEST_F(OtherUsers, NameOfAnotherUsersDirectoryNeverPrintsALineOfItsOwn) {
  TestUser mallory("mal");
  ASSERT_TRUE(mallory.made());
  sharedDir("drop");
  const RunResult made = as(mallory,
                            "d=$(printf 'x\\n\\377\\376\\377Maintenance\\377Of\\377BACKUP.JOB\\377Completed.\\n_');"
                            " mkdir -m 755 \"${d%_}\" && printf '0\\r\\necho ATTACK > PWNED\\r\\n0\\r\\n' > "
                            "\"${d%_}/DAILY.JOB\"",
                            dir.file("drop"));
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_TRUE(exists("drop/" + kPlanted + "/DAILY.JOB"));

  // The name as the shell's pattern gives it, refused for its control
  // character before it is looked up: the reading line and the cause line
  // name it as the command line gave it, upper-cased.
  const std::string name = upper("drop/" + kPlanted + "/DAILY.JOB");
  const Expected refused = generalError(64) + causeOf(name, ErrorCode::BadFileName, Cause::NameControlCharacter);
  const RunResult check = runProgram({"sh", "-c", "\"$0\" --check drop/*/DAILY.JOB", quorvexPath()}, {.cwd = dir.path()});
  EXPECT_EQ(check.status, 1);
  EXPECT_OUTPUT(check.out, checkHeader() + reading(name) + refused + done());
  expectNoPlantedLine(check.out);
  const RunResult run = runProgram({"sh", "-c", "\"$0\" drop/*/DAILY.JOB", quorvexPath()}, {.cwd = dir.path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_OUTPUT(run.out, header() + reading(name) + refused);
  expectNoPlantedLine(run.out);
  // The glyph of the line end stands where it was.
  EXPECT_NE(run.out.find("X\xE2\x97\x99\xC2\xA0\xE2\x96\xA0\xC2\xA0MAINTENANCE"), std::string::npos) << run.out;
  EXPECT_FALSE(exists("PWNED"));
}

TEST(ShownNames, NamesLeftOutAreShownAsGlyphs) {
  // The line that names the names past the tenth, before the first job
  // (a line feed, a vertical tab and a form feed in one of them).
  TempDir d;
  const RunResult r =
      runQuorvex({"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "x\ny\vz\fw"}, {.cwd = d.path()});
  EXPECT_EQ(r.status, 1);
  const std::string leftOut = kStreamSquare + "Only ten job files a run: X\u25D9Y\u2642Z\u2640W left out.\r\n";
  EXPECT_EQ(r.out.substr(0, header().size() + leftOut.size()), header() + leftOut);
}

TEST_F(OtherUsers, MountPointNameInACauseLineIsShownAsGlyphs) {
  // Another user's FUSE mount on a directory named "a", LF, "b", which a
  // link of root's leads to: the cause line names the directory.
  if (const auto why = whyNoFaultFs(); !why.empty()) GTEST_SKIP() << why;
  if (!haveProgram("fusermount3")) GTEST_SKIP() << "fusermount3 is not installed (package fuse3)";
  TestUser mallory("mal");
  ASSERT_TRUE(mallory.made());
  makeDir(dir.file("evil"), 0755);
  writeFile(dir.file("evil/J.JOB"), jobText("0", "echo ATTACK > PWNED", "0"), 0600);
  sharedDir();
  makeDir(dir.file("shared/a\nb"), 0755);
  for (const char* name : {"evil", "evil/J.JOB", "shared/a\nb"})
    ASSERT_EQ(lchown(dir.file(name).c_str(), mallory.uid(), mallory.gid()), 0) << name;
  ASSERT_EQ(symlink("a\nb", dir.file("shared/jobs").c_str()), 0);
  FaultFsMount mount{.dir = dir.path(), .source = "evil", .mountpoint = "shared/a\nb",
                     .options = {"claim=/=0:0:0755", "claim=/J.JOB=0:0:0600"}, .as = mallory.as(),
                     .openFuse = true, .env = {"D=" + dir.file("shared")}};
  const FaultFsRun r = runOnFaultFs(mount, "cd \"$D\" && \"$Q\" jobs/J.JOB; echo status=$?");
  if (!r.mounted) GTEST_SKIP() << "faultfs could not be mounted as another user: " << r.run.err;
  const CauseOf why = causeOf("JOBS/J.JOB", ErrorCode::PermissionDenied, Cause::OthersCanChange)
                          .withDetail("directory " + dir.file("shared/a\nb") +
                                      " is the mount point of a FUSE file system of user " +
                                      std::to_string(mallory.uid()) + " (" + mallory.name() + ")");
  EXPECT_OUTPUT(r.run.out, header() + reading("JOBS/J.JOB") + generalError(70) + why + done() + "status=1\n")
      << r.run.err;
  EXPECT_NE(r.run.out.find("a\xE2\x97\x99" "b is the mount point"), std::string::npos) << r.run.out;
  EXPECT_FALSE(exists("shared/PWNED"));
}

}  // namespace
