// A run whose standard output is the systemd journal's stream, read back
// from a real journald started in a mount namespace of its own: every line
// is text, blank lines are left out, and each line carries the priority of
// what it says (journalctl -p err shows the failures).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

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

// "PRIORITY MESSAGE" for each entry, or "PRIORITY [binary]" for a message
// the journal keeps as bytes.
std::vector<std::string> entries(const std::string& json) {
  std::vector<std::string> out;
  static const std::regex kPriority("\"PRIORITY\":\"([0-9])\"");
  static const std::regex kText("\"MESSAGE\":\"((?:[^\"\\\\]|\\\\.)*)\"");
  static const std::regex kBinary("\"MESSAGE\":\\[");
  std::size_t at = 0;
  while (at < json.size()) {
    std::size_t end = json.find('\n', at);
    if (end == std::string::npos) end = json.size();
    const std::string line = json.substr(at, end - at);
    at = end + 1;
    std::smatch p, m;
    if (!std::regex_search(line, p, kPriority)) continue;
    if (std::regex_search(line, m, kText)) {
      std::string text = m[1];
      text = std::regex_replace(text, std::regex("\\\\(.)"), "$1");
      out.push_back(p[1].str() + " " + text);
    } else if (std::regex_search(line, kBinary)) {
      out.push_back(p[1].str() + " [binary]");
    }
  }
  return out;
}

TEST(Journal, EveryLineIsTextWithThePriorityOfWhatItSays) {
  if (const auto why = whyNoJournald(); !why.empty()) GTEST_SKIP() << why;
  if (fakeTimeLibrary().empty()) GTEST_SKIP() << "the faketime library is not installed";
  TempDir dir;
  writeFile(dir.file("F.JOB"), jobText("1", "echo the output; exit 3", "0"));
  writeFile(dir.file("LOCKED.JOB"), jobText("1", "true", "0"));
  writeFile(dir.file("L.JOB"), "1\necho two lines\n");
  const std::string names = "F.JOB LOCKED.JOB NOPE.JOB L.JOB X1 X2 X3 X4 X5 X6 X7";
  const std::string script =
      "for d in /run/systemd /run/log /var/log/journal; do mkdir -p $d && mount -t tmpfs tmpfs $d || exit 3; done\n"
      "env -u LD_PRELOAD \"$J\" >/dev/null 2>&1 & journald=$!\n"
      "i=0; until [ -S /run/systemd/journal/stdout ]; do i=$((i+1)); [ $i -gt 250 ] && exit 3; sleep 0.02; done\n"
      "flock -x LOCKED.JOB sh -c 'touch HELD; exec sleep 30' >/dev/null 2>&1 & holder=$!\n"
      "until [ -e HELD ]; do sleep 0.01; done\n"
      // systemd-cat does not set JOURNAL_STREAM: the shell gives it its
      // own standard output's numbers, as systemd gives a service's.
      "systemd-cat -t qvjournal sh -c 'export JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/1);"
      " exec \"$Q\" " + names + "'\n"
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
  const std::vector<std::string> expected = {
      "6  Quorvex 2.0  :  Maintenance Util",
      "6  Runs the maintenance jobs that are due, one job file after another.",
      "4  \u25A0 Only ten job files a run: X7 left out.",
      "6  \u25A0 Reading F.JOB...",
      "6  \u25A0 Running echo the output; exit 3...",
      "6 the output",
      "3  \u25A0 The command ended with status 3.",
      "6  \u25A0 Maintenance Of F.JOB Completed.",
      "6  \u25A0 Updating F.JOB...",
      "6  \u25A0 Reading LOCKED.JOB...",
      "4 ERROR  70 : Unknown Error Occured, Contact Coder.",
      "4    " + dir.file("LOCKED.JOB") + ": another process holds the job file's lock",
      "6  \u25A0 Reading NOPE.JOB...",
      "5  \u25A0 NOPE.JOB Not Found Or Incomplete.",
      "6  \u25A0 Reading L.JOB...",
      "3 ERROR  62 : Unknown Error Occured, Contact Coder.",
      "3    " + dir.file("L.JOB") + ": fewer than three lines",
  };
  EXPECT_EQ(entries(readFile(dir.file("all.json"))), expected) << r.err;
  EXPECT_EQ(readFile(dir.file("err.txt")),
            " \u25A0 The command ended with status 3.\n"
            "ERROR  62 : Unknown Error Occured, Contact Coder.\n"
            "   " + dir.file("L.JOB") + ": fewer than three lines\n");
}

}  // namespace
