// DisplayRenderer: mirrors the changes of a ScreenModel onto a terminal with
// ECMA-48 sequences — cursor positioning, SGR colours in the PC palette
// order, scrolling inside the scrolling region, clearing, the bell — and
// shows every character as its code-page-437 glyph in UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "base/byte_sink.h"
#include "console/screen.h"

namespace quorvex {

class DisplayRenderer : public ScreenEvents {
 public:
  // `rows`: the screen's height; the scrolling region ends one row above.
  DisplayRenderer(OutputBuffer& out, bool colour, int rows)
      : out_(out), colour_(colour), rows_(rows) {}

  void cellWritten(int row, int column, Cell cell) override;
  void areaScrolled(uint8_t fill) override;
  void screenCleared(uint8_t fill) override;
  void bellSounded() override;

  // Puts the terminal cursor at row, column unless it already stands there.
  void moveTo(int row, int column);
  // Something else has written to the terminal: its cursor and attributes
  // are no longer known.
  void forget();

  // The SGR sequence for an attribute: blink, and unless colour is off the
  // foreground and background mapped from the PC palette.
  static std::string sgrFor(uint8_t attribute, bool colour);

 private:
  void useAttribute(uint8_t attribute);

  OutputBuffer& out_;
  bool colour_;
  int rows_;
  int row_ = 0;  // 0: unknown
  int column_ = 0;
  int attribute_ = -1;  // -1: unknown
};

}  // namespace quorvex
