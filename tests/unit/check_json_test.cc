// A check's line of JSON, made from what the check found and what failed,
// and the strings and numbers in it.
#include "run/check_json.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "jobs/job_check.h"

namespace quorvex {
namespace {

// Each expected text includes the enclosing quotes, which jsonString adds itself, so an empty text
// gives two quotes and not nothing. Escaping depends on the byte, not on where it stands.
TEST(CheckJson, StringsAreTheStreamsCharactersWithControlBytesEscaped) {
  // The literal for the byte 0x01 is split before the b because a hex escape takes every hex digit
  // that follows it; unsplit, it would read as one character 0x1b. The explicit length of 3 goes
  // with those three bytes.
  struct Case {
    std::string text, json;
  } cases[] = {
      {"DAILY.JOB", "\"DAILY.JOB\""},
      {"", "\"\""},
      {"echo \"a\\b\"", "\"echo \\\"a\\\\b\\\"\""},
      // Every control byte as \u00XX, those with short forms in JSON too.
      {std::string("a\x01" "b", 3), "\"a\\u0001b\""},
      {"\t\n\r\x0B\x0C", "\"\\u0009\\u000a\\u000d\\u000b\\u000c\""},
      {"\x1B[31mred", "\"\\u001b[31mred\""},
      {"\x1F\x7F", "\"\\u001f\\u007f\""},
      {"~ /", "\"~ /\""},
      // Printable UTF-8 as it is.
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xA7", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xA7\""},
      // Any other byte from 128 on as the glyph the stream shows for it: a
      // byte of no sequence, a truncated or overlong one, a C1 control and
      // a bidirectional override.
      {"\xE9", "\"\xCE\x98\""},                            // Θ
      {"\xFE", "\"\xE2\x96\xA0\""},                        // ■
      {"\xFF", "\"\xC2\xA0\""},                            // no-break space
      {"x\xE2\x82", "\"x\xCE\x93\xC3\xA9\""},              // Γé
      {"\xC0\xAF", "\"\xE2\x94\x94\xC2\xBB\""},            // └»
      {"\xC2\x85", "\"\xE2\x94\xAC\xC3\xA0\""},            // ┬à
      {"\xE2\x80\xAE", "\"\xCE\x93\xC3\x87\xC2\xAB\""},    // ΓÇ«
  };
  for (const auto& c : cases) EXPECT_EQ(jsonString(c.text), c.json) << c.text;
}

// The change to an exponent lies between 1e15, written out with all its digits, and 1e16. At most
// 16 significant digits are kept: 123456789012345678 is rounded after the 16th, so ...45678 ends
// as ...457E+17. Fractions below one keep the leading zero that JSON demands.
TEST(CheckJson, NumbersAreTheChecksOwnTextInJsonsForm) {
  struct Case {
    double value;
    const char* json;
  } cases[] = {
      {7, "7"},
      {0, "0"},
      {358, "358"},
      {-7, "-7"},
      {1.5, "1.5"},
      {0.5, "0.5"},
      {-0.25, "-0.25"},
      {1e15, "1000000000000000"},
      {1e16, "1E+16"},
      {1e300, "1E+300"},
      {1e-300, "1E-300"},
      {123456789012345678.0, "1.234567890123457E+17"},
  };
  // The number grammar of JSON: no plus sign in front, no leading zeros, and at least one digit on
  // both sides of a point. It would refuse ".5", "5." and "007", while "1E+16" passes.
  const std::regex number("-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][-+]?[0-9]+)?");
  for (const auto& c : cases) {
    EXPECT_EQ(jsonNumber(c.value), c.json) << c.value;
    // regex_match needs the whole text to fit, so a stray blank or suffix fails too. This holds
    // the rule for the form even if someone changes an expected text above to a wrong one.
    EXPECT_TRUE(std::regex_match(jsonNumber(c.value), number)) << c.value;
  }
}

// Builds a reading with no next day and no warnings; a test that needs either sets it on the
// result.
JobReading reading(double interval, double lastDay, std::string command, bool due) {
  JobReading r;
  r.interval = interval;
  r.lastDay = lastDay;
  r.command = std::move(command);
  r.due = due;
  return r;
}

// Puts a check together without touching a file. An empty `read` stands for a job whose lines were
// not read, which turns the four fields taken from them into null.
JobCheck withOutcome(CheckOutcome outcome, std::optional<JobReading> read, std::vector<std::string> lines = {}) {
  JobCheck check;
  check.outcome = outcome;
  check.reading = std::move(read);
  check.lines = std::move(lines);
  return check;
}

// The verdict comes from the outcome when the report has no failure, and from the failure
// otherwise. Code 53 gives not-found; for the others here the flag after the code decides, true
// for skipped and false for error.
TEST(CheckJson, EveryVerdictWithItsFields) {
  const std::string path = "/var/lib/quorvex/DAILY.JOB";
  JobReading later = reading(30, 160, "echo monthly", false);
  // 160 + 30 = 190, and day 190 of 2026 is 9 July (181 days to the end of June, then 9). The line
  // shows only the date, as 2026-07-09.
  later.next = NextDue{{2026, 7, 9}, 190};
  // The quotes inside this warning are there to be escaped again in the JSON, so the case also
  // covers strings inside the warnings list.
  JobReading typo = reading(0, 3, "echo typo", true);
  typo.warnings = {
      {JobWarningKind::IntervalWithoutNumber, "the interval line \"weekly\" is read as 0: due at every start"}};
  // The first of the check's lines describes the schedule and stays out of the JSON, where
  // interval and last_day say the same. Only what follows it becomes a note, so two lines here
  // give one note.
  const JobCheck due =
      withOutcome(CheckOutcome::Due, reading(7, 358, "echo old", true),
                  {"every 7 days, last run on day 358", "lines after the third are dropped when the job is recorded"});
  // With the schedule line alone, the notes list is empty but still written as [].
  const JobCheck notDue = withOutcome(CheckOutcome::NotDue, later, {"every 30 days, last run on day 160"});
  // Not due and without a next day: next_due must be null here although the verdict is not-due.
  const JobCheck never =
      withOutcome(CheckOutcome::NotDue, reading(365, 200, "true", false), {"every 365 days, last run on day 200"});
  // No outcome but a reading: the lines were read before the failure came, so their values must
  // appear beside the error verdict.
  const JobCheck warned = withOutcome(CheckOutcome::None, typo);
  // The check itself has no lines for a FIFO or a device; the note in the expected JSON comes from
  // the outcome alone.
  const JobCheck fifo = withOutcome(CheckOutcome::Fifo, std::nullopt);
  const JobCheck device = withOutcome(CheckOutcome::Device, std::nullopt);
  const JobCheck unread = withOutcome(CheckOutcome::None, std::nullopt);
  // The reports below point at these failures instead of holding them, so they must be declared
  // before the table and outlive the loop over it.
  const CheckFailure missing{ErrorCode::FileNotFound, false, path, "no such file, in any case"};
  const CheckFailure locked{ErrorCode::PermissionDenied, true, path, "held by process 4242"};
  // Carries the name where the others carry the path, and its report has an empty path, which is
  // written as null and not as "".
  const CheckFailure ambiguous{
      ErrorCode::BadFileName, true, "DAILY.JOB",
      "several entries of one directory match the name, in any case (DAILY.JOB, daily.job); keep one"};
  // Same code 70 as `locked`, but with the flag false: comparing the two cases shows that the code
  // alone does not settle the verdict.
  const CheckFailure readOnly{
      ErrorCode::PermissionDenied, false, path,
      "the file system is read-only: its command would run, and then run again at every start, never recorded"};
  const CheckFailure shortFile{ErrorCode::InputPastEndOfFile, false, path, "fewer than three lines"};
  const CheckFailure cannotStart{ErrorCode::IllegalFunctionCall, false, path,
                                 "the command interpreter cannot be started (nosuchshell: not found on PATH)"};
  const CheckFailure cannotWrite{ErrorCode::PathFileAccessError, false, path,
                                 "the name is a directory, not a job file"};
  // The start shared by the cases that have a path. The ambiguous case writes its own because its
  // path is null.
  const std::string head = "{\"name\": \"DAILY.JOB\", \"path\": \"/var/lib/quorvex/DAILY.JOB\", ";
  // Fields without a value are written as null and not dropped, so a reader finds the same keys in
  // the same order on each line.
  const std::string noLines = "\"interval\": null, \"last_day\": null, \"next_due\": null, \"command\": null, ";
  // `what` is only the label printed when a case fails.
  struct Case {
    const char* what;
    CheckReport report;
    std::string json;
  } cases[] = {
      {"due", {"DAILY.JOB", path, due, nullptr},
       head + "\"verdict\": \"due\", \"code\": null, \"cause\": null, \"interval\": 7, \"last_day\": 358, "
              "\"next_due\": null, \"command\": \"echo old\", \"warnings\": [], "
              "\"notes\": [\"lines after the third are dropped when the job is recorded\"]}\n"},
      {"not due", {"DAILY.JOB", path, notDue, nullptr},
       head + "\"verdict\": \"not-due\", \"code\": null, \"cause\": null, \"interval\": 30, \"last_day\": 160, "
              "\"next_due\": \"2026-07-09\", \"command\": \"echo monthly\", \"warnings\": [], \"notes\": []}\n"},
      {"due on no day of the coming year", {"DAILY.JOB", path, never, nullptr},
       head + "\"verdict\": \"not-due\", \"code\": null, \"cause\": null, \"interval\": 365, \"last_day\": 200, "
              "\"next_due\": null, \"command\": \"true\", \"warnings\": [], \"notes\": []}\n"},
      {"a FIFO", {"DAILY.JOB", path, fifo, nullptr},
       head + "\"verdict\": \"unread\", \"code\": null, \"cause\": null, " + noLines +
           "\"warnings\": [], \"notes\": [\"A FIFO: read when a writer opens it.\"]}\n"},
      {"a device", {"DAILY.JOB", path, device, nullptr},
       head + "\"verdict\": \"unread\", \"code\": null, \"cause\": null, " + noLines +
           "\"warnings\": [], \"notes\": [\"A device: read only when a run reaches it.\"]}\n"},
      {"not found", {"DAILY.JOB", path, unread, &missing},
       head + "\"verdict\": \"not-found\", \"code\": 53, \"cause\": \"no such file, in any case\", " + noLines +
           "\"warnings\": [], \"notes\": []}\n"},
      {"skipped", {"DAILY.JOB", path, unread, &locked},
       head + "\"verdict\": \"skipped\", \"code\": 70, \"cause\": \"held by process 4242\", " + noLines +
           "\"warnings\": [], \"notes\": []}\n"},
      // Refused before it was found: no path.
      {"ambiguous", {"DAILY.JOB", "", unread, &ambiguous},
       "{\"name\": \"DAILY.JOB\", \"path\": null, \"verdict\": \"skipped\", \"code\": 64, \"cause\": \"several "
       "entries of one directory match the name, in any case (DAILY.JOB, daily.job); keep one\", " +
           noLines + "\"warnings\": [], \"notes\": []}\n"},
      // 70 that ends a run is no skip.
      {"read-only", {"DAILY.JOB", path, unread, &readOnly},
       head + "\"verdict\": \"error\", \"code\": 70, \"cause\": \"the file system is read-only: its command "
              "would run, and then run again at every start, never recorded\", " + noLines +
           "\"warnings\": [], \"notes\": []}\n"},
      {"error", {"DAILY.JOB", path, unread, &shortFile},
       head + "\"verdict\": \"error\", \"code\": 62, \"cause\": \"fewer than three lines\", " + noLines +
           "\"warnings\": [], \"notes\": []}\n"},
      // A failure after the lines were read keeps what they said, and the
      // warnings printed before the error line.
      {"error after the reading", {"DAILY.JOB", path, warned, &cannotStart},
       head + "\"verdict\": \"error\", \"code\": 5, \"cause\": \"the command interpreter cannot be started "
              "(nosuchshell: not found on PATH)\", \"interval\": 0, \"last_day\": 3, \"next_due\": null, "
              "\"command\": \"echo typo\", \"warnings\": [\"the interval line \\\"weekly\\\" is read as 0: due at "
              "every start\"], \"notes\": []}\n"},
      {"the write error", {"DAILY.JOB", path, unread, &cannotWrite},
       head + "\"verdict\": \"error\", \"code\": 75, \"cause\": \"the name is a directory, not a job file\", " +
           noLines + "\"warnings\": [], \"notes\": []}\n"},
  };
  // Compares the entire line, so the order of the keys, the blanks after colons and commas and the
  // closing newline are all fixed by this test.
  for (const auto& c : cases) EXPECT_EQ(checkJsonLine(c.report), c.json) << c.what;
  // A name beyond the limit was never checked, so there is no report to pass: the line is made
  // from the name alone, with the same keys as the others.
  EXPECT_EQ(leftOutJsonLine("J11.JOB"),
            "{\"name\": \"J11.JOB\", \"path\": null, \"verdict\": \"left-out\", \"code\": null, \"cause\": null, " +
                noLines + "\"warnings\": [], \"notes\": []}\n");
}

TEST(CheckJson, NamesPathsAndCommandsKeepTheirBytesAsCharacters) {
  // The same conversion for every string of the line; the line itself
  // never holds a control byte.
  JobReading r = reading(1, 0, "printf '\\033[2J'\x1B[2J\tx\r", true);
  const JobCheck check = withOutcome(CheckOutcome::Due, r, {"every day, never run yet"});
  const std::string line = checkJsonLine({"A\x01\xE9.JOB", "/tmp/A\x01\xE9.JOB", check, nullptr});
  EXPECT_NE(line.find("\"name\": \"A\\u0001\xCE\x98.JOB\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"path\": \"/tmp/A\\u0001\xCE\x98.JOB\""), std::string::npos) << line;
  EXPECT_NE(line.find("\"command\": \"printf '\\\\033[2J'\\u001b[2J\\u0009x\\u000d\""), std::string::npos) << line;
  // Stops before the last byte, since the closing newline is the one control byte allowed. The
  // cast matters where char is signed: the bytes of the glyph for 0xE9 would be negative there and
  // count as below 0x20.
  for (std::size_t i = 0; i + 1 < line.size(); ++i)
    EXPECT_FALSE(static_cast<unsigned char>(line[i]) < 0x20 || line[i] == 0x7F) << i;
  EXPECT_EQ(line.back(), '\n');
}

// A job is due once its last day plus the interval is reached: 159 + 7 = 166 is due today, while
// 166 + 7 = 173 is not and gives the next day. "weekly" counts as 0, so it is due, with one
// warning.
TEST(JobReading, TheDueRuleAndTheNextDayFromTheLines) {
  // 15 June 2026 is day 166.
  const Today today{166, 365};
  struct Case {
    const char* interval;
    const char* last;
    bool due;
    int nextDay;  // 0: none
    std::size_t warnings;
  } cases[] = {
      {"7", "166", false, 173, 0},
      {"7", "159", true, 0, 0},
      {"30 days", "160", false, 190, 0},
      {"365", "166", false, 0, 0},  // never again in the coming year
      {"weekly", "3", true, 0, 1},
      {"400", "400", false, 0, 2},
  };
  for (const auto& c : cases) {
    // The lines go in as they stand in a job file: interval, command, last day.
    const JobReading r = readingOf({c.interval, "true", c.last}, today, "06-15-2026");
    EXPECT_EQ(r.due, c.due) << c.interval << " " << c.last;
    // No day of the year has the number 0, so it can stand for an absent next day in the table. A
    // due job has none either.
    EXPECT_EQ(r.next ? r.next->day : 0, c.nextDay) << c.interval << " " << c.last;
    EXPECT_EQ(r.warnings.size(), c.warnings) << c.interval << " " << c.last;
    EXPECT_EQ(r.command, "true");
  }
  // A number that cannot be read raises as the due rule does.
  EXPECT_THROW(readingOf({"1E400", "true", "0"}, today, "06-15-2026"), RunError);
}

}  // namespace
}  // namespace quorvex
