#include "console/note_rows.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <new>
#include <string>
#include <vector>

namespace quorvex {
namespace {

struct Case {
  const char* line;
  std::size_t width;
  std::vector<std::string> rows;
};

TEST(NoteRows, BreaksAtBlanksWithinTheWidth) {
  const Case cases[] = {
      {"   short", 20, {"   short"}},
      {"", 20, {""}},
      {"   exactly twenty c.", 20, {"   exactly twenty c."}},
      // The blank where the row breaks goes; the next row is two deeper.
      {"   one two three four", 12, {"   one two", "     three", "     four"}},
      {"   /tmp/x/A.JOB: the name is a directory", 24,
       {"   /tmp/x/A.JOB: the", "     name is a directory"}},
      // A word longer than a row is cut where the row ends.
      {"   /a/very/long/path/name.JOB: gone", 16,
       {"   /a/very/long/", "     path/name.J", "     OB: gone"}},
      // Blanks that run together are taken as one break.
      {"   one    two", 10, {"   one", "     two"}},
  };
  for (const Case& c : cases) EXPECT_EQ(noteRows(c.line, c.width), c.rows) << c.line;
}

TEST(NoteRows, TheNarrowestRowsHoldOneCharacter) {
  EXPECT_EQ(noteRows("   ab c", 1), (std::vector<std::string>{" ", "a", "b", "c"}));
  EXPECT_EQ(noteRows("ab", 2), (std::vector<std::string>{"ab"}));
}

// In a death test's child: its memory capped a little above what it has,
// and running out of it an exit of its own, so that rows made without end
// end the child at once, and not by the abort of a failed assertion.
void capMemory() {
  std::ifstream statm("/proc/self/statm");
  unsigned long pages = 0;
  statm >> pages;
  const rlim_t cap = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (64ul << 20);
  const rlimit limit{cap, cap};
  setrlimit(RLIMIT_AS, &limit);
  std::set_new_handler([] { _exit(3); });
}

TEST(NoteRowsDeathTest, AWidthOfNoneIsTheCallersFault) {
  // No row could take a character: the process ends at once rather than
  // making rows until its memory runs out.
  EXPECT_EXIT(
      {
        capMemory();
        noteRows("   a cause", 0);
      },
      testing::KilledBySignal(SIGABRT), "");
}

}  // namespace
}  // namespace quorvex
