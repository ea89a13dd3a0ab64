// Expected stream-mode texts of a run, built from the utility's fixed lines.
#pragma once

#include <initializer_list>
#include <string>

#include "support/expected_output.h"
#include "support/stream_form.h"

namespace qtest {

// The opening of a status line as text (the small square is code 254) and
// as the stream writes it (the square as U+25A0 in UTF-8).
inline const std::string kSquare = " \xFE ";
inline const std::string kStreamSquare = " \xE2\x96\xA0 ";

inline std::string header(
    const std::string& second = " Runs the maintenance jobs that are due, one job file after another.") {
  std::string title = " Quorvex 2.0  :  Maintenance Util";
  title.resize(80, ' ');
  return title + "\r\n" + second + "\r\n\r\n";
}

inline std::string usage() {
  return " USAGE : Quorvex <Cfg File To Be Used>\r\n\r\n Multiple Configurations Are Possible !\r\n";
}

// A piece of a status line: a name's control bytes are shown as glyphs.
struct Piece {
  Piece(std::string piece) : text(std::move(piece)) {}
  Piece(const char* piece) : text(piece) {}
  std::string text;
  bool name = false;
};
inline Piece asName(const std::string& text) {
  Piece piece(text);
  piece.name = true;
  return piece;
}

// Pieces of one status line as the stream writes them: a piece that does not
// fit behind what stands on the line starts a new line (plain text only).
inline std::string line(std::initializer_list<Piece> pieces) {
  std::string out;
  size_t column = 1;
  for (const auto& piece : pieces) {
    if (column != 1 && column - 1 + piece.text.size() > 80) {
      out += "\r\n";
      column = 1;
    }
    out += piece.name ? shownText(piece.text) : streamText(piece.text);
    column += piece.text.size();
  }
  return out + "\r\n";
}

inline std::string reading(const std::string& name) {
  return line({kSquare + "Reading ", asName(name), "..."});
}
inline std::string notDue() { return kStreamSquare + "No Maintenance Needed.\r\n"; }
inline std::string running(const std::string& command) {
  return line({kSquare + "Running ", command, "..."});
}
// The line that names a failed command, before its completion line, as
// it stands behind a line end. Written to a pipe, whose bytes cannot be
// read back to see whether the command's output ended its last line, it
// starts with a line end of its own (kOwnLine).
inline std::string commandFailed(const std::string& name, const std::string& how) {
  return line({kSquare + "The command of " + name + " ended " + how + "."});
}
inline const std::string kOwnLine = "\r\n";
inline std::string completed(const std::string& name) {
  return line({kSquare + "Maintenance Of ", asName(name), " Completed."}) +
         line({kSquare + "Updating ", asName(name), "..."});
}
inline std::string notFound(const std::string& name) {
  return line({kSquare, asName(name), " Not Found Or Incomplete."});
}
inline std::string generalError(int code) {
  return "ERROR " + std::string(code < 0 ? "-" : " ") + std::to_string(code < 0 ? -code : code) +
         " : Unknown Error Occured, Contact Coder.\r\n";
}
inline std::string writeError() {
  return "\r\nERROR: Can't Write QUORVEX.DAT.\r\n"
         "       Make Sure You'Re On A Harddisk Or Writable Floppy Drive.\r\n\r\n" +
         usage();
}
// The write error with the line that says why under its own two lines,
// before the empty line and the usage text.
inline Expected writeError(const CauseOf& why) {
  return "\r\nERROR: Can't Write QUORVEX.DAT.\r\n"
         "       Make Sure You'Re On A Harddisk Or Writable Floppy Drive.\r\n" +
         why + "\r\n" + usage();
}
inline std::string done() { return "\r\nOk! Done.\r\n"; }

// The detail of a file of CR LF lines that holds too few of them because an
// LF alone ends none.
inline const std::string kLoneLf = "the first line ends at a CR, so an LF alone ends no line";

// The line after an error line that ends the run, naming the job files it
// did not read ("B.JOB, C.JOB", or "B.JOB and 3 more").
inline std::string notReached(const std::string& names) { return line({kSquare + "Not reached: " + names + "."}); }
// The line of a run that a break signal ends, as "15 (TERM)", and the job
// files it did not reach (none: the line ends at the signal).
inline std::string stopped(const std::string& signal, const std::string& names = "") {
  return line({kSquare + "Stopped by signal " + signal + (names.empty() ? "." : ": " + names + " not reached.")});
}

// A check's texts.
inline std::string checkHeader() { return header(" Checks the job files; nothing is run or changed."); }
inline std::string dueNow(const std::string& command) { return line({kSquare + "Due now: ", command}); }
inline std::string notDueUntil(int day, const std::string& date) {
  return line({kSquare + "Not due until day " + std::to_string(day) + " (" + date + ")."});
}
inline std::string neverDue() { return line({kSquare + "Not due on any day of the coming year."}); }
inline std::string cannotWrite() { return "ERROR: Can't Write QUORVEX.DAT.\r\n"; }
// What a check read of a job file, under its outcome line: how often it
// runs and when it last ran, then whatever deserves a word.
inline std::string facts(std::initializer_list<std::string> lines) {
  std::string out;
  for (const auto& words : lines) out += "   " + shownText(words) + "\r\n";
  return out;
}
// The word on a job file that every user can read (mode 0644 and the like).
inline const std::string kReadableByAll =
    "any user can read the job file, so any user can hold its lock and keep its job from running, and a command may hold a secret: chmod o-r";

}  // namespace qtest
