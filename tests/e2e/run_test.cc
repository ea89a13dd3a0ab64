// Whole runs through the built executable, byte for byte in stream mode:
// due and not-due jobs, the rewritten job files, failures and exit statuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "e2e/job_dir.h"
#include "e2e/stream_text.h"
#include "support/child_process.h"
#include "support/harness.h"

namespace {

using namespace qtest;

// 10 April 2026 is day 100.
constexpr const char* kApril10 = "2026-04-10 12:00:00";

class Run : public JobDirTest {
 protected:
  RunResult run(const std::vector<std::string>& args, const char* date = kJune15,
                std::vector<std::string> env = {}) {
    return quorvexOn(args, date, std::move(env));
  }
};

TEST_F(Run, TypicalRunOfADueAndANotDueJob) {
  job("FIRST.JOB", "7", "echo hello from the job", "1");
  job("SECOND.JOB", "7", "echo never", "166");
  auto r = run({"first.job", "second.job"});
  EXPECT_EQ(r.out, header() + reading("FIRST.JOB") + running("echo hello from the job") +
                       "hello from the job\n" + completed("FIRST.JOB") + reading("SECOND.JOB") +
                       notDue() + done());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(dir.file("FIRST.JOB")), "7\r\necho hello from the job\r\n 166\r\n");
  EXPECT_EQ(readFile(dir.file("SECOND.JOB")), jobText("7", "echo never", "166"));
}

TEST_F(Run, ClockWithoutALocalDateIsError5) {
  // A time so far ahead that it has no local date: no day to judge by, so
  // no job file is read.
  job("J.JOB", "1", "echo ran > RAN", "0");
  const auto r = runQuorvex({"J.JOB"}, {.cwd = dir.path(),
                                        .env = {"LD_PRELOAD=" + fakeTimeLibrary(), "FAKETIME=+99999999999999999",
                                                "FAKETIME_NO_CACHE=1"}});
  EXPECT_OUTPUT(r.out, header() + generalError(5) + causeOf("", ErrorCode::IllegalFunctionCall, Cause::DateUnknown) +
                           notReached("J.JOB"));
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(exists("RAN"));
}

TEST_F(Run, DueRuleCases) {
  struct Case {
    std::string interval, last;
    bool due;
  } cases[] = {
      {"7", "93", true},   {"7", "94", false},       {"0", "100", true},
      {"365", "0", true},  {"365", "", true},        {"365", "never", true},
      {"7 days", "93", true}, {"7 days", "94", false}, {" 7", "93", true},
      {" 7", "94", false}, {"", "100", true},
  };
  for (const auto& c : cases) {
    job("J.JOB", c.interval, "echo ran", c.last);
    auto r = run({"J.JOB"}, kApril10);
    // An interval line without a number is due at every start, and said.
    const std::string warning =
        c.interval.empty() ? line({kSquare + "J.JOB: the interval line \"\" is read as 0: due at every start."}) : "";
    const std::string tail = c.due ? running("echo ran") + "ran\n" + completed("J.JOB")
                                   : notDue();
    EXPECT_EQ(r.out, header() + reading("J.JOB") + warning + tail + done())
        << "interval '" << c.interval << "' last '" << c.last << "'";
    EXPECT_EQ(r.status, warning.empty() ? 0 : 1);
    EXPECT_EQ(readFile(dir.file("J.JOB")),
              jobText(c.interval, "echo ran", c.due ? " 100" : c.last));
  }
}

