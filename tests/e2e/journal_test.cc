// A run whose standard output is the systemd journal's stream, read back
// from a real journald started in a mount namespace of its own: every line
// is text, blank lines are left out, and each line carries the priority of
// what it says (journalctl -p err shows the failures).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/journal_entries.h"
#include "e2e/stream_text.h"
#include "support/child_process.h"
#include "support/harness.h"

namespace {

using namespace qtest;

constexpr const char* kJournald = "/lib/systemd/systemd-journald";

std::string whyNoJournald() {
  if (getuid() != 0) return "needs root to start journald in a mount namespace";
  if (!haveProgram("unshare") || !haveProgram("systemd-cat") || !haveProgram("journalctl") || !haveProgram("flock"))
    return "needs unshare, systemd-cat, journalctl and flock";
  if (access(kJournald, X_OK) != 0) return std::string(kJournald) + " is not installed";
  return "";
}

// Runs the utility with the words `names` (for sh) as a service's would
// run, its standard output the stream of a journald of its own, started in a
// mount namespace of its own; `before` runs first and `after` once it has
// ended. Its entries are left in all.json, the text of its errors in
// err.txt. Status 3: journald could not be started.
RunResult runUnderJournald(const TempDir& dir, const std::string& names, const std::string& before = "",
                           const std::string& after = "") {
  const std::string script =
      "for d in /run/systemd /run/log /var/log/journal; do mkdir -p $d && mount -t tmpfs tmpfs $d || exit 3; done\n"
      "env -u LD_PRELOAD \"$J\" >/dev/null 2>&1 & journald=$!\n"
      "i=0; until [ -S /run/systemd/journal/stdout ]; do i=$((i+1)); [ $i -gt 250 ] && exit 3; sleep 0.02; done\n" +
      before +
      // systemd-cat does not set JOURNAL_STREAM: the shell gives it its
      // own standard output's numbers, as systemd gives a service's.
      "systemd-cat -t qvjournal sh -c 'export JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/1);"
      " exec \"$Q\" " + names + "'\n" + after +
      "journalctl --sync 2>/dev/null; sleep 0.3\n"
      "journalctl -q -o json -t qvjournal --no-pager > all.json\n"
      "journalctl -q -p err -o cat -t qvjournal --no-pager > err.txt\n"
      "kill $journald\n";
  return runProgram({"unshare", "-m", "sh", "-c", script},
                    {.cwd = dir.path(),
                     .env = {"J=" + std::string(kJournald), "Q=" + quorvexPath()},
                     .faketime = "2026-06-15 12:00:00"});
}

TEST(Journal, EveryLineIsTextWithThePriorityOfWhatItSays) {
  // Three runs into one journal: a run that meets most of what a run can
  // say, a check, and a run that a termination ends while it waits for a
  // FIFO job file. Every line that makes the status 1 is at err, and no
  // line is broken in two by the fit rule.
  if (const auto why = whyNoJournald(); !why.empty()) GTEST_SKIP() << why;
  if (fakeTimeLibrary().empty()) GTEST_SKIP() << "the faketime library is not installed";
  TempDir dir;
  const std::string longCommand = "echo " + std::string(70, 'x');
  writeFile(dir.file("F.JOB"), jobText("1", "echo the output; exit 3", "0"));
  writeFile(dir.file("LOCKED.JOB"), jobText("1", "true", "0"));
  writeFile(dir.file("W.JOB"), jobText("weekly", "true", "0"));
  writeFile(dir.file("LONG.JOB"), jobText("1", longCommand, "0"));
  writeFile(dir.file("L.JOB"), "1\necho two lines\n");
  writeFile(dir.file("A.JOB"), jobText("1", "true", "0"));
  const std::string names = "F.JOB LOCKED.JOB NOPE.JOB W.JOB LONG.JOB L.JOB LATER.JOB X1 X2 X3 X4";
  // systemd-cat does not set JOURNAL_STREAM: the shell gives it its own
  // standard output's numbers, as systemd gives a service's.
  const auto inJournal = [](const std::string& command) {
    return "systemd-cat -t qvjournal sh -c 'export JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/1); exec " +
           command + "'\n";
  };
  const std::string script =
      "for d in /run/systemd /run/log /var/log/journal; do mkdir -p $d && mount -t tmpfs tmpfs $d || exit 3; done\n"
      "env -u LD_PRELOAD \"$J\" >/dev/null 2>&1 & journald=$!\n"
      "i=0; until [ -S /run/systemd/journal/stdout ]; do i=$((i+1)); [ $i -gt 250 ] && exit 3; sleep 0.02; done\n"
      "flock -x LOCKED.JOB sh -c 'touch HELD; exec sleep 30' >/dev/null 2>&1 & holder=$!\n"
      "until [ -e HELD ]; do sleep 0.01; done\n" +
      inJournal("\"$Q\" " + names) + inJournal("\"$Q\" --check W.JOB NOPE.JOB L.JOB") +
      // Killed, a process of the date library would leave its files behind:
      // this run needs no date.
      "mkfifo WAIT.JOB\n" + inJournal("env -u LD_PRELOAD timeout 1 \"$Q\" A.JOB WAIT.JOB LATER.JOB") +
      "pkill -P $holder; kill $holder\n"
      "journalctl --sync 2>/dev/null; sleep 0.3\n"
      "journalctl -q -o json -t qvjournal --no-pager > all.json\n"
      "journalctl -q -p err -o cat -t qvjournal --no-pager > err.txt\n"
      "kill $journald\n";
  const auto r = runProgram({"unshare", "-m", "sh", "-c", script},
                            {.cwd = dir.path(),
                             .env = {"J=" + std::string(kJournald), "Q=" + quorvexPath()},
                             .faketime = "2026-06-15 12:00:00"});
  if (r.status == 3) GTEST_SKIP() << "journald cannot be started here: " << r.err;
  const std::string title = "6  Quorvex 2.0  :  Maintenance Util";
  const std::string runs = "6  Runs the maintenance jobs that are due, one job file after another.";
  const std::string square = " \u25A0 ";
  const std::vector<std::string> errors = {
      "3 " + square + "Only ten job files a run: X4 left out.",
      "3 " + square + "The command of F.JOB ended with status 3.",
      "3 ERROR  70 : Unknown Error Occured, Contact Coder.",
      "3 " + causeOf(dir.file("LOCKED.JOB"), ErrorCode::PermissionDenied, Cause::LockHeld).text(),
      "3 " + square + "NOPE.JOB Not Found Or Incomplete.",
      "3 " + square + "W.JOB: the interval line \"weekly\" is read as 0: due at every start.",
      "3 ERROR  62 : Unknown Error Occured, Contact Coder.",
      "3 " + causeOf(dir.file("L.JOB"), ErrorCode::InputPastEndOfFile, Cause::TooFewLines).text(),
      // X4 was left out.
      "3 " + square + "Not reached: LATER.JOB, X1, X2, X3.",
      // The check.
      "3 " + square + "W.JOB: the interval line \"weekly\" is read as 0: due at every start.",
      "3 " + square + "NOPE.JOB Not Found Or Incomplete.",
      "3 " + causeOf(dir.file("NOPE.JOB"), ErrorCode::FileNotFound, Cause::FileMissing).text(),
      "3 ERROR  62 : Unknown Error Occured, Contact Coder.",
      "3 " + causeOf(dir.file("L.JOB"), ErrorCode::InputPastEndOfFile, Cause::TooFewLines).text(),
      // The run that timeout ended.
      "3 " + square + "Stopped by signal 15 (TERM): LATER.JOB not reached.",
  };
  const std::vector<std::string> expected = {
      title, runs, errors[0],
      "6 " + square + "Reading F.JOB...",
      "6 " + square + "Running echo the output; exit 3...",
      "6 the output",
      errors[1],
      "6 " + square + "Maintenance Of F.JOB Completed.",
      "6 " + square + "Updating F.JOB...",
      "6 " + square + "Reading LOCKED.JOB...",
      errors[2], errors[3],
      "6 " + square + "Reading NOPE.JOB...",
      errors[4],
      "6 " + square + "Reading W.JOB...",
      errors[5],
      "6 " + square + "Running true...",
      "6 " + square + "Maintenance Of W.JOB Completed.",
      "6 " + square + "Updating W.JOB...",
      "6 " + square + "Reading LONG.JOB...",
      // Wider than 80 columns: the stream breaks it, the journal does not.
      "6 " + square + "Running " + longCommand + "...",
      "6 " + std::string(70, 'x'),
      "6 " + square + "Maintenance Of LONG.JOB Completed.",
      "6 " + square + "Updating LONG.JOB...",
      "6 " + square + "Reading L.JOB...",
      errors[6], errors[7], errors[8],
      title, "6  Checks the job files; nothing is run or changed.",
      "6 " + square + "Reading W.JOB...",
      errors[9],
      "6 " + square + "Due now: true",
      "6    at every start, last run on day 166",
      "6    any user can read the job file, so any user can hold its lock and keep its job from running, and a command may hold a secret: chmod o-r",
      "6 " + square + "Reading NOPE.JOB...",
      errors[10], errors[11],
      "6 " + square + "Reading L.JOB...",
      errors[12], errors[13],
      "6 Ok! Done.",
      title, runs,
      "6 " + square + "Reading A.JOB...",
      "6 " + square + "Running true...",
      "6 " + square + "Maintenance Of A.JOB Completed.",
      "6 " + square + "Updating A.JOB...",
      "6 " + square + "Reading WAIT.JOB...",
      errors[14],
  };
  const std::vector<std::string> got = journalEntries(readFile(dir.file("all.json")));
  std::string all;
  for (const auto& e : got) all += e + "\n";
  EXPECT_EQ(got, expected) << all << r.err;
  std::string err;
  for (const auto& e : errors) err += e.substr(2) + "\n";
  EXPECT_EQ(readFile(dir.file("err.txt")), err);
}

TEST(Journal, ANameNeverStartsAnEntryOfItsOwn) {
  // Another user makes, in a folder every user may add to, a directory
  // whose name holds line ends around a line that looks like the
  // utility's own (no-break spaces, code 255, for its blanks): the name is
  // refused, and its line ends are glyphs in the entries of the reading line
  // and the cause line, not ends of entries.
  if (const auto why = whyNoJournald(); !why.empty()) GTEST_SKIP() << why;
  if (fakeTimeLibrary().empty()) GTEST_SKIP() << "the faketime library is not installed";
  if (const auto why = whyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  makeDir(dir.file("drop"), 01777);
  std::vector<std::string> mkdir = asNobody();
  mkdir.insert(mkdir.end(),
               {"sh", "-c",
                "d=$(printf 'x\\n\\377\\376\\377Maintenance\\377Of\\377BACKUP.JOB\\377Completed.\\n_');"
                " mkdir \"${d%_}\" && printf '0\\r\\ntrue\\r\\n0\\r\\n' > \"${d%_}/DAILY.JOB\""});
  ASSERT_EQ(runProgram(mkdir, {.cwd = dir.file("drop")}).status, 0);
  const auto r = runUnderJournald(dir, "drop/*/DAILY.JOB");
  if (r.status == 3) GTEST_SKIP() << "journald cannot be started here: " << r.err;
  const std::string name = "DROP/X\u25D9\u00A0\u25A0\u00A0MAINTENANCE\u00A0OF\u00A0BACKUP.JOB\u00A0"
                           "COMPLETED.\u25D9/DAILY.JOB";
  const std::vector<std::string> expected = {
      "6  Quorvex 2.0  :  Maintenance Util",
      "6  Runs the maintenance jobs that are due, one job file after another.",
      "6  \u25A0 Reading " + name + "...",
      "3 ERROR  64 : Unknown Error Occured, Contact Coder.",
      "3 " + causeOf(name, ErrorCode::BadFileName, Cause::NameControlCharacter).text(),
  };
  EXPECT_EQ(journalEntries(readFile(dir.file("all.json"))), expected) << r.err;
}

}  // namespace
