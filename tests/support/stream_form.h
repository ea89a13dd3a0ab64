// What a reader of the stream sees for the bytes of a printed text, written
// out by hand from the published code page 437 and the stream's rules in the
// README, apart from the utility's own tables: printable UTF-8 passes as it
// is; every other byte of 128 and above is its code-page-437 glyph; tab, CR
// and LF are the only control bytes that reach the stream (CR, LF, VT and FF
// each end the line, NUL shows as nothing), every other control byte and DEL
// is its glyph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qtest {

// The glyphs of codes 0-31 (0 is a blank cell on the screen), 127 and
// 128-255, in UTF-8; 255 is a no-break space.
inline constexpr std::string_view kLowGlyphs[32] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•",  // 00
    "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",  // 08
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨",  // 10
    "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",  // 18
};
inline constexpr std::string_view kHighGlyphs[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç",  // 80
    "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",  // 88
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù",  // 90
    "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",  // 98
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º",  // A0
    "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",  // A8
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖",  // B0
    "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",  // B8
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟",  // C0
    "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",  // C8
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫",  // D0
    "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",  // D8
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ",  // E0
    "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",  // E8
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈",  // F0
    "°", "∙", "·", "√", "ⁿ", "²", "■", "\xC2\xA0",  // F8
};
inline constexpr std::string_view kDelGlyph = "⌂";

// The code-page-437 glyph of a byte in UTF-8: 32-126 are themselves.
inline std::string cp437Glyph(unsigned char c) {
  if (c < 32) return std::string(kLowGlyphs[c]);
  if (c == 127) return std::string(kDelGlyph);
  if (c > 127) return std::string(kHighGlyphs[c - 128]);
  return std::string(1, static_cast<char>(c));
}
inline std::string cp437Glyphs(std::string_view bytes) {
  std::string out;
  for (char c : bytes) out += cp437Glyph(static_cast<unsigned char>(c));
  return out;
}

// The code point of the well-formed UTF-8 sequence of two to four bytes that
// `text` begins with, and its length: a length of 0 when the sequence is
// ill-formed, cut short, overlong, a surrogate or past U+10FFFF.
inline std::pair<char32_t, std::size_t> decodeUtf8(std::string_view text) {
  if (text.empty()) return {0, 0};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || text.size() < length) return {0, 0};
  char32_t point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {0, 0};
    point = point << 6 | (byte(i) & 0x3F);
  }
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {0, 0};
  return {point, length};
}

// The characters that are not printable, and so go to the stream byte by
// byte as glyphs.
struct CodeRange {
  char32_t first, last;
};
inline constexpr CodeRange kNotPrintable[] = {
    {0x0080, 0x009F},    // C1 controls
    {0x061C, 0x061C},    // Arabic letter mark
    {0x200B, 0x200F},    // zero-width space, joiners, direction marks
    {0x2028, 0x202E},    // line and paragraph separators, embeddings, overrides
    {0x2060, 0x206F},    // word joiner, invisible operators, isolates
    {0xFEFF, 0xFEFF},    // zero-width no-break space
    {0xFFF9, 0xFFFB},    // interlinear annotation
    {0xE0000, 0xE007F},  // tags
    // Noncharacters.
    {0xFDD0, 0xFDEF},
    {0xFFFE, 0xFFFF}, {0x1FFFE, 0x1FFFF}, {0x2FFFE, 0x2FFFF}, {0x3FFFE, 0x3FFFF},
    {0x4FFFE, 0x4FFFF}, {0x5FFFE, 0x5FFFF}, {0x6FFFE, 0x6FFFF}, {0x7FFFE, 0x7FFFF},
    {0x8FFFE, 0x8FFFF}, {0x9FFFE, 0x9FFFF}, {0xAFFFE, 0xAFFFF}, {0xBFFFE, 0xBFFFF},
    {0xCFFFE, 0xCFFFF}, {0xDFFFE, 0xDFFFF}, {0xEFFFE, 0xEFFFF}, {0xFFFFE, 0xFFFFF},
    {0x10FFFE, 0x10FFFF},
};

// The length of the printable UTF-8 sequence `text` begins with; 0 when it
// does not begin with one.
inline std::size_t printableLength(std::string_view text) {
  const auto [point, length] = decodeUtf8(text);
  if (length == 0) return 0;
  for (const auto& range : kNotPrintable)
    if (point >= range.first && point <= range.last) return 0;
  return length;
}

// The stream form of a text; with `name`, of a name, a path or a cause
// line, in which every control byte is its glyph, tab, CR and LF included
// (NUL a blank).
inline std::string streamForm(std::string_view text, bool name) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (const std::size_t utf8 = printableLength(text.substr(i)); utf8 > 0) {
      out += text.substr(i, utf8);
      i += utf8;
      continue;
    }
    ++i;
    if (name) out += cp437Glyph(c);
    else if (c == 0) continue;
    else if (c == '\t') out += '\t';
    else if (c >= 10 && c <= 13) out += "\r\n";
    else out += cp437Glyph(c);
  }
  return out;
}
inline std::string streamText(std::string_view text) { return streamForm(text, false); }
inline std::string shownText(std::string_view text) { return streamForm(text, true); }

