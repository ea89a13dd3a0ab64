// StreamConsole: the console when standard output is not a display (or is
// a terminal narrower than 80 columns). The same calls become plain UTF-8
// text: CR LF line ends, each line written out when it ends, the fit rule
// on the stream column, no colours, no clearing. Printable UTF-8 in a text
// passes unchanged; every other byte of 128 and above, and every control
// byte but tab, CR and LF, becomes its code-page-437 glyph (VT and FF a line
// end, NUL nothing), so no byte of a job file acts on whoever reads it. In
// a name every control byte becomes its glyph, tab, CR and LF included.
#pragma once

#include "base/byte_sink.h"
#include "console/console.h"

namespace quorvex {

class StreamConsole : public Console {
 public:
  // With `journalLines` the bytes become the journal's lines
  // (journal_console.h): an item that does not fit behind what stands on the
  // line goes on in it, since those lines are broken only where the text
  // ends them, and the journal's console says where a break's stop line
  // starts.
  explicit StreamConsole(ByteSink& sink, bool journalLines = false)
      : sink_(sink), out_(sink, kLineChunk), journalLines_(journalLines) {}

  void setColour(int foreground, int background) override;
  void clearScreen() override {}
  void write(std::string_view text) override;
  void writeLine(std::string_view text) override;
  void writeName(std::string_view text) override;
  void writeNameLine(std::string_view text) override;
  void writeStatus(std::string_view text) override;
  void writeStatusLine(std::string_view text) override;
  void writeInteger(int16_t n) override;
  void startOwnLine() override;
  void suspendForCommand() override;
  void resumeAfterCommand() override;
  void flush() override;
  void finish() override { flush(); }
  void writeReport(std::string_view bytes) override;
  std::string rawText(std::string_view text) const override;

  // The column at which the next byte stands, from 1 after a line end.
  int streamColumn() const { return column_; }

 private:
  // Each line is written out when it ends, so the buffer holds one line:
  // the longest a run writes (a path of 4096 bytes, each shown as a glyph
  // of up to three bytes, and its message) fits, and the buffer stays
  // within the heap the C library sets up at the start.
  static constexpr std::size_t kLineChunk = 16 * 1024;

  void lineEnd();
  // `shown`: every control byte as its glyph.
  void put(std::string_view text, bool shown);
  // The status mark, then `text` (no name): one item of the fit rule.
  void putStatus(std::string_view text);
  // An item of `width` bytes is to come: a line end first where it does not
  // fit behind what stands on the line.
  void startItem(std::size_t width);
  void putStatusMark();
  // The bytes of `text` from `i` on.
  void putFrom(std::string_view text, std::size_t i, bool shown);
  [[gnu::cold]] std::size_t putOther(std::string_view text, std::size_t i, bool shown);
  // What has been written out stands in a line not ended (true), or at the
  // start of a line: the lead of a break's stop line says so.
  void setLineOpen(bool open);
  void written() { setLineOpen(column_ != 1); }

  ByteSink& sink_;
  OutputBuffer out_;
  int column_ = 1;
  bool journalLines_;
  bool afterCommand_ = false;  // a command has written to the stream since the last text
  bool lineOpen_ = false;
};

}  // namespace quorvex
