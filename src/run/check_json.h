// Check JSON: what a check says of each job file as one line of JSON
// ("--check --json"), for the programs that watch many machines. Pure: a
// report in, the line's bytes out. The fields, always all of them and in
// this order: name, path, verdict, code, cause, interval, last_day,
// next_due, command, warnings, notes (doc/job-files.md says what each
// holds).
#pragma once

#include <string>
#include <string_view>

#include "run/check_report.h"

namespace quorvex {

// The verdict word of a report: "due", "not-due", "unread" (a FIFO or a
// device), "skipped", "error" or "not-found".
std::string_view verdictWord(const CheckReport& report);

// The object of a job file that was checked, ended by a line feed.
std::string checkJsonLine(const CheckReport& report);

// The object of a name beyond the tenth, which is not checked ("left-out").
std::string leftOutJsonLine(std::string_view name);

// A text as a JSON string, the quotes included, in the characters the
// stream shows it in: printable UTF-8 as it is, every other byte of 128 and
// above as its code-page-437 glyph; every control byte (below 32, and 127)
// escaped as \u00XX, and the quote and the backslash escaped.
std::string jsonString(std::string_view text);

// A number as the check's text writes it ("1.5", "-7"), in JSON's form
// ("0.5" for ".5", "1E+300" for "1D+300").
std::string jsonNumber(double value);

}  // namespace quorvex