// Texts and their stream form as a reader sees it.
struct StreamCase {
  std::string text;
  std::string stream;
};
inline const std::vector<StreamCase> kStreamCases = {
    {std::string("a\0b\rc\nd", 8), "ab\r\nc\r\nd"},
    {"a\vb\fc", "a\r\nb\r\nc"},  // VT and FF end the line
    {"a\tb", "a\tb"},
    {"\x1b[2J\a\x7f\x01", "←[2J•⌂☺"},
    {"\xFE \x82", "■ é"},  // 254 and a lone 130
    // Printable UTF-8, up to the edges of what is not.
    {"caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80", "café ✓ 😀"},
    // U+00A0, U+FFFD, U+10FFFD
    {"\xC2\xA0\xEF\xBF\xBD\xF4\x8F\xBF\xBD", "\xC2\xA0�\xF4\x8F\xBF\xBD"},
    // U+07FF, U+0800, U+D7FF, U+E000
    {"\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80", "\xDF\xBFࠀ\xED\x9F\xBF\xEE\x80\x80"},
    // U+061B, U+061D, U+200A, U+2010, U+2027, U+202F
    {"\xD8\x9B\xD8\x9D\xE2\x80\x8A\xE2\x80\x90\xE2\x80\xA7\xE2\x80\xAF", "؛؝\xE2\x80\x8A‐‧\xE2\x80\xAF"},
    // U+205F, U+2070, U+FEFE, U+FF00, U+FFF8, U+FFFC
    {"\xE2\x81\x9F\xE2\x81\xB0\xEF\xBB\xBE\xEF\xBC\x80\xEF\xBF\xB8\xEF\xBF\xBC",
     "\xE2\x81\x9F⁰﻾＀\xEF\xBF\xB8￼"},
    // U+FDCF, U+FDF0, U+1FFFD, U+DFFFD, U+E0080
    {"\xEF\xB7\x8F\xEF\xB7\xB0\xF0\x9F\xBF\xBD\xF3\x9F\xBF\xBD\xF3\xA0\x82\x80",
     "\xEF\xB7\x8F\xEF\xB7\xB0\xF0\x9F\xBF\xBD\xF3\x9F\xBF\xBD\xF3\xA0\x82\x80"},
    // C1 controls.
    {"\xC2\x85\xC2\x9B", "┬à┬¢"},
    {"\xC2\x80\xC2\x9F", "┬Ç┬ƒ"},  // the first and the last
    // Overlong forms.
    {"\xC0\xAF\xE0\x80\xAF", "└»αÇ»"},
    {"\xC1\xBF\xE0\x9F\xBF\xF0\x80\x80\xAF\xF0\x8F\xBF\xBF", "┴┐αƒ┐≡ÇÇ»≡Å┐┐"},
    // Invisible and bidirectional formatting characters.
    {"\xE2\x80\xAE\xE2\x81\xA6\xD8\x9C", "ΓÇ«Γüª╪£"},        // U+202E, U+2066, U+061C
    {"\xE2\x80\x8B\xEF\xBB\xBF\xEF\xBF\xBB", "ΓÇï∩╗┐∩┐╗"},  // U+200B, U+FEFF, U+FFFB
    {"\xE2\x80\x8F\xE2\x80\xA8", "ΓÇÅΓÇ¿"},                    // U+200F, U+2028
    {"\xE2\x81\xA0\xE2\x81\xAF\xEF\xBF\xB9", "ΓüáΓü»∩┐╣"},   // U+2060, U+206F, U+FFF9
    {"\xF3\xA0\x80\x81", "≤áÇü"},                                 // a tag character
    {"\xF3\xA0\x80\x80\xF3\xA0\x81\xBF", "≤áÇÇ≤áü┐"},          // U+E0000, U+E007F
    // Noncharacters: U+FDD0, U+FFFE, U+1FFFF; U+FDEF, U+FFFF, U+1FFFE, U+EFFFF, U+10FFFF.
    {"\xEF\xB7\x90\xEF\xBF\xBE\xF0\x9F\xBF\xBF", "∩╖É∩┐╛≡ƒ┐┐"},
    {"\xEF\xB7\xAF\xEF\xBF\xBF\xF0\x9F\xBF\xBE\xF3\xAF\xBF\xBF\xF4\x8F\xBF\xBF", "∩╖»∩┐┐≡ƒ┐╛≤»┐┐⌠Å┐┐"},
    // A surrogate and past U+10FFFF; the last surrogate, and leads that start nothing.
    {"\xED\xA0\x80\xF4\x90\x80\x80", "φáÇ⌠ÉÇÇ"},
    {"\xED\xBF\xBF\xF5\x80\x80\x80\xFF", "φ┐┐⌡ÇÇÇ\xC2\xA0"},
    // Cut short, stray continuation bytes, and what follows them.
    {"\xE2\x96", "Γû"},
    {"\xE2\x96x\xF0\x9F\x98", "Γûx≡ƒÿ"},
    {"\xE2\x96\xA0\xA0", "■á"},
    {"\xC2\x85\xC3\xA9\xE2\xC3\xA9\x80", "┬àéΓéÇ"},
};

}  // namespace qtest
