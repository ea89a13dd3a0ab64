// StreamConsole: the console when standard output is not a display. The
// same calls become a plain byte stream: CR LF line ends, bytes as they are
// (NUL dropped), the fit rule on the stream column, no colours, no clearing.
#pragma once

#include "base/byte_sink.h"
#include "text/console.h"

namespace quorvex {

class StreamConsole : public Console {
 public:
  explicit StreamConsole(ByteSink& sink) : out_(sink) {}

  void setColour(int foreground, int background) override;
  void clearScreen() override {}
  void write(std::string_view text) override;
  void writeLine(std::string_view text) override;
  void writeInteger(int16_t n) override;
  void suspendForCommand() override { out_.flush(); }
  void resumeAfterCommand() override {}
  void flush() override { out_.flush(); }
  void finish() override { out_.flush(); }

  // The column at which the next byte stands, from 1 after a line end.
  int streamColumn() const { return column_; }

 private:
  void lineEnd();
  void put(uint8_t byte);

  OutputBuffer out_;
  int column_ = 1;
};

}  // namespace quorvex
