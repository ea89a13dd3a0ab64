// DisplayConsole: the console on a terminal. A ScreenModel decides where
// every character lands; a DisplayRenderer mirrors it onto the terminal,
// with every row but the last in the terminal's scrolling region and the
// cursor hidden while the run prints.
#pragma once

#include <functional>

#include "base/byte_sink.h"
#include "console/console.h"
#include "console/display_renderer.h"
#include "console/screen.h"

namespace quorvex {

class DisplayConsole : public Console {
 public:
  // Asks the terminal where its cursor stands; false when it cannot tell.
  using CursorQuery = std::function<bool(int& row, int& column)>;

  DisplayConsole(ByteSink& sink, int rows, bool colour, CursorQuery query);
  ~DisplayConsole() override;

  void setColour(int foreground, int background) override;
  void clearScreen() override;
  void write(std::string_view text) override;
  void writeLine(std::string_view text) override;
  void writeName(std::string_view text) override;
  void writeNameLine(std::string_view text) override;
  void writeNote(std::string_view text) override;
  void writeInteger(int16_t n) override;
  void startOwnLine() override;
  void suspendForCommand() override;
  void resumeAfterCommand() override;
  void flush() override;
  void finish() override;
  void writeReport(std::string_view bytes) override;
  std::string rawText(std::string_view text) const override;

  const ScreenModel& screen() const { return screen_; }

 private:
  void setScrollingArea();
  void setStopLineLead();
  // After the process was stopped and went on: the region, the hidden
  // cursor and every cell of the model drawn again.
  void redrawAfterStop();

  OutputBuffer out_;
  DisplayRenderer renderer_;
  ScreenModel screen_;
  CursorQuery query_;
  bool suspended_ = false;
  bool finished_ = false;
};

}  // namespace quorvex
