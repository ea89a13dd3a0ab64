// Line rules: how the bytes of a file split into lines, and the bytes a
// written line becomes. No I/O: the bytes come from a ByteSource.
//
// The end of a file's first line decides how all its lines end. A CR (CR
// LF, or a CR alone) makes it a file of CR LF lines: a CR ends a line, an
// LF after it goes with it, and an LF alone is part of the line (an LF CR
// pair ends none). An LF alone makes it a file of LF lines, as Linux tools
// write them: an LF ends every line and a CR is part of it.
#pragma once

#include <string>
#include <string_view>

namespace quorvex {

// The longest line that can be read.
constexpr std::size_t kMaxLineLength = 32766;
// The most bytes taken for one line, dropped NULs and the line end included:
// a file that never ends a line (a link to /dev/zero) ends the read.
constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

// Bytes one at a time. The source decides where the file ends (for a disk
// file, also at a Ctrl-Z).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual int peekByte() = 0;  // the next byte (0 to 255), or -1 at the end
  virtual void takeByte() = 0;
  // The bytes that peekByte would give next, as far as the source holds
  // them now (none: ask peekByte), for taking a run of them at once with
  // takeBytes. Where the file ends is the source's to say: a byte that may
  // end it comes through peekByte.
  virtual std::string_view held() { return {}; }
  virtual void takeBytes(std::size_t count) {
    for (; count > 0; --count) takeByte();
  }
};

// How the lines of a file end.
enum class LineEnds {
  Undecided,  // no line of the file has ended yet
  CrLf,       // the first line ended at a CR
  Lf,         // the first line ended at an LF alone
};

// What the lines read so far have settled of a file.
struct LineState {
  LineEnds ends = LineEnds::Undecided;
  bool loneLf = false;  // a file of CR LF lines has kept an LF alone in a line
};

// The next line without its line end; the first line's end settles
// `state`. Raises 62 when the source is at its end before the first byte, 5
// when the line grows beyond kMaxLineLength or takes more than
// kMaxLineBytes, 14 when there is no memory for its text.
std::string scanLine(ByteSource& source, LineState& state);

// The bytes of a written line: the text unchanged, then CR LF, or LF alone
// for a file of LF lines.
std::string lineBytes(std::string_view text, LineEnds ends = LineEnds::CrLf);

// Bytes held in memory: a whole file as a disk file (Ctrl-Z ends it) or as a
// device.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string_view bytes, bool ctrlZEnds = true)
      : bytes_(bytes), ctrlZEnds_(ctrlZEnds) {}
  int peekByte() override;
  void takeByte() override { ++position_; }
  std::string_view held() override { return atEnd_ ? std::string_view() : bytes_.substr(position_); }
  void takeBytes(std::size_t count) override { position_ += count; }
  std::size_t position() const { return position_; }

 private:
  std::string_view bytes_;
  bool ctrlZEnds_;
  bool atEnd_ = false;
  std::size_t position_ = 0;
};

}  // namespace quorvex
