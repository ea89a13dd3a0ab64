// What a run says beside the system's own lines: the cause under an error
// line, the names it leaves out, what --help shows, and what a check says
// of the job files it read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/job_dir.h"
#include "e2e/stream_text.h"
#include "support/harness.h"

namespace {

using namespace qtest;

using Messages = JobDirTest;

TEST_F(Messages, ErrorLinesOfARunHaveTheirCauseBesideThem) {
  // The system's own line first, then ours, naming the file and what to do.
  writeFile(dir.file("TWO.JOB"), "1\r\necho two\r\n");
  auto r = quorvexOn({"TWO.JOB", "LATER.JOB"});
  EXPECT_OUTPUT(r.out, header() + reading("TWO.JOB") + generalError(62) +
                           causeOf(dir.file("TWO.JOB"), ErrorCode::InputPastEndOfFile, Cause::TooFewLines) +
                           notReached("LATER.JOB"));
  // A directory named as a job file is the write error too.
  makeDir(dir.file("SUB.JOB"));
  r = quorvexOn({"SUB.JOB"});
  EXPECT_OUTPUT(r.out, header() + reading("SUB.JOB") +
                           "\r\nERROR: Can't Write QUORVEX.DAT.\r\n"
                           "       Make Sure You'Re On A Harddisk Or Writable Floppy Drive.\r\n" +
                           causeOf(dir.file("SUB.JOB"), ErrorCode::PathFileAccessError, Cause::IsDirectory) + "\r\n" +
                           usage());
  // A directory of the path that is missing, and a name a rule refuses,
  // which is named as given.
  r = quorvexOn({"NONE/J.JOB"});
  EXPECT_OUTPUT(r.out, header() + reading("NONE/J.JOB") + generalError(76) +
                           causeOf(dir.file("NONE/J.JOB"), ErrorCode::PathNotFound));
  r = quorvexOn({"A:B.JOB"});
  EXPECT_OUTPUT(r.out, header() + reading("A:B.JOB") + generalError(68) +
                           causeOf("A:B.JOB", ErrorCode::DeviceUnavailable, Cause::NameOtherDrive));
  // A plainly missing job file: the not-found line says it all.
  r = quorvexOn({"NOPE.JOB"});
  EXPECT_EQ(r.out, header() + reading("NOPE.JOB") + notFound("NOPE.JOB") + done());
}

TEST_F(Messages, JobFileTheRunnerMayNotWriteHasTheCauseAfterTheWriteError) {
  // A job file that is read-only for its record: after the second
  // write-error line, before the empty line and the usage text. Root may
  // write any file, so as root the run is nobody's, of nobody's file.
  const bool root = geteuid() == 0;
  if (root) {
    if (const auto why = whyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
  }
  job("RO.JOB", "1", "true", "0");
  ASSERT_EQ(chmod(dir.file("RO.JOB").c_str(), 0444), 0);
  if (root) {
    ASSERT_EQ(chown(dir.file("RO.JOB").c_str(), 65534, 65534), 0);
  }
  // The job is due on any date: the real one serves.
  const auto r = runQuorvex({"RO.JOB"}, {.cwd = dir.path(), .prefix = root ? asNobody() : std::vector<std::string>{}});
  EXPECT_OUTPUT(r.out, header() + reading("RO.JOB") + running("true") + completed("RO.JOB") +
                           "\r\nERROR: Can't Write QUORVEX.DAT.\r\n"
                           "       Make Sure You'Re On A Harddisk Or Writable Floppy Drive.\r\n" +
                           causeOf(dir.file("RO.JOB"), ErrorCode::PathFileAccessError)
                               .withHostError(EACCES)
                               .inStep(Step::RecordRun) +
                           "\r\n" +
                           usage());
  EXPECT_EQ(readFile(dir.file("RO.JOB")), jobText("1", "true", "0"));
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
                       " quorvex --check --json NAME...\r\n"
                       "                          says the same as one line of JSON a job file:\r\n"
                       "   name      the name, as the reading line shows it\r\n"
                       "   path      the path it was found at\r\n"
                       "   verdict   due, not-due, unread (a FIFO or a device), skipped (a run would\r\n"
                       "             go on), error (a run would end there), not-found, left-out\r\n"
                       "   code      the error's code\r\n"
                       "   cause     the words of the error's cause line\r\n"
                       "   interval  the interval in days, as a run reads it\r\n"
                       "   last_day  the day of the year it last ran, 0 for never\r\n"
                       "   next_due  the day a job that is not due is due next, YYYY-MM-DD\r\n"
                       "   command   the command line\r\n"
                       "   warnings  the warnings, and notes: what else the check read\r\n"
                       "   Each field is there, null where there is nothing to say.\r\n"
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
  // line; what follows it is what the check read. A number line that reads
  // as a number in range is a note, and the status stays 0.
  struct Case {
    const char* interval;
    const char* last;
    std::vector<std::string> said;
  } cases[] = {
      {"7", " 166", {"every 7 days, last run on day 166"}},
      {"1", "166", {"every day, last run on day 166"}},
      {"7d", "166", {"every 7 days, last run on day 166", "the interval line \"7d\" is read as 7"}},
      {"1w", "166", {"every day, last run on day 166", "the interval line \"1w\" is read as 1"}},
      {"1e2", "166", {"every 100 days, last run on day 166", "the interval line \"1e2\" is read as 100"}},
      {"0x7", "166", {"at every start, last run on day 166", "the interval line \"0x7\" is read as 0"}},
      {"7", "", {"every 7 days, never run yet", "the last-day line \"\" is read as 0"}},
      {"7", "never", {"every 7 days, never run yet", "the last-day line \"never\" is read as 0"}},
  };
  for (const auto& c : cases) {
    writeFile(dir.file("J.JOB"), std::string(c.interval) + "\r\ntrue\r\n" + c.last + "\r\n", 0600);
    const auto r = quorvexOn({"--check", "J.JOB"});
    std::string said;
    for (const auto& s : c.said) said += "   " + s + "\r\n";
    const std::size_t at = r.out.find("\r\n   " + c.said.front().substr(0, 5));
    ASSERT_NE(at, std::string::npos) << c.interval << "\n" << r.out;
    EXPECT_EQ(r.out.substr(at + 2), said + done()) << c.interval << " / " << c.last;
    EXPECT_EQ(r.out.find(kStreamSquare + "J.JOB:"), std::string::npos) << "no warning:\n" << r.out;
    EXPECT_EQ(r.status, 0) << "notes do not change the status";
  }
  // Lines after the third, and a file that every user can read.
  writeFile(dir.file("J.JOB"), "7\r\ntrue\r\n166\r\nkept until the next record\r\n", 0644);
  const auto r = quorvexOn({"--check", "J.JOB"});
  EXPECT_NE(r.out.find("   every 7 days, last run on day 166\r\n"
                       "   lines after the third are dropped when the job is recorded\r\n"
                       "   any user can read the job file, so any user can hold its lock and keep its job from running, and a command may hold a secret: chmod o-r\r\n"),
            std::string::npos)
      << r.out;
}

TEST_F(Messages, NumberLinesMostLikelyWrittenWronglyAreWarningsOfARunAndACheck) {
  // Each warning stands under the reading line, in a run as in a check, and
  // either ends with status 1; the lines are read as they always were.
  struct Case {
    const char* interval;
    const char* last;
    bool due;  // on 15 June, day 166
    std::vector<std::string> warnings;
  } cases[] = {
      {"weekly", " 3", true, {"the interval line \"weekly\" is read as 0: due at every start"}},
      {"l", " 3", true, {"the interval line \"l\" is read as 0: due at every start"}},
      {"seven", " 160", true, {"the interval line \"seven\" is read as 0: due at every start"}},
      {"", " 166", true, {"the interval line \"\" is read as 0: due at every start"}},
      {"# every week", "0", true, {"the interval line \"# every week\" is read as 0: due at every start"}},
      {"-7", " 165", true, {"the interval line \"-7\" is read as -7: due at every start"}},
      {"-0.5", " 165", true, {"the interval line \"-0.5\" is read as -.5: due at every start"}},
      {"366", " 166", false, {"the interval line \"366\" is read as 366: never due again once it has run"}},
      {"1e3", " 1", false, {"the interval line \"1e3\" is read as 1000: never due again once it has run"}},
      {"7", "400", true, {"the last-day line \"400\" is read as 400: no day of the year"}},
      {"7", "-3", true, {"the last-day line \"-3\" is read as -3: no day of the year"}},
      {"weekly", "367 days", true,
       {"the interval line \"weekly\" is read as 0: due at every start",
        "the last-day line \"367 days\" is read as 367: no day of the year"}},
  };
  for (const auto& c : cases) {
    const std::string what = std::string("interval \"") + c.interval + "\" last \"" + c.last + "\"";
    std::string warnings;
    for (const auto& w : c.warnings) warnings += line({kSquare + "J.JOB: " + w + "."});
    const std::string job = std::string(c.interval) + "\r\ntrue\r\n" + c.last + "\r\n";
    writeFile(dir.file("J.JOB"), job, 0600);

    const auto checked = quorvexOn({"--check", "J.JOB"});
    const std::string after = checkHeader() + reading("J.JOB");
    EXPECT_EQ(checked.out.substr(0, after.size() + warnings.size()), after + warnings) << what;
    EXPECT_EQ(checked.out.substr(after.size() + warnings.size(), 8), c.due ? kStreamSquare + "Due" : kStreamSquare + "Not")
        << what;
    EXPECT_EQ(checked.status, 1) << what;

    const auto ran = quorvexOn({"J.JOB"});
    EXPECT_EQ(ran.out, header() + reading("J.JOB") + warnings +
                           (c.due ? running("true") + completed("J.JOB") : notDue()) + done())
        << what;
    EXPECT_EQ(ran.status, 1) << what;
    if (!c.due) {
      EXPECT_EQ(readFile(dir.file("J.JOB")), job) << what;
    }
  }
  // A job file whose lines hold no warning: the status stays 0.
  job("OK.JOB", "7 days", "true", "never");
  EXPECT_EQ(quorvexOn({"OK.JOB"}).status, 0);
  EXPECT_EQ(quorvexOn({"--check", "OK.JOB"}).status, 0);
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