TEST_F(Run, ExtraLinesAreDroppedWhenTheJobIsRewritten) {
  writeFile(dir.file("FOUR.JOB"), "1\r\necho x\r\n0\r\nfourth line\r\nfifth\r\n");
  auto r = run({"FOUR.JOB"});
  EXPECT_EQ(readFile(dir.file("FOUR.JOB")), "1\r\necho x\r\n 166\r\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(Run, ShortJobFileEndsTheRun) {
  writeFile(dir.file("TWO.JOB"), "1\r\necho x\r\n");
  writeFile(dir.file("LFTWO.JOB"), "1\necho x\n");
  // A first line of CR LF makes every line a CR LF line: the LFs alone
  // end none.
  writeFile(dir.file("MIXED.JOB"), "1\r\necho x\n0\n");
  job("LATER.JOB", "0", "echo later", "0");
  for (const auto& [name, detail] : {std::pair<std::string, std::string>{"TWO.JOB", ""},
                                     {"LFTWO.JOB", ""},
                                     {"MIXED.JOB", kLoneLf}}) {
    auto r = run({name, "LATER.JOB"});
    EXPECT_OUTPUT(r.out, header() + reading(name) + generalError(62) +
                             causeOf(dir.file(name), ErrorCode::InputPastEndOfFile, Cause::TooFewLines)
                                 .withDetail(detail) +
                             notReached("LATER.JOB"));
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(readFile(dir.file("LATER.JOB")), jobText("0", "echo later", "0"));
}

TEST_F(Run, JobFileWithLfLineEndsIsReadAndRecordedWithThem) {
  // The first line's end decides: LF alone, and every line ends at an LF
  // (a CR before it stays in the line); the record writes LF again.
  writeFile(dir.file("LF.JOB"), "1\necho lf\n0\n");
  writeFile(dir.file("CRLAST.JOB"), "7\necho cr #\r\n0\nextra\r\n");
  writeFile(dir.file("NOEND.JOB"), "0\necho noend\n 12");
  auto r = run({"LF.JOB", "CRLAST.JOB", "NOEND.JOB"});
  EXPECT_EQ(r.out, header() + reading("LF.JOB") + running("echo lf") + "lf\n" + completed("LF.JOB") +
                       reading("CRLAST.JOB") + running("echo cr #\r") + "cr\n" + completed("CRLAST.JOB") +
                       reading("NOEND.JOB") + running("echo noend") + "noend\n" + completed("NOEND.JOB") + done());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(dir.file("LF.JOB")), lfJobText("1", "echo lf", " 166"));
  EXPECT_EQ(readFile(dir.file("CRLAST.JOB")), lfJobText("7", "echo cr #\r", " 166"));
  EXPECT_EQ(readFile(dir.file("NOEND.JOB")), lfJobText("0", "echo noend", " 166"));
  // Read again, the record is not due; a CR LF file stays CR LF byte for byte.
  job("CRLF.JOB", "1", "echo crlf", "0");
  r = run({"LF.JOB", "CRLF.JOB"});
  EXPECT_EQ(r.out, header() + reading("LF.JOB") + notDue() + reading("CRLF.JOB") + running("echo crlf") + "crlf\n" +
                       completed("CRLF.JOB") + done());
  EXPECT_EQ(readFile(dir.file("CRLF.JOB")), jobText("1", "echo crlf", " 166"));
}

TEST_F(Run, DirectoryAsJobFileIsAWriteError) {
  makeDir(dir.file("SUBDIR"));
  auto r = run({"SUBDIR"});
  EXPECT_OUTPUT(r.out,
                header() + reading("SUBDIR") +
                    writeError(causeOf(dir.file("SUBDIR"), ErrorCode::PathFileAccessError, Cause::IsDirectory)));
  EXPECT_EQ(r.status, 1);
}

TEST_F(Run, MissingJobFileDoesNotStopLaterJobs) {
  job("DUE.JOB", "1", "echo second ran", "0");
  auto r = run({"MISSING.JOB", "DUE.JOB"});
  EXPECT_EQ(r.out, header() + reading("MISSING.JOB") + notFound("MISSING.JOB") +
                       reading("DUE.JOB") + running("echo second ran") + "second ran\n" +
                       completed("DUE.JOB") + done());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readFile(dir.file("DUE.JOB")), jobText("1", "echo second ran", " 166"));
}

TEST_F(Run, MissingDirectoryIsPathNotFound) {
  auto r = run({"NODIR\\A.JOB"});
  EXPECT_OUTPUT(r.out, header() + reading("NODIR\\A.JOB") + generalError(76) +
                           causeOf(dir.file("NODIR/A.JOB"), ErrorCode::PathNotFound));
  EXPECT_EQ(r.status, 1);
}

