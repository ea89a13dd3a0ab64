/*
 * Turns a check's report, or a name that was left out, into one JSON object on a line of its own.
 * Both line builders append field after field to a single string, and each value must already be
 * JSON text when it is added, which jsonString, jsonNumber and jsonArray see to. A field with
 * nothing to tell still appears, as null or an empty array. The two builders spell out the same
 * keys separately, so a field added to one has to be added to the other at the same place.
 */
#include "run/check_json.h"

#include <cstdint>
#include <vector>

#include "inputs/calendar.h"
#include "jobs/job_warnings.h"
#include "console/cp437.h"
#include "console/printable_utf8.h"

namespace quorvex {

namespace {

constexpr std::string_view kNull = "null";

// One "key": value pair, after a separator for all but the first.
void addField(std::string& line, std::string_view key, std::string_view value) {
  // A length of 1 means that only the opening brace is there, so a caller must start the line with
  // "{". Key and value go in unescaped.
  if (line.size() > 1) line.append(", ");
  line.append("\"").append(key).append("\": ").append(value);
}

std::string jsonArray(const std::vector<std::string_view>& texts) {
  std::string array = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) array.append(", ");
    array.append(jsonString(texts[i]));
  }
  return array.append("]");
}

// The notes of a report: what the check read beyond how often the job runs
// and when it last ran (the first of its lines), or the line of a FIFO or a
// device.
std::vector<std::string_view> notesOf(const JobCheck& check) {
  // Views, not copies: the check has to outlive the list.
  std::vector<std::string_view> notes;
  if (check.outcome == CheckOutcome::Fifo || check.outcome == CheckOutcome::Device) {
    notes.push_back(unreadWords(check.outcome));
  } else if (check.outcome != CheckOutcome::None) {
    for (std::size_t i = 1; i < check.lines.size(); ++i) notes.push_back(check.lines[i]);
  }
  return notes;
}

std::vector<std::string_view> warningsOf(const JobCheck& check) {
  std::vector<std::string_view> warnings;
  if (check.reading)
    for (const JobWarning& warning : check.reading->warnings) warnings.push_back(warning.text);
  return warnings;
}

// The fields that tell what the check found of the job file's lines.
void addReadingFields(std::string& line, const JobCheck& check) {
  const std::optional<JobReading>& reading = check.reading;
  addField(line, "interval", reading ? jsonNumber(reading->interval) : std::string(kNull));
  addField(line, "last_day", reading ? jsonNumber(reading->lastDay) : std::string(kNull));
  // A date needs all three: a reading, the outcome NotDue and a next date. A job that is due gets
  // null even if its reading holds one.
  const bool next = reading && check.outcome == CheckOutcome::NotDue && reading->next;
  addField(line, "next_due", next ? jsonString(isoDateText(reading->next->date)) : std::string(kNull));
  addField(line, "command", reading ? jsonString(reading->command) : std::string(kNull));
}

}  // namespace

std::string_view verdictWord(const CheckReport& report) {
  // A failure outweighs whatever outcome the check reached, and a missing file is told apart
  // before the skipped flag is looked at.
  if (const CheckFailure* failure = report.failure) {
    if (failure->code == ErrorCode::FileNotFound) return "not-found";
    return failure->skipped ? "skipped" : "error";
  }
  switch (report.check.outcome) {
    case CheckOutcome::Due: return "due";
    case CheckOutcome::NotDue: return "not-due";
    case CheckOutcome::Fifo:
    case CheckOutcome::Device: return "unread";
    case CheckOutcome::None: break;
  }
  // Reached by an outcome of None that came without a failure.
  return "error";
}

std::string checkJsonLine(const CheckReport& report) {
  const CheckFailure* failure = report.failure;
  std::string line = "{";
  addField(line, "name", jsonString(report.name));
  addField(line, "path", report.path.empty() ? std::string(kNull) : jsonString(report.path));
  addField(line, "verdict", jsonString(verdictWord(report)));
  // The code is a bare number, while "cause" carries the failure's words.
  addField(line, "code", failure ? std::to_string(static_cast<int>(failure->code)) : std::string(kNull));
  addField(line, "cause", failure ? jsonString(failure->words) : std::string(kNull));
  addReadingFields(line, report.check);
  addField(line, "warnings", jsonArray(warningsOf(report.check)));
  addField(line, "notes", jsonArray(notesOf(report.check)));
  return line.append("}\n");
}

std::string leftOutJsonLine(std::string_view name) {
  std::string line = "{";
  addField(line, "name", jsonString(name));
  addField(line, "path", kNull);
  addField(line, "verdict", jsonString("left-out"));
  for (std::string_view key : {"code", "cause", "interval", "last_day", "next_due", "command"})
    addField(line, key, kNull);
  addField(line, "warnings", "[]");
  addField(line, "notes", "[]");
  return line.append("}\n");
}

std::string jsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    // Unsigned, because a plain char may be negative from 128 up and would then miss the test
    // below.
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte >= 0x80) {
      // A length of 0 means no printable sequence starts here: this one byte becomes its glyph
      // (0x81 gives "ü") and reading resumes at the next.
      const std::size_t length = printableUtf8Length(text.substr(i));
      out.append(length > 0 ? text.substr(i, length) : cp437ToUtf8(byte));
      i += length > 0 ? length : 1;
      continue;
    }
    ++i;
    if (byte < 0x20 || byte == 0x7F) {
      out.append("\\u00").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xF]);
    } else {
      if (byte == '"' || byte == '\\') out.append(1, '\\');
      out.append(1, static_cast<char>(byte));
    }
  }
  return out.append("\"");
}

std::string jsonNumber(double value) {
  std::string text = numberWords(value);
  // No run reads a number that has no JSON form; should one come, it is no
  // number.
  if (text.find_first_of("IN") != std::string::npos) return std::string(kNull);
  // For example, "-.5D-10" becomes "-0.5E-10": the point finds only "-" before it and gets its 0,
  // and the D turns into E.
  std::string number;
  for (const char c : text) {
    // A fraction without its whole part (".5", "-.5") has its 0 put in.
    if (c == '.' && (number.empty() || number == "-")) number.push_back('0');
    number.push_back(c == 'D' ? 'E' : c);
  }
  return number;
}

}  // namespace quorvex
