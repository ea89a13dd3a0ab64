// Printable UTF-8: which byte sequences of a printed text may pass to the
// stream unchanged. Everything else is written as code-page-437 glyphs.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvex {

// The length (2 to 4) of the UTF-8 sequence at the start of `text` when it
// is valid (the shortest form, no surrogate, nothing above U+10FFFF) and
// encodes a printable character; 0 otherwise. Not printable: U+0080-U+009F,
// U+061C, U+200B-U+200F, U+2028-U+202E, U+2060-U+206F, U+FEFF,
// U+FFF9-U+FFFB, U+E0000-U+E007F and the noncharacters (the bidirectional
// controls among them could make a line show other text than it holds).
std::size_t printableUtf8Length(std::string_view text);

// Whether a byte may lead such a sequence at all: C2 to F4 (ASCII, a
// continuation byte, an overlong lead and one beyond U+10FFFF do not).
constexpr bool leadsUtf8(unsigned char byte) { return byte >= 0xC2 && byte <= 0xF4; }

}  // namespace quorvex
