#include "files/line_rules.h"

#include <new>

#include "base/byte_runs.h"
#include "base/run_error.h"

namespace quorvex {

namespace {
constexpr int kCr = 13;
constexpr int kLf = 10;
constexpr int kNul = 0;
constexpr int kCtrlZ = 26;

// The bytes whose meaning the line rules decide.
constexpr bool isSpecial(unsigned char c) { return c == kNul || c == kCr || c == kLf || c == kCtrlZ; }

// Whether a CR or an LF just taken ends the line; the first line end met
// settles how the file's lines end.
bool endsLine(int c, bool afterLf, LineState& state) {
  if (c != kCr && c != kLf) return false;
  if (state.ends == LineEnds::Undecided) {
    state.ends = c == kCr ? LineEnds::CrLf : LineEnds::Lf;
    return true;
  }
  if (state.ends == LineEnds::Lf) return c == kLf;
  return c == kCr && !afterLf;
}
// The usual line, whole in what the source holds: plain bytes, then CR LF
// in a file of CR LF lines or LF in one of LF lines (either when the first
// line is still to end). Taken at once into `line`; false, with nothing
// taken, for any other.
bool plainLine(ByteSource& source, LineState& state, std::string& line) {
  const std::string_view held = source.held();
  std::size_t end = nextControlByte(held, 0);
  while (end < held.size() && !isSpecial(static_cast<unsigned char>(held[end]))) end = nextControlByte(held, end + 1);
  if (end >= held.size() || end > kMaxLineLength) return false;
  std::size_t taken;
  LineEnds ends;
  if (held[end] == kCr && end + 1 < held.size() && held[end + 1] == kLf && state.ends != LineEnds::Lf) {
    taken = end + 2;
    ends = LineEnds::CrLf;
  } else if (held[end] == kLf && state.ends != LineEnds::CrLf) {
    taken = end + 1;
    ends = LineEnds::Lf;
  } else {
    return false;
  }
  line.append(held.substr(0, end));
  state.ends = ends;
  source.takeBytes(taken);
  return true;
}

// The rest of a line that is not the usual one: one that holds a NUL or a
// lone CR or LF, is too long, or ends the file without a line end, taken
// into `line` as far as the line rules allow. Kept out of line: a routine
// job file's lines are plain.
[[gnu::cold]] void scanOddLine(ByteSource& source, LineState& state, std::string& line) {
  bool afterLf = false;  // the byte just before was an LF of this line
  std::size_t taken = 0;
  try {
    for (int c = source.peekByte(); c >= 0; c = source.peekByte()) {
      // A run of plain bytes (no NUL, CR, LF or Ctrl-Z) goes in at once,
      // where it fits within both limits; any other byte, and a run at a
      // limit, one at a time below.
      const std::string_view held = source.held();
      std::size_t plain = nextControlByte(held, 0);
      while (plain < held.size() && !isSpecial(static_cast<unsigned char>(held[plain])))
        plain = nextControlByte(held, plain + 1);
      if (plain > 0 && taken + plain <= kMaxLineBytes && line.size() + plain <= kMaxLineLength) {
        line.append(held.substr(0, plain));
        taken += plain;
        afterLf = false;
        source.takeBytes(plain);
        continue;
      }
      if (++taken > kMaxLineBytes) raise(ErrorCode::IllegalFunctionCall, Cause::LineTooLong);
      source.takeByte();
      if (c == kNul) {
        afterLf = false;
        continue;
      }
      if (endsLine(c, afterLf, state)) {
        if (c == kCr && source.peekByte() == kLf) source.takeByte();
        return;
      }
      if (line.size() >= kMaxLineLength) raise(ErrorCode::IllegalFunctionCall, Cause::LineTooLong);
      line.push_back(static_cast<char>(c));
      afterLf = c == kLf;
      if (afterLf) state.loneLf = true;
    }
  } catch (const std::bad_alloc&) {
    raise(ErrorCode::OutOfStringSpace);
  }
}

// No line is left: the refusal, with what the first line's end said.
[[gnu::cold]] [[noreturn]] void refuseMissingLine(const LineState& state) {
  raise(ErrorCode::InputPastEndOfFile, Cause::TooFewLines,
        state.loneLf ? "the first line ends at a CR, so an LF alone ends no line" : "");
}
}  // namespace

std::string scanLine(ByteSource& source, LineState& state) {
  if (source.peekByte() < 0) [[unlikely]]
    refuseMissingLine(state);
  std::string line;
  try {
    if (plainLine(source, state, line)) [[likely]]
      return line;
  } catch (const std::bad_alloc&) {
    raise(ErrorCode::OutOfStringSpace);
  }
  scanOddLine(source, state, line);
  return line;
}

std::string lineBytes(std::string_view text, LineEnds ends) {
  std::string bytes;
  bytes.reserve(text.size() + 2);
  bytes.append(text);
  if (ends != LineEnds::Lf) bytes.push_back('\r');
  bytes.push_back('\n');
  return bytes;
}

int StringSource::peekByte() {
  if (atEnd_ || position_ >= bytes_.size()) return -1;
  auto c = static_cast<unsigned char>(bytes_[position_]);
  if (ctrlZEnds_ && c == kCtrlZ) {
    atEnd_ = true;
    return -1;
  }
  return c;
}

}  // namespace quorvex
