// The words that name the job files a run did not reach, called directly.
#include "run/not_reached.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/stream_console.h"
#include "support/harness.h"

namespace quorvex {
namespace {

TEST(NotReached, NamesAllThatFitOnTheLineElseTheFirstAndHowManyMore) {
  const std::vector<std::string> names = {"A.JOB", "B.JOB", "C.JOB", "D.JOB", "E.JOB"};
  EXPECT_EQ(notReachedWords(names, 5), "");
  EXPECT_EQ(notReachedWords(names, 9), "");
  EXPECT_EQ(notReachedWords(names, 4), "Not reached: E.JOB.");
  EXPECT_EQ(notReachedWords(names, 1), "Not reached: B.JOB, C.JOB, D.JOB, E.JOB.");
  EXPECT_EQ(notReachedWords(names, 0), "Not reached: A.JOB, B.JOB, C.JOB, D.JOB, E.JOB.");
  // " ■ Not reached: " and "." leave 63 columns for the names.
  const std::vector<std::string> wide = {"A", std::string(28, 'B'), std::string(33, 'C')};
  EXPECT_EQ(notReachedWords(wide, 1), "Not reached: " + wide[1] + ", " + wide[2] + ".");
  const std::vector<std::string> wider = {"A", std::string(28, 'B'), std::string(31, 'C'), "D"};
  EXPECT_EQ(notReachedWords(wider, 1), "Not reached: " + wider[1] + " and 2 more.");
  EXPECT_EQ(notReachedWords(wider, 2), "Not reached: " + wider[2] + ", D.");
  // A count of more than one digit.
  const std::vector<std::string> many(12, std::string(10, 'M'));
  EXPECT_EQ(notReachedWords(many, 0), "Not reached: " + many[0] + " and 11 more.");
  // One name is named whatever its length.
  const std::vector<std::string> one = {std::string(100, 'L')};
  EXPECT_EQ(notReachedWords(one, 0), "Not reached: " + one[0] + ".");
}

TEST(NotReached, StopLineNamesTheSignalAndWhatWasLeft) {
  const std::vector<std::string> names = {"HANG.JOB", "OK.JOB", "LAST.JOB"};
  EXPECT_EQ(stoppedWords(SIGTERM, names, 1), "Stopped by signal 15 (TERM): OK.JOB, LAST.JOB not reached.");
  EXPECT_EQ(stoppedWords(SIGINT, names, 2), "Stopped by signal 2 (INT): LAST.JOB not reached.");
  EXPECT_EQ(stoppedWords(SIGQUIT, names, 3), "Stopped by signal 3 (QUIT).");
  EXPECT_EQ(stoppedWords(SIGHUP, names, 0), "Stopped by signal 1 (HUP): HANG.JOB, OK.JOB, LAST.JOB not reached.");
  // The names are said alike for every signal: as the longest, TERM, leaves
  // room for them (" ■ Stopped by signal 15 (TERM): " and " not reached.").
  const std::vector<std::string> wide = {"A", std::string(17, 'B'), std::string(16, 'C')};
  for (const int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP})
    EXPECT_NE(stoppedWords(sig, wide, 1).find(wide[1] + ", " + wide[2] + " not reached."), std::string::npos) << sig;
  const std::vector<std::string> wider = {"A", std::string(17, 'B'), std::string(17, 'C')};
  for (const int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP})
    EXPECT_NE(stoppedWords(sig, wider, 1).find(": " + wider[1] + " and 1 more not reached."), std::string::npos) << sig;
}

// What a break's handler writes for a stop line made ready, read back from
// a child that the signal ends.
std::string handlerLine(const std::vector<std::string>& names, std::size_t first, int sig) {
  qtest::TempDir dir;
  const std::string path = dir.file("out");
  EXPECT_EXIT(
      {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDOUT_FILENO);
        StringSink sink;
        StreamConsole console(sink);
        StopLine line(console, names);
        line.ready(first);
        raise(sig);
        _exit(99);
      },
      ::testing::KilledBySignal(sig), "");
  return qtest::readFile(path);
}

TEST(NotReached, HandlersLineSaysWhatTheConsoleWouldSay) {
  const std::vector<std::string> names = {"HANG.JOB", "OK.JOB", "LAST.JOB"};
  const std::vector<std::string> wider = {"A", std::string(17, 'B'), std::string(17, 'C'), "D"};
  const std::vector<std::string> glyphs = {"A.JOB", "N\x82.JOB"};
  struct Case {
    const std::vector<std::string>& names;
    std::size_t first;
    int sig;
  } cases[] = {{names, 0, SIGTERM}, {names, 1, SIGINT}, {names, 2, SIGHUP}, {names, 3, SIGQUIT},
               {wider, 1, SIGTERM}, {wider, 2, SIGTERM}, {glyphs, 1, SIGTERM}};
  for (const auto& c : cases) {
    StringSink sink;
    StreamConsole console(sink);
    EXPECT_EQ(handlerLine(c.names, c.first, c.sig),
              console.rawText(std::string(kStatusMark) + stoppedWords(c.sig, c.names, c.first)) + "\r\n")
        << c.first << " " << c.sig;
  }
}

}  // namespace
}  // namespace quorvex
