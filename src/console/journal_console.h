// JournalConsole: the console when standard output is the systemd journal's
// stream (a service's, JOURNAL_STREAM naming that very file). The text is
// the stream console's, in lines as the journal keeps them: each ends with
// LF alone, carries no trailing blanks and starts with the journal's
// priority prefix ("<3>" or "<6>", from setPriority); blank lines are left
// out, since the journal would keep a lone CR as binary. The fit rule
// breaks no line: one line of the utility is one entry of the journal (an
// item that fills a whole row by itself, the title bar, ends its line, as
// on the screen). A command's output
// is its own and goes as it is; its last line may lack an end, so the first
// line after a command starts with a LF of its own.
#pragma once

#include <string>
#include <string_view>

#include "base/byte_sink.h"
#include "console/console.h"
#include "console/stream_console.h"

namespace quorvex {

// The stream console's bytes, cut into the journal's lines.
class JournalLines : public ByteSink {
 public:
  explicit JournalLines(ByteSink& sink);
  void put(std::string_view bytes) override;

  void setPriority(LinePriority priority) { priority_ = priority; }
  // A command has written to the stream meanwhile.
  void commandRan();
  // What stands of a line without its end, ended now.
  void endPartialLine();
  // Lines of the report, each an error's.
  void writeReport(std::string_view bytes);

 private:
  void emit(std::string_view line, LinePriority priority);

  ByteSink& sink_;
  std::string line_;
  LinePriority priority_ = LinePriority::Info;
  bool afterCommand_ = false;
};

class JournalConsole : public Console {
 public:
  explicit JournalConsole(ByteSink& sink) : lines_(sink), stream_(lines_, true) {}

  void setColour(int foreground, int background) override { stream_.setColour(foreground, background); }
  void clearScreen() override {}
  void write(std::string_view text) override;
  void writeLine(std::string_view text) override { stream_.writeLine(text); }
  void writeName(std::string_view text) override { stream_.writeName(text); }
  void writeNameLine(std::string_view text) override { stream_.writeNameLine(text); }
  void writeInteger(int16_t n) override { stream_.writeInteger(n); }
  // A line after a command starts with an LF of its own already.
  void startOwnLine() override {}
  void suspendForCommand() override;
  void resumeAfterCommand() override { lines_.commandRan(); }
  void flush() override { stream_.flush(); }
  void finish() override;
  void setPriority(LinePriority priority) override { lines_.setPriority(priority); }
  void writeReport(std::string_view bytes) override;
  std::string rawText(std::string_view text) const override { return stream_.rawText(text); }
  std::string_view rawLineStart() const override { return "<3>"; }
  std::string_view rawLineEnd() const override { return "\n"; }

 private:
  JournalLines lines_;
  StreamConsole stream_;
};

}  // namespace quorvex
