#include "console/note_rows.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quorvex
