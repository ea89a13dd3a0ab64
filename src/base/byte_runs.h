// Byte runs: where a run of bytes of one kind ends, found a word of eight
// bytes or more at a time, so a long line or a long stretch of blanks costs
// a step a word rather than one a byte. No I/O.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quorvex {

namespace byte_runs {
constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighBits = 0x8080808080808080u;
constexpr uint64_t kBlanks = kOnes * ' ';

inline uint64_t wordAt(std::string_view text, std::size_t i) {
  uint64_t word;
  std::memcpy(&word, text.data() + i, sizeof word);
  return word;
}

// Whether any of the eight bytes of `word` is below 32 (a control byte).
// The top bit of each of its bytes below 32 is set in controlMarks, and
// maybe that of a byte above one; never one below the first.
constexpr uint64_t controlMarks(uint64_t word) { return (word - kOnes * 32) & ~word & kHighBits; }
constexpr bool holdsControlByte(uint64_t word) { return controlMarks(word) != 0; }
// The index of the lowest byte marked in `marks` (not 0).
constexpr std::size_t firstMarked(uint64_t marks) { return static_cast<std::size_t>(std::countr_zero(marks)) / 8; }

// Whether all eight bytes of `word` are printable ASCII (32 to 126): none
// is below 32 (less 32 it sets its top bit), 127 (plus 1 it does) or above.
// A borrow or carry starts only at a byte that is not, so the lowest of
// them is always seen.
constexpr bool allPlain(uint64_t word) { return (((word - kOnes * 32) | (word + kOnes) | word) & kHighBits) == 0; }

constexpr bool isPlain(char c) { return c >= 32 && c < 127; }

// The fewer than eight bytes from `i` to the end of `text`, as one word
// with blanks for the rest: its first and last four, or its first, middle
// and last byte, overlapping where there are fewer.
inline uint64_t shortTailAt(std::string_view text, std::size_t i) {
  const std::size_t left = text.size() - i;
  const char* const bytes = text.data();
  if (left >= 4) {
    uint32_t head;
    uint32_t tail;
    std::memcpy(&head, bytes + i, sizeof head);
    std::memcpy(&tail, bytes + text.size() - 4, sizeof tail);
    return head | uint64_t{tail} << 32;
  }
  const auto byte = [&](std::size_t at) { return uint64_t{static_cast<unsigned char>(bytes[at])}; };
  return (kBlanks & ~uint64_t{0xFFFFFF}) | byte(i) | byte(i + left / 2) << 8 | byte(text.size() - 1) << 16;
}

// Whether the 32 bytes from `i` on are all blanks.
inline bool blanksAt(std::string_view text, std::size_t i) {
  return ((wordAt(text, i) ^ kBlanks) | (wordAt(text, i + 8) ^ kBlanks) | (wordAt(text, i + 16) ^ kBlanks) |
          (wordAt(text, i + 24) ^ kBlanks)) == 0;
}
}  // namespace byte_runs

// The first position at or after `i` whose byte is below 32, or the text's
// size: the bytes before it are all of them printable or above 127.
// The word that finds one says where: the lowest byte its mark is set in is
// the first control byte (a borrow starts only at one).
inline std::size_t nextControlByte(std::string_view text, std::size_t i) {
  using namespace byte_runs;
  while (i + 16 <= text.size() && !holdsControlByte(wordAt(text, i)) && !holdsControlByte(wordAt(text, i + 8)))
    i += 16;
  for (; i + 8 <= text.size(); i += 8) {
    if (const uint64_t marks = controlMarks(wordAt(text, i)); marks != 0) return i + firstMarked(marks);
  }
  // The last few bytes as the text's last word, the bytes before `i` in it
  // shifted out and blanks shifted in (1 to 7 bytes of them).
  if (i < text.size() && text.size() >= 8) {
    const unsigned shift = 8 * static_cast<unsigned>(i - (text.size() - 8));
    const uint64_t marks = controlMarks(wordAt(text, text.size() - 8) >> shift | kBlanks << (64 - shift));
    return marks != 0 ? i + firstMarked(marks) : text.size();
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) >= 32) ++i;
  return i;
}

// The first position at or after `i` whose byte is not printable ASCII
// (below 32, or 127 and above), or the text's size. The bytes after the
// last whole word are read as one more (the text's last eight, over bytes
// already passed, or the few there are), so a plain end costs no step a
// byte.
inline std::size_t nextNotPlain(std::string_view text, std::size_t i) {
  using namespace byte_runs;
  while (i + 8 <= text.size() && allPlain(wordAt(text, i))) i += 8;
  if (i + 8 > text.size() && i < text.size()) {
    const uint64_t last = text.size() >= 8 ? wordAt(text, text.size() - 8) : shortTailAt(text, i);
    if (allPlain(last)) return text.size();
  }
  while (i < text.size() && isPlain(text[i])) ++i;
  return i;
}

// The first position at or after `i` whose byte is neither a blank nor a
// tab, or the text's size. Blanks go 32 or eight at once, a tab on its own.
inline std::size_t pastBlanks(std::string_view text, std::size_t i) {
  using namespace byte_runs;
  for (;;) {
    while (i + 32 <= text.size() && blanksAt(text, i)) i += 32;
    while (i + 8 <= text.size() && wordAt(text, i) == kBlanks) i += 8;
    if (i == text.size() || (text[i] != ' ' && text[i] != '\t')) return i;
    ++i;
  }
}

}  // namespace quorvex
