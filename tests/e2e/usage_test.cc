// The header and the usage text, byte for byte in stream mode.
#include <gtest/gtest.h>

#include "e2e/stream_text.h"
#include "support/harness.h"

namespace {

using namespace qtest;

// Each argument list must give the header and usage text, exit status 0 and nothing else on
// standard output. Blank words count as no words at all, so a list of a space, a tab and an empty
// string expects the same output as an empty list.
TEST(Usage, PrintedWhenThereIsNothingToDo) {
  TempDir dir;
  writeFile(dir.file("A.JOB"), jobText("0", "echo ran", "0"));
  const std::vector<std::vector<std::string>> cases = {
      {},
      {" ", "\t", ""},
      {"/?"},
      {"-?"},
      {"/?", "A.JOB"},  // only the first word is tested; later names are ignored
      {"-?", "A.JOB", "B.JOB"},
  };
  for (const auto& args : cases) {
    auto r = runQuorvex(args, {.cwd = dir.path()});
    EXPECT_EQ(r.out, header() + usage()) << "args: " << args.size();
    EXPECT_EQ(r.status, 0);
  }
  // After all six runs the job file must still hold the bytes written before the loop, so a run
  // that rewrote it fails here.
  EXPECT_EQ(readFile(dir.file("A.JOB")), jobText("0", "echo ran", "0"));
}

TEST(Usage, TitleBarIsOneFullLine) {
  auto r = runQuorvex({});
  // The bar fills offsets 0 to 79, CR is at 80 and LF at 81, hence at least 82 bytes. The
  // assertion stops the test early because substr throws when its start lies past the end.
  ASSERT_GE(r.out.size(), 82u);
  EXPECT_EQ(r.out.substr(0, 34), " Quorvex 2.0  :  Maintenance Util ");
  EXPECT_EQ(r.out.substr(80, 2), "\r\n");
  EXPECT_EQ(r.out.find('\r'), 80u);
}

TEST(Usage, QuestionMarkAsSecondWordIsAName) {
  TempDir dir;
  writeFile(dir.file("A.JOB"), jobText("365", "echo ran", "1"));
  auto r = runQuorvex({"a.job", "/?"}, {.cwd = dir.path(), .faketime = "2026-06-15 12:00:00"});
  EXPECT_OUTPUT(r.out, header() + reading("A.JOB") + notDue() + reading("/?") + generalError(64) +
                           causeOf("/?", ErrorCode::BadFileName, Cause::NameWildcard));
  EXPECT_EQ(r.status, 1);
}

TEST(Usage, HelpAndVersionAreTheFirstArgumentByteForByte) {
  TempDir dir;
  writeFile(dir.file("A.JOB"), jobText("0", "echo ran", "0"));
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"--help", "A.JOB"}}) {
    // The usage, then the list that --help adds (its text is in the
    // messages' tests); the names after it are not read.
    auto r = runQuorvex(args, {.cwd = dir.path()});
    EXPECT_EQ(r.out.substr(0, header().size() + usage().size()), header() + usage());
    EXPECT_NE(r.out.find(" See quorvex(1).\r\n"), std::string::npos);
    EXPECT_EQ(r.status, 0);
  }
  // The version alone, straight to standard output, whatever follows.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {"--version", "A.JOB"}}) {
    auto r = runQuorvex(args, {.cwd = dir.path()});
    EXPECT_EQ(r.out, "quorvex " QUORVEX_VERSION_TEXT "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_EQ(readFile(dir.file("A.JOB")), jobText("0", "echo ran", "0"));
  // Any other spelling is a job-file name (upper-cased by the split).
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--HELP"}, {"--Version"}, {"A.JOB", "--help"}}) {
    auto r = runQuorvex(args, {.cwd = dir.path(), .faketime = "2026-06-15 12:00:00"});
    EXPECT_EQ(r.out.find(usage()), std::string::npos) << args[0];
    EXPECT_EQ(r.out.find("quorvex "), std::string::npos) << args[0];
    EXPECT_EQ(r.status, 1) << args[0];
  }
}

}  // namespace

