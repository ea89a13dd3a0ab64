// What a run says beside the system's own lines: the cause under an error
// line, the names it leaves out, what --help shows, and what a check says
// of the job files it read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e/job_dir.h"
#include "e2e/stream_text.h"
#include "support/harness.h"

namespace {

using namespace qtest;

using Messages = JobDirTest;

std::string causeOf(const std::string& subject, const std::string& words) {
  return "   " + subject + ": " + words + "\r\n";
}

TEST_F(Messages, ErrorLinesOfARunHaveTheirCauseBesideThem) {
  // The system's own line first, then ours, naming the file and what to do.
  writeFile(dir.file("TWO.JOB"), "1\r\necho two\r\n");
  auto r = quorvexOn({"TWO.JOB", "LATER.JOB"});
  EXPECT_EQ(r.out, header() + reading("TWO.JOB") + generalError(62) +
                       causeOf(dir.file("TWO.JOB"), "fewer than three lines"));
  // A job file that is read-only for its record: after the second
  // write-error line, before the empty line and the usage text.
  if (geteuid() != 0) {
    job("RO.JOB", "1", "true", "0");
    chmod(dir.file("RO.JOB").c_str(), 0444);
    r = quorvexOn({"RO.JOB"});
    EXPECT_EQ(r.out, header() + reading("RO.JOB") + running("true") + completed("RO.JOB") +
                         "\r\nERROR: Can't Write QUORVEX.DAT.\r\n"
                         "       Make Sure You'Re On A Harddisk Or Writable Floppy Drive.\r\n" +
                         causeOf(dir.file("RO.JOB"), "you may not write the job file (Permission denied)") + "\r\n" +
                         usage());
  }
  // A directory named as a job file is the write error too.
  makeDir(dir.file("SUB.JOB"));
  r = quorvexOn({"SUB.JOB"});
  EXPECT_EQ(r.out, header() + reading("SUB.JOB") +
                       "\r\nERROR: Can't Write QUORVEX.DAT.\r\n"
                       "       Make Sure You'Re On A Harddisk Or Writable Floppy Drive.\r\n" +
                       causeOf(dir.file("SUB.JOB"), "the name is a directory, not a job file") + "\r\n" + usage());
  // A directory of the path that is missing, and a name a rule refuses,
  // which is named as given.
  r = quorvexOn({"NONE/J.JOB"});
  EXPECT_EQ(r.out, header() + reading("NONE/J.JOB") + generalError(76) +
                       causeOf(dir.file("NONE/J.JOB"), "a directory in the name does not exist"));
  r = quorvexOn({"A:B.JOB"});
  EXPECT_EQ(r.out, header() + reading("A:B.JOB") + generalError(68) +
                       causeOf("A:B.JOB", "a drive other than C:, which is the root file system"));
  // A plainly missing job file: the not-found line says it all.
  r = quorvexOn({"NOPE.JOB"});
  EXPECT_EQ(r.out, header() + reading("NOPE.JOB") + notFound("NOPE.JOB") + done());
}

TEST_F(Messages, NamesBeyondTheTenthAreSaidAndFailTheRun) {
  std::vector<std::string> names;
  std::string ten;
  for (int i = 1; i <= 12; ++i) {
    names.push_back("J" + std::to_string(i) + ".JOB");
    job(names.back(), "365", "true", " 166");
    if (i <= 10) ten += reading(names.back()) + notDue();
  }
  struct Case {
    int count;
    std::string said;
  } cases[] = {{10, ""},
               {11, line({kSquare + "Only ten job files a run: J11.JOB left out."})},
               {12, line({kSquare + "Only ten job files a run: J11.JOB and 1 more left out."})}};
  for (const auto& c : cases) {
    const std::vector<std::string> args(names.begin(), names.begin() + c.count);
    auto r = quorvexOn(args);
    EXPECT_EQ(r.out, header() + c.said + ten + done()) << c.count;
    EXPECT_EQ(r.status, c.count > 10 ? 1 : 0) << c.count;
    std::vector<std::string> check = {"--check"};
    check.insert(check.end(), args.begin(), args.end());
    r = quorvexOn(check);
    EXPECT_EQ(r.out.find(c.said.empty() ? "Only ten" : c.said) != std::string::npos, !c.said.empty()) << r.out;
    EXPECT_EQ(r.status, c.count > 10 ? 1 : 0) << c.count;
  }
  // A first word that asks for the usage shows only the usage.
  std::vector<std::string> args = {"/?"};
  args.insert(args.end(), names.begin(), names.end());
  auto r = quorvexOn(args);
  EXPECT_EQ(r.out, header() + usage());
  EXPECT_EQ(r.status, 0);
}

TEST_F(Messages, HelpShowsTheUsageThenHowToStart) {
  auto r = quorvexOn({"--help"});
  EXPECT_EQ(r.out, header() + usage() +
                       "\r\n"
                       " quorvex NAME...          runs the jobs of the job files that are due\r\n"
                       " quorvex --check NAME...  says what a run would do with each; runs and changes nothing\r\n"
                       " quorvex --version        prints the version\r\n"
                       "\r\n"
                       " A job file has three lines, ending with CR LF or LF: the interval in days,\r\n"
                       " the command, and the day of the year it last ran (0: never).\r\n"
                       " At most ten job files a run.\r\n"
                       "\r\n"
                       " See quorvex(1).\r\n");
  EXPECT_EQ(r.status, 0);
  for (const char* word : {"/?", "-?"}) EXPECT_EQ(quorvexOn({word}).out, header() + usage()) << word;
}

TEST_F(Messages, CheckSaysWhatItReadAndWhatDeservesAWord) {
  // 15 June is day 166. Each job is not due, so its outcome is the same
  // line; what follows it is what the check read.
  struct Case {
    const char* interval;
    const char* last;
    std::vector<std::string> said;
  } cases[] = {
      {"7", " 166", {"every 7 days, last run on day 166"}},
      {"1", "166", {"every day, last run on day 166"}},
      {"7d", "166", {"every 7 days, last run on day 166", "the interval line \"7d\" is read as 7"}},
      {"1w", "166", {"every day, last run on day 166", "the interval line \"1w\" is read as 1"}},
      {"weekly", "166", {"at every start, last run on day 166", "the interval line \"weekly\" is read as 0"}},
      {"1e3", "166", {"every 1000 days, last run on day 166", "the interval line \"1e3\" is read as 1000"}},
      {"-7", "166", {"every -7 days, last run on day 166", "the interval line \"-7\" is read as -7"}},
      {"# every week", "166",
       {"at every start, last run on day 166", "the interval line \"# every week\" is read as 0"}},
      {"7", "", {"every 7 days, never run yet", "the last-day line \"\" is read as 0"}},
  };
  for (const auto& c : cases) {
    writeFile(dir.file("J.JOB"), std::string(c.interval) + "\r\ntrue\r\n" + c.last + "\r\n", 0600);
    const auto r = quorvexOn({"--check", "J.JOB"});
    std::string said;
    for (const auto& s : c.said) said += "   " + s + "\r\n";
    const std::size_t at = r.out.find("\r\n   " + c.said.front().substr(0, 5));
    ASSERT_NE(at, std::string::npos) << c.interval << "\n" << r.out;
    EXPECT_EQ(r.out.substr(at + 2), said + done()) << c.interval << " / " << c.last;
    EXPECT_EQ(r.status, 0) << "warnings do not change the status";
  }
  // Lines after the third, and a file that every user can read.
  writeFile(dir.file("J.JOB"), "7\r\ntrue\r\n166\r\nkept until the next record\r\n", 0644);
  const auto r = quorvexOn({"--check", "J.JOB"});
  EXPECT_NE(r.out.find("   every 7 days, last run on day 166\r\n"
                       "   lines after the third are dropped when the job is recorded\r\n"
                       "   any user can read the job file, and a command may hold a secret: chmod o-r\r\n"),
            std::string::npos)
      << r.out;
}

TEST_F(Messages, NamesWithCharactersOnlyDosRefusedWork) {
  for (const char* name : {"c++cache.job", "backup,daily.job", "x[1].job", "a=b;c.job", "q<r>s.job"}) {
    job(name, "1", "echo ran", "0");
    std::string shown = name;
    for (char& ch : shown) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    const auto r = quorvexOn({name});
    EXPECT_EQ(r.out, header() + reading(shown) + running("echo ran") + "ran\n" + completed(shown) + done()) << name;
    EXPECT_EQ(readFile(dir.file(name)), jobText("1", "echo ran", " 166")) << name;
  }
  // Such a name has no 8.3 form: the long name alone is looked for.
  job("C++CACHE.JOB", "1", "echo short", "0");
  const auto r = quorvexOn({"C++CACHEFILE.JOB"});
  EXPECT_EQ(r.out, header() + reading("C++CACHEFILE.JOB") + notFound("C++CACHEFILE.JOB") + done());
}

}  // namespace