TEST_F(Run, CommandLengthLimit) {
  const std::string ok = "echo " + std::string(119, 'k');  // 124 characters
  const std::string too_long = "echo " + std::string(120, 'l');
  job("OK.JOB", "1", ok, "0");
  auto r = run({"OK.JOB"});
  EXPECT_EQ(r.out, header() + reading("OK.JOB") + running(ok) + std::string(119, 'k') + "\n" +
                       completed("OK.JOB") + done());

  job("LONG.JOB", "1", too_long, "0");
  r = run({"LONG.JOB"});
  EXPECT_OUTPUT(r.out, header() + reading("LONG.JOB") + running(too_long) + generalError(5) +
                           causeOf(dir.file("LONG.JOB"), ErrorCode::IllegalFunctionCall, Cause::CommandTooLong)
                               .withDetail("125"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readFile(dir.file("LONG.JOB")), jobText("1", too_long, "0"));
}

TEST_F(Run, InterpreterFromComspec) {
  job("A.JOB", "1", "echo via sh", "0");
  // A missing interpreter: the job is not recorded.
  auto r = run({"A.JOB"}, kJune15, {"COMSPEC=/nonexistent/shell"});
  EXPECT_OUTPUT(r.out, header() + reading("A.JOB") + running("echo via sh") + generalError(5) +
                           causeOf(dir.file("A.JOB"), ErrorCode::IllegalFunctionCall, Cause::InterpreterFailed)
                               .withDetail("/nonexistent/shell: No such file or directory"));
  EXPECT_EQ(readFile(dir.file("A.JOB")), jobText("1", "echo via sh", "0"));

  // A lower-case entry is not the interpreter's name.
  r = run({"A.JOB"}, kJune15, {"comspec=/nonexistent/shell"});
  EXPECT_EQ(r.out, header() + reading("A.JOB") + running("echo via sh") + "via sh\n" +
                       completed("A.JOB") + done());

  // A named interpreter gets -c and the command unchanged.
  writeFile(dir.file("show-args"), "#!/bin/sh\nprintf '[%s]' \"$@\"; echo\n", 0755);
  job("B.JOB", "1", "  Mixed Case  ", "0");
  r = run({"B.JOB"}, kJune15, {"COMSPEC=" + dir.file("show-args")});
  EXPECT_EQ(r.out, header() + reading("B.JOB") + running("  Mixed Case  ") +
                       "[-c][  Mixed Case  ]\n" + completed("B.JOB") + done());
}

TEST_F(Run, InterpreterWithoutASlashIsFoundOnPathNotInTheCurrentDirectory) {
  // Another user, who may write to the directory the run starts in, plants
  // an sh there. A name without a slash is searched on PATH like a shell
  // does, but empty and relative elements are skipped: they would search
  // the current directory.
  if (const auto why = whyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
  chmod(dir.path().c_str(), 01777);
  const auto planted = runProgram(
      {"sh", "-c", "printf '#!/bin/sh\\ntouch planted-ran\\n' > sh && chmod 755 sh && mkdir bin && cp sh bin/sh"},
      {.cwd = dir.path(), .prefix = asNobody()});
  ASSERT_EQ(planted.status, 0) << planted.err;
  job("A.JOB", "1", "echo via path", "0");
  auto r = run({"A.JOB"}, kJune15, {"COMSPEC=sh", "PATH=:.:bin:./bin:/usr/bin:/bin"});
  EXPECT_EQ(r.out, header() + reading("A.JOB") + running("echo via path") + "via path\n" + completed("A.JOB") + done());
  EXPECT_EQ(readFile(dir.file("A.JOB")), jobText("1", "echo via path", " 166"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("planted-ran")));

  // With no absolute element that holds it, the interpreter is not found.
  job("A.JOB", "1", "echo via path", "0");
  r = run({"A.JOB"}, kJune15, {"COMSPEC=sh", "PATH=.:bin::"});
  EXPECT_OUTPUT(r.out, header() + reading("A.JOB") + running("echo via path") + generalError(5) +
                           causeOf(dir.file("A.JOB"), ErrorCode::IllegalFunctionCall, Cause::InterpreterFailed)
                               .withDetail("sh: not found on PATH"));
  EXPECT_EQ(readFile(dir.file("A.JOB")), jobText("1", "echo via path", "0"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("planted-ran")));
}

TEST_F(Run, ByteOrderMarkAtTheStartIsDropped) {
  // Saved with a byte-order mark, the file reads as without one, and a
  // rewrite writes the lines without it. Elsewhere the bytes are text.
  writeFile(dir.file("A.JOB"), "\xEF\xBB\xBF" + jobText("7", "echo a", "160"));
  writeFile(dir.file("B.JOB"), "\xEF\xBB\xBF" + jobText("1", "echo b", "0"));
  writeFile(dir.file("C.JOB"), "\xEF\xBB" + jobText("7", "echo c", "166"));
  writeFile(dir.file("D.JOB"), jobText("7", "\xEF\xBB\xBF" "echo d", "166"));
  auto r = run({"A.JOB", "B.JOB", "C.JOB", "D.JOB"});
  EXPECT_EQ(r.out, header() + reading("A.JOB") + notDue() + reading("B.JOB") + running("echo b") + "b\n" +
                       completed("B.JOB") + reading("C.JOB") + running("echo c") + "c\n" + completed("C.JOB") +
                       reading("D.JOB") + notDue() + done());
  EXPECT_EQ(readFile(dir.file("A.JOB")), "\xEF\xBB\xBF" + jobText("7", "echo a", "160"));
  EXPECT_EQ(readFile(dir.file("B.JOB")), jobText("1", "echo b", " 166"));
  // Two bytes of a mark are no mark: the interval reads as 0.
  EXPECT_EQ(readFile(dir.file("C.JOB")), jobText("\xEF\xBB" "7", "echo c", " 166"));
}

TEST_F(Run, EmptyCommandStartsTheInterpreterAlone) {
  job("E.JOB", "1", "", "0");
  auto r = runQuorvex({"E.JOB"}, {.cwd = dir.path(), .input = "echo typed by the user\nexit\n",
                                  .faketime = kJune15});
  EXPECT_EQ(r.out, header() + reading("E.JOB") + running("") + "typed by the user\n" +
                       completed("E.JOB") + done());
  EXPECT_EQ(readFile(dir.file("E.JOB")), jobText("1", "", " 166"));
}

TEST_F(Run, FailingCommandIsStillRecorded) {
  // Recorded and reported as completed, but a line says how it failed, and
  // the exit status tells: a non-zero status or a death by a signal that
  // does not stop the run.
  struct Case {
    const char* command;
    const char* how;
  } cases[] = {{"exit 3", "with status 3"},
               {"kill -SEGV $$", "by signal 11 (SEGV)"},
               {"kill -PIPE $$", "by signal 13 (PIPE)"},
               {"fnd /tmp 2>/dev/null", "with status 127"}};
  for (const auto& [command, how] : cases) {
    job("F.JOB", "1", command, "0");
    job("G.JOB", "1", "true", "0");
    auto r = run({"F.JOB", "G.JOB"});
    EXPECT_EQ(r.out, header() + reading("F.JOB") + running(command) + kOwnLine + commandFailed("F.JOB", how) +
                         completed("F.JOB") +
                         reading("G.JOB") + running("true") + completed("G.JOB") + done())
        << command;
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_EQ(readFile(dir.file("F.JOB")), jobText("1", command, " 166")) << command;
    EXPECT_EQ(readFile(dir.file("G.JOB")), jobText("1", "true", " 166")) << command;
  }
  // Commands that all succeed leave the status at 0.
  job("G.JOB", "1", "true", "0");
  EXPECT_EQ(run({"G.JOB"}).status, 0);
}

TEST_F(Run, FailedCommandsLineStartsALineOfItsOwn) {
  // Written to a file, the stream reads back how the command's output
  // ended: the line follows at once after a line end, and after output
  // without one, it starts on the next line. In a pipe it cannot tell, and
  // makes a line end of its own.
  const auto jobs = [&] {
    job("A.JOB", "1", "printf abc; exit 2", "0");
    job("B.JOB", "1", "echo def; exit 3", "0");
    job("C.JOB", "1", "exit 4", "0");
  };
  const std::string a = reading("A.JOB") + running("printf abc; exit 2") + "abc" + kOwnLine +
                        commandFailed("A.JOB", "with status 2") + completed("A.JOB");
  const std::string b = reading("B.JOB") + running("echo def; exit 3") + "def\n";
  const std::string bFailed = commandFailed("B.JOB", "with status 3") + completed("B.JOB");
  const std::string c = reading("C.JOB") + running("exit 4");
  const std::string cFailed = commandFailed("C.JOB", "with status 4") + completed("C.JOB");
  // A file opened for writing only is read back through a descriptor of its own.
  for (const char* redirect : {"> out", ">> out", "1<> out"}) {
    writeFile(dir.file("out"), "");
    jobs();
    const auto r = runProgram({"sh", "-c", "exec \"$0\" A.JOB B.JOB C.JOB " + std::string(redirect), quorvexPath()},
                              {.cwd = dir.path(), .faketime = kJune15});
    EXPECT_EQ(r.status, 1) << redirect;
    EXPECT_EQ(readFile(dir.file("out")), header() + a + b + bFailed + c + cFailed + done()) << redirect;
  }
  jobs();
  const auto r = run({"A.JOB", "B.JOB", "C.JOB"});
  EXPECT_EQ(r.out, header() + a + b + kOwnLine + bFailed + c + kOwnLine + cFailed + done());
}

TEST_F(Run, AtMostTenJobFiles) {
  // The eleventh is left out, and said to be before the first job: a job
  // that was named and did not run makes the status 1.
  std::vector<std::string> args;
  std::string expected = header() + line({kSquare + "Only ten job files a run: J11.JOB left out."});
  for (int i = 1; i <= 11; ++i) {
    const std::string name = "J" + std::to_string(i) + ".JOB";
    job(name, "1", "echo " + std::to_string(i), "0");
    args.push_back(name);
    if (i <= 10)
      expected += reading(name) + running("echo " + std::to_string(i)) + std::to_string(i) +
                  "\n" + completed(name);
  }
  auto r = run(args);
  EXPECT_EQ(r.out, expected + done());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readFile(dir.file("J11.JOB")), jobText("1", "echo 11", "0"));
}

TEST_F(Run, ReadOnlyDueJobIsAWriteErrorAfterItsCommand) {
  if (const auto why = whyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
  job("RO.JOB", "1", "echo ran anyway", "0");
  chmod(dir.file("RO.JOB").c_str(), 0444);
  // No faked date here: the job is due on any day, and the date library
  // cannot share its state with another user.
  auto r = runQuorvex({"RO.JOB"}, {.cwd = dir.path(),
                                   .prefix = asNobody()});
  EXPECT_OUTPUT(r.out, header() + reading("RO.JOB") + running("echo ran anyway") + "ran anyway\n" +
                           completed("RO.JOB") +
                           writeError(causeOf(dir.file("RO.JOB"), ErrorCode::PathFileAccessError)
                                          .withHostError(EACCES)
                                          .inStep(Step::RecordRun)));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readFile(dir.file("RO.JOB")), jobText("1", "echo ran anyway", "0"));
}

TEST_F(Run, YearEndCarriesLastYearsDay) {
  struct Case {
    const char* date;
    std::string interval, last;
    bool due;
    std::string recorded;
  } cases[] = {
      {"2027-01-02 12:00:00", "7", "360", true, " 2"},    // 360 - 365 + 7 = 2
      {"2027-01-02 12:00:00", "7", "361", false, ""},
      {"2025-01-01 12:00:00", "1", "366", true, " 1"},    // 2024 had 366 days
      {"2025-01-01 12:00:00", "2", "366", false, ""},
      {"2024-03-01 12:00:00", "1", "59", true, " 61"},    // leap year: 1 March is 61
      {"2024-12-31 12:00:00", "1", "365", true, " 366"},
      {"2023-03-01 12:00:00", "1", "59", true, " 60"},
  };
  for (const auto& c : cases) {
    job("Y.JOB", c.interval, "true", c.last);
    auto r = run({"Y.JOB"}, c.date);
    EXPECT_EQ(r.out.find("Updating") != std::string::npos, c.due) << c.date << " " << c.last;
    EXPECT_EQ(readFile(dir.file("Y.JOB")), jobText(c.interval, "true", c.due ? c.recorded : c.last))
        << c.date;
  }
}

TEST_F(Run, OverlappingRunsRunAJobOnce) {
  // The interval as a plain whole number and in a form only the general
  // number rule reads: either way the due job's file stays held.
  for (const std::string interval : {"1", "1.0"}) {
    SCOPED_TRACE(interval);
    std::remove(dir.file("runs.log").c_str());
    job("SHARED.JOB", interval, "echo run >> runs.log; sleep 1", "0");
    std::vector<RunResult> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
      threads.emplace_back([&] { result = run({"SHARED.JOB"}); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(readFile(dir.file("runs.log")), "run\n");
    int held = 0;
    for (const auto& result : results)
      if (result.out.find(generalError(70)) != std::string::npos) ++held;
    EXPECT_GE(held, 1);
    EXPECT_EQ(readFile(dir.file("SHARED.JOB")),
              jobText(interval, "echo run >> runs.log; sleep 1", " 166"));
  }
}

TEST_F(Run, CaseOfTheFileNameDoesNotMatter) {
  job("weekly.cfg", "1", "echo lower", "0");
  auto r = run({"Weekly.Cfg"});
  EXPECT_EQ(r.out, header() + reading("WEEKLY.CFG") + running("echo lower") + "lower\n" +
                       completed("WEEKLY.CFG") + done());
  EXPECT_EQ(readFile(dir.file("weekly.cfg")), jobText("1", "echo lower", " 166"));
}

TEST_F(Run, JobsAfterACommandSeeTheEntriesItMade) {
  // The first job's command makes a job file for the second and a case
  // variant beside the third; the names are matched against the directory
  // as the command left it, not as it was before.
  job("MAKER.JOB", "1",
      "printf '7\\r\\necho never\\r\\n166\\r\\n' > later.job; echo x > Twice.job", "0");
  job("TWICE.JOB", "7", "echo never", "166");
  auto r = run({"maker.job", "later.job", "twice.job", "later.job"});
  const std::string command = "printf '7\\r\\necho never\\r\\n166\\r\\n' > later.job; echo x > Twice.job";
  EXPECT_OUTPUT(r.out, header() + reading("MAKER.JOB") + running(command) + completed("MAKER.JOB") +
                           reading("LATER.JOB") + notDue() + reading("TWICE.JOB") + generalError(64) +
                           causeOf("TWICE.JOB", ErrorCode::BadFileName, Cause::NameAmbiguous)
                               .withDetail("TWICE.JOB, Twice.job") +
                           reading("LATER.JOB") + notDue() + done());
}

TEST_F(Run, TheStreamIsUtf8WithoutControlCharacters) {
  // Commands and names carry escape sequences, BEL, lone code-page-437
  // bytes, C1 controls, an overlong form, a bidirectional override and UTF-8
  // text; the commands themselves print nothing. The last name is refused
  // for its control bytes after its reading line has been printed.
  const std::string bytes =
      "\x1b]0;TITLE\x07\x1b[2J\x1b[?25l \x82 \xFE \xC2\x9B[31m \xC2\x85 \xC0\xAF \xE2\x80\xAEtxt \v\f";
  job("CAF\xC3\xA9.JOB", "1", ": " + bytes + " caf\xC3\xA9 \xE2\x9C\x93", "0");
  job("\x82\xFE\xE2\x80\xAE.JOB", "1", ": \x1b[?1049h", "0");
  const auto r = run({"caf\xC3\xA9.job", "\x82\xFE\xE2\x80\xAE.job", "\x1b]0;T\x07.JOB"});
  EXPECT_EQ(r.status, 1);
  // The real decoder takes all of it.
  const auto decoded = runProgram({"iconv", "-f", "UTF-8", "-t", "UTF-8"}, {.input = r.out});
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_EQ(decoded.out, r.out);
  for (std::size_t i = 0; i < r.out.size(); ++i) {
    const auto c = static_cast<unsigned char>(r.out[i]);
    EXPECT_TRUE(c >= 32 ? c != 127 : c == '\t' || c == '\r' || c == '\n') << "byte " << int(c) << " at " << i;
    // No C1 control and no bidirectional override or isolate either.
    if (c == 0xC2 && i + 1 < r.out.size()) {
      EXPECT_FALSE(static_cast<unsigned char>(r.out[i + 1]) < 0xA0) << "C1 control at " << i;
    }
  }
  EXPECT_EQ(r.out.find("\xE2\x80\xAE"), std::string::npos);
  // UTF-8 text passes as written; a lone 130 and the square are characters.
  EXPECT_NE(r.out.find("caf\xC3\xA9 \xE2\x9C\x93..."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" \xE2\x96\xA0 Reading CAF\xC3\xA9.JOB...\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Reading \xC3\xA9\xE2\x96\xA0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Reading \xE2\x86\x90]0;T\xE2\x80\xA2.JOB...\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(readFile(dir.file("CAF\xC3\xA9.JOB")),
            jobText("1", ": " + bytes + " caf\xC3\xA9 \xE2\x9C\x93", " 166"));
}

TEST_F(Run, ReaderOfTheOutputGoneFailsTheCommandsButNotTheRun) {
  // The reader takes one byte and goes; every later write meets a closed
  // pipe. The commands die of SIGPIPE, which fails them (status 1), but
  // every job is still recorded.
  // The real date here: commands killed by the closed pipe would leave the
  // date library's shared files behind.
  job("A.JOB", "1", "sleep 0.3; echo nobody reads this", "0");
  job("B.JOB", "1", "echo nor this", "0");
  auto r = runProgram(
      {"sh", "-c", "{ " + quorvexPath() + " A.JOB B.JOB; echo $? > status; } | head -c 1"},
      {.cwd = dir.path()});
  const std::string today = todayText();
  EXPECT_EQ(r.out, " ");
  EXPECT_EQ(readFile(dir.file("status")), "1\n");
  EXPECT_EQ(readFile(dir.file("A.JOB")), jobText("1", "sleep 0.3; echo nobody reads this", today));
  EXPECT_EQ(readFile(dir.file("B.JOB")), jobText("1", "echo nor this", today));
}

TEST_F(Run, TerminationDuringACommandWaitsForItAndThenEndsTheRun) {
  // The utility holds the signal while its command runs: it keeps the job
  // file locked (a second run meets error 70 and does not start the job
  // again), records the job once the command has ended, and then dies of the
  // signal without reading the next job file. (The real date: the run is
  // killed.)
  const std::string today = todayText();
  job("A.JOB", "1", "touch started; while [ ! -e go ]; do sleep 0.02; done; echo once >> ran", "0");
  job("B.JOB", "1", "echo later", "0");
  const pid_t pid = startProgram({quorvexPath(), "A.JOB", "B.JOB"}, {.cwd = dir.path(), .out_path = dir.file("out")});
  for (int i = 0; i < 500 && !std::filesystem::exists(dir.file("started")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(dir.file("started")));
  killProgram(pid, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the utility did not wait for its command";

  auto second = runQuorvex({"A.JOB"}, {.cwd = dir.path()});
  EXPECT_OUTPUT(second.out, header() + reading("A.JOB") + generalError(70) +
                                causeOf(dir.file("A.JOB"), ErrorCode::PermissionDenied, Cause::LockHeld) + done());
  EXPECT_EQ(second.status, 1);

  writeFile(dir.file("go"), "");
  EXPECT_EQ(waitProgram(pid), 128 + SIGTERM);
  EXPECT_EQ(readFile(dir.file("ran")), "once\n");
  EXPECT_EQ(readFile(dir.file("A.JOB")),
            jobText("1", "touch started; while [ ! -e go ]; do sleep 0.02; done; echo once >> ran", today));
  EXPECT_EQ(readFile(dir.file("B.JOB")), jobText("1", "echo later", "0"));
  const std::string out = readFile(dir.file("out"));
  EXPECT_NE(out.find(completed("A.JOB")), std::string::npos) << out;
  EXPECT_EQ(out.find("Reading B.JOB"), std::string::npos) << out;
}

TEST_F(Run, HungCommandIsStoppedBySignallingTheWholeProcessGroup) {
  // `timeout` sends its termination to the whole process group it started
  // the utility in: the command dies of it with everything it started, so the
  // job is not done, stays due and its file keeps every byte; the utility,
  // holding the signal it got meanwhile, then dies of it too. A termination
  // sent to the utility's process alone stops nothing: the run waits for its
  // command, records the job, which ended normally, and only then ends by
  // the signal. Either way the run says so before it ends, and names the job
  // file it did not reach. (The real date: the runs are killed.)
  struct Case {
    std::string what;
    std::string start;  // starts the run of $Q on H.JOB and waits for it to end; $? is its status
    std::string sleep;  // how long the command takes
    std::string status;
    bool recorded;      // and the command had ended when the run did
  } cases[] = {
      {"timeout", "timeout 2 \"$Q\" H.JOB OK.JOB > out 2>&1", "30", "124", false},
      {"timeout keeping the utility's status", "timeout --preserve-status 2 \"$Q\" H.JOB OK.JOB > out 2>&1", "30", "143",
       false},
      {"kill of the utility alone",
       "\"$Q\" H.JOB OK.JOB > out 2>&1 & pid=$!; while [ ! -e started ]; do sleep 0.02; done; kill -TERM $pid; wait $pid",
       "2", "143", true},
  };
  if (!haveProgram("timeout")) GTEST_SKIP() << "timeout (coreutils) is not installed";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    const std::string command = "touch started; sleep " + c.sleep + "; touch ended";
    writeFile(d.file("H.JOB"), jobText("1", command, "0"), 0600);
    writeFile(d.file("OK.JOB"), jobText("1", "touch ok", "0"), 0600);
    const auto start = std::chrono::steady_clock::now();
    const auto r = runProgram(
        {"sh", "-c", c.start + "; echo $? > status; if [ -e ended ]; then echo yes; else echo no; fi > ended-by-then"},
        {.cwd = d.path(), .env = {"Q=" + quorvexPath()}, .timeout_seconds = 40});
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10) << "the run did not end in time";
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(d.file("status")), c.status + "\n");
    EXPECT_EQ(readFile(d.file("ended-by-then")), c.recorded ? "yes\n" : "no\n");
    EXPECT_EQ(readFile(d.file("H.JOB")), jobText("1", command, c.recorded ? todayText() : "0"));
    EXPECT_TRUE(waitForProcessesIn(d.path(), 1000)) << "the command outlived the run";
    EXPECT_EQ(readFile(d.file("out")), header() + reading("H.JOB") + running(command) +
                                           (c.recorded ? completed("H.JOB") : "") + stopped("15 (TERM)", "OK.JOB"));
    EXPECT_EQ(readFile(d.file("OK.JOB")), jobText("1", "touch ok", "0"));
    for (const auto& e : std::filesystem::directory_iterator(d.path()))
      EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path().filename();
  }
}

TEST_F(Run, BreakDuringTheUtilitysOwnWorkIsSaidBeforeItEnds) {
  // The run waits for a writer of its second job file, a FIFO: a break
  // there ends it by that signal, after a line that says so and names the
  // job files it did not reach.
  struct Case {
    int number;
    const char* words;
  } cases[] = {{SIGINT, "2 (INT)"}, {SIGQUIT, "3 (QUIT)"}, {SIGTERM, "15 (TERM)"}, {SIGHUP, "1 (HUP)"}};
  for (const auto& c : cases) {
    TempDir d;
    writeFile(d.file("A.JOB"), jobText("1", "true", "0"), 0600);
    ASSERT_EQ(mkfifo(d.file("WAIT.JOB").c_str(), 0600), 0);
    for (const char* name : {"C.JOB", "D.JOB"}) writeFile(d.file(name), jobText("1", "touch ran", "0"), 0600);
    const pid_t pid = startProgram({quorvexPath(), "A.JOB", "WAIT.JOB", "C.JOB", "D.JOB"},
                                   {.cwd = d.path(), .out_path = d.file("out")});
    for (int i = 0; i < 500 && readFile(d.file("out")).find("WAIT") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    killProgram(pid, c.number);
    EXPECT_EQ(waitProgram(pid), 128 + c.number) << c.words;
    EXPECT_EQ(readFile(d.file("out")), header() + reading("A.JOB") + running("true") + completed("A.JOB") +
                                           reading("WAIT.JOB") + stopped(c.words, "C.JOB, D.JOB"))
        << c.words;
    EXPECT_FALSE(std::filesystem::exists(d.file("ran"))) << c.words;
  }
  // A check stopped where it reads the table of locks says the same.
  TempDir d;
  writeFile(d.file("J.JOB"), jobText("1", "true", "0"), 0600);
  const pid_t pid = startProgram({toolPath("pausing"), "checking-locks", "READY", "GO", "--check", "J.JOB", "K.JOB"},
                                 {.cwd = d.path(), .out_path = d.file("out")});
  for (int i = 0; i < 500 && !std::filesystem::exists(d.file("READY")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  killProgram(pid, SIGTERM);
  EXPECT_EQ(waitProgram(pid), 143);
  EXPECT_EQ(readFile(d.file("out")), checkHeader() + reading("J.JOB") + stopped("15 (TERM)", "K.JOB"));
}

TEST_F(Run, CommandKilledByABreakSignalIsNotRecordedAndEndsTheRun) {
  for (const int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    const std::string command = "kill -" + std::to_string(sig) + " $$";
    job("A.JOB", "1", command, "0");
    job("B.JOB", "1", "echo later", "0");
    const auto r = runQuorvex({"A.JOB", "B.JOB"}, {.cwd = dir.path()});
    EXPECT_EQ(r.status, 128 + sig) << command;
    // Said before it ends, with the job files not reached; in a pipe the
    // line starts with a line end of its own.
    const char* words[] = {"", "1 (HUP)", "2 (INT)", "3 (QUIT)", "", "", "", "", "", "", "", "", "", "", "", "15 (TERM)"};
    EXPECT_EQ(r.out, header() + reading("A.JOB") + running(command) + kOwnLine + stopped(words[sig], "B.JOB"))
        << command;
    EXPECT_EQ(readFile(dir.file("A.JOB")), jobText("1", command, "0")) << command;
    EXPECT_EQ(readFile(dir.file("B.JOB")), jobText("1", "echo later", "0")) << command;
  }
  // A command that catches the signal and exits normally lets the run go on.
  job("A.JOB", "1", "trap 'exit 0' INT; kill -INT $$; sleep 1", "0");
  const auto r = runQuorvex({"A.JOB"}, {.cwd = dir.path()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(readFile(dir.file("A.JOB")), jobText("1", "trap 'exit 0' INT; kill -INT $$; sleep 1", todayText()));
}

// The mask of ignored signals that a command printed from /proc/self/status.
unsigned long long ignoredSignals(const std::string& out) {
  const auto at = out.find("SigIgn:\t");
  return at == std::string::npos ? ~0ull : std::stoull(out.substr(at + 8, 16), nullptr, 16);
}

constexpr unsigned long long bit(int sig) { return 1ull << (sig - 1); }

TEST_F(Run, SignalsThatCameIgnoredStayIgnored) {
  // The command gets none of the utility's own ignored signals, but a
  // hang-up ignored by whoever started the utility (nohup) stays ignored.
  const unsigned long long own = bit(SIGINT) | bit(SIGQUIT) | bit(SIGPIPE) | bit(SIGHUP);
  job("S.JOB", "1", "grep SigIgn /proc/self/status", "0");
  auto r = run({"S.JOB"});
  EXPECT_EQ(ignoredSignals(r.out) & own, 0u) << r.out;
  job("S.JOB", "1", "grep SigIgn /proc/self/status", "0");
  r = runProgram({"sh", "-c", "trap '' HUP; exec " + quorvexPath() + " S.JOB"},
                 {.cwd = dir.path()});
  EXPECT_EQ(ignoredSignals(r.out) & own, bit(SIGHUP)) << r.out;
  // So does every signal the utility handles, when all came in ignored.
  const unsigned long long handled = own | bit(SIGTERM) | bit(SIGTSTP);
  job("S.JOB", "1", "grep SigIgn /proc/self/status", "0");
  r = runProgram({"sh", "-c", "trap '' INT QUIT TERM HUP TSTP PIPE; exec " + quorvexPath() + " S.JOB"},
                 {.cwd = dir.path()});
  EXPECT_EQ(ignoredSignals(r.out) & handled, handled) << r.out;

  // Save one: a child's end that came in ignored would let the kernel reap
  // the command, and its status would be lost. SIGCHLD is the default's,
  // for the run and for the command: a failing command fails the run, and
  // an interrupted one is not recorded.
  if (haveProgram("perl")) {
    const std::vector<std::string> ignoringChld = {"perl", "-e", "$SIG{CHLD} = 'IGNORE'; exec @ARGV or exit 127",
                                                   quorvexPath()};
    auto withChldIgnored = [&](const std::string& name) {
      std::vector<std::string> argv = ignoringChld;
      argv.push_back(name);
      return runProgram(argv, {.cwd = dir.path()});
    };
    job("S.JOB", "1", "grep SigIgn /proc/self/status", "0");
    r = withChldIgnored("S.JOB");
    EXPECT_EQ(ignoredSignals(r.out) & bit(SIGCHLD), 0u) << r.out;
    job("F.JOB", "1", "exit 3", "0");
    r = withChldIgnored("F.JOB");
    EXPECT_EQ(r.status, 1) << r.out;
    job("I.JOB", "1", "kill -INT $$", "0");
    r = withChldIgnored("I.JOB");
    EXPECT_EQ(r.status, 128 + SIGINT) << r.out;
    EXPECT_EQ(readFile(dir.file("I.JOB")), jobText("1", "kill -INT $$", "0")) << "an interrupted job is not done";
  } else {
    ADD_FAILURE() << "perl is not installed: SIGCHLD ignored at start is not tried";
  }

  // A hang-up sent to the utility by its job is held until the command has
  // ended: the job is recorded, then the run ends by it, unless it came in
  // ignored. (The real date: a process killed under the date library leaves
  // its shared files behind.)
  const std::string today = todayText();
  job("H.JOB", "1", "kill -HUP $PPID", "0");
  job("L.JOB", "1", "echo later", "0");
  r = runQuorvex({"H.JOB", "L.JOB"}, {.cwd = dir.path()});
  EXPECT_EQ(r.status, 128 + SIGHUP);
  EXPECT_EQ(readFile(dir.file("H.JOB")), jobText("1", "kill -HUP $PPID", today));
  EXPECT_EQ(readFile(dir.file("L.JOB")), jobText("1", "echo later", "0"));
  EXPECT_EQ(r.out.find("Reading L.JOB"), std::string::npos) << r.out;
  r = runProgram({"sh", "-c", "trap '' HUP; exec " + quorvexPath() + " H.JOB"},
                 {.cwd = dir.path()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(dir.file("H.JOB")), jobText("1", "kill -HUP $PPID", today));
}

TEST_F(Run, JobFileNamedLikeALeftoverTemporaryFileIsNeverSwept) {
  // A killed rewrite of J.JOB leaves ".J.JOB.quorvex-" and six characters;
  // a file of that name given on the command line is one of the run's job
  // files, and recording J.JOB leaves it be, before its turn and after it.
  const std::string odd = ".J.JOB.quorvex-Abc123";
  const std::string shown = ".J.JOB.QUORVEX-ABC123";
  for (const bool oddFirst : {false, true}) {
    job("J.JOB", "1", "echo j", "0");
    job(odd, "1", "echo odd", "0");
    const std::string j = reading("J.JOB") + running("echo j") + "j\n" + completed("J.JOB");
    const std::string o = reading(shown) + running("echo odd") + "odd\n" + completed(shown);
    auto r = oddFirst ? run({odd, "J.JOB"}) : run({"J.JOB", odd});
    EXPECT_EQ(r.out, header() + (oddFirst ? o + j : j + o) + done()) << oddFirst;
    EXPECT_EQ(readFile(dir.file("J.JOB")), jobText("1", "echo j", " 166")) << oddFirst;
    EXPECT_EQ(readFile(dir.file(odd)), jobText("1", "echo odd", " 166")) << oddFirst;
  }
}

TEST_F(Run, WritableJobFileOfAnotherUserInAStickyDirectory) {
  // Root's job file that every user can write: whoever wrote it last chose
  // the command, so it is not run, and neither it nor the folder changes.
  if (const auto why = whyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
  chmod(dir.path().c_str(), 01777);
  job("A.JOB", "1", "echo ran > RAN", "0");
  chmod(dir.file("A.JOB").c_str(), 0666);
  auto r = runQuorvex({"A.JOB"}, {.cwd = dir.path(), .prefix = asNobody()});
  EXPECT_OUTPUT(r.out, header() + reading("A.JOB") + generalError(70) +
                           causeOf(dir.file("A.JOB"), ErrorCode::PermissionDenied, Cause::OthersCanChange)
                               .withDetail("the job file is writable by every user") +
                           done());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readFile(dir.file("A.JOB")), jobText("1", "echo ran > RAN", "0"));
  struct stat st;
  ASSERT_EQ(stat(dir.file("A.JOB").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1) << "the command ran, or a temporary file is left";
}

}  // namespace
