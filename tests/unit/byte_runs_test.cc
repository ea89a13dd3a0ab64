#include "base/byte_runs.h"

#include <string>

#include <gtest/gtest.h>

namespace quorvex {
namespace {

// The first control byte at or after `i`, one byte at a time.
std::size_t slowNextControlByte(std::string_view text, std::size_t i) {
  while (i < text.size() && static_cast<unsigned char>(text[i]) >= 32) ++i;
  return i;
}

// Every length up to three words, every start, and control bytes in every
// place: among them one just before the start with a blank after it (its
// borrow must not make the blank one), bytes of 128 and above, and 31 and
// 32 side by side.
TEST(ByteRuns, NextControlByteFindsTheFirstControlByteFromAnyStart) {
  const std::string fills[] = {"abcdefghijklmnopqrstuvwx", std::string(24, ' '), std::string(24, '\xE2'),
                               std::string(24, '\x7F')};
  const char controls[] = {'\0', '\t', '\r', '\n', '\x1A', '\x1F'};
  for (const std::string& fill : fills) {
    for (std::size_t size = 0; size <= fill.size(); ++size) {
      for (std::size_t at = 0; at <= size; ++at) {
        for (const char control : controls) {
          std::string text = fill.substr(0, size);
          if (at < size) text[at] = control;
          for (std::size_t start = 0; start <= size; ++start)
            ASSERT_EQ(nextControlByte(text, start), slowNextControlByte(text, start))
                << "fill " << int(static_cast<unsigned char>(fill[0])) << " size " << size << " control at " << at
                << " start " << start;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvex
