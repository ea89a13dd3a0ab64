#include "inputs/command_line.h"

#include <algorithm>

#include "base/ascii.h"

namespace quorvex {

namespace {

// Every first word that is an option (held as characters, so that the
// table needs no relocation).
struct OptionWord {
  char word[10];
  FirstWordOption option;
};
constexpr OptionWord kOptionWords[] = {
    {"--help", FirstWordOption::Help},
    {"--version", FirstWordOption::Version},
    {"--check", FirstWordOption::Check},
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Calls `take` with each word of the tail (blanks and tabs between words),
// in order, until it returns false.
template <typename Take>
void forEachWord(std::string_view tail, Take take) {
  std::size_t i = 0;
  for (;;) {
    while (i < tail.size() && isBlank(tail[i])) ++i;
    if (i == tail.size()) return;
    const std::size_t start = i;
    while (i < tail.size() && !isBlank(tail[i])) ++i;
    if (!take(tail.substr(start, i - start))) return;
  }
}

}  // namespace

FirstWordOption firstWordOption(int argc, const char* const* argv) {
  if (argc < 2 || argv[1] == nullptr) return FirstWordOption::None;
  const std::string_view first(argv[1]);
  for (const auto& o : kOptionWords)
    if (first == o.word) return o.option;
  return FirstWordOption::None;
}

bool checkAsksForJson(int argc, const char* const* argv) {
  return argc >= 3 && argv[2] != nullptr && std::string_view(argv[2]) == "--json";
}

std::string commandTail(int argc, const char* const* argv, int first) {
  std::size_t length = 0;
  for (int i = first; i < argc; ++i) length += std::string_view(argv[i]).size() + 1;
  std::string tail;
  tail.reserve(length);
  for (int i = first; i < argc; ++i) {
    if (i > first) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

std::string normaliseTail(std::string_view tail) {
  size_t start = 0;
  while (start < tail.size() && tail[start] == ' ') ++start;
  size_t end = start;
  while (end < tail.size() && tail[end] != '\r' && tail[end] != '\0') ++end;
  std::string out(tail.substr(start, end - start));
  for (char& c : out) c = asciiUpper(c);
  return out;
}

std::vector<std::string> splitArguments(std::string_view tail, int limit) {
  std::vector<std::string> words;
  // Room for as many as the limit allows and the tail can hold (a word
  // and a blank each), taken at once.
  words.reserve(std::min(static_cast<std::size_t>(std::max(limit, 0)), tail.size() / 2 + 1));
  forEachWord(tail, [&](std::string_view word) {
    if (static_cast<int>(words.size()) == limit) return false;
    words.emplace_back(word);
    return true;
  });
  return words;
}

namespace {
// The first word beyond the limit: a run given too many names, which a
// routine run never is, so its copy is kept out of line.
[[gnu::cold]] void noteFirstLeftOut(std::optional<LeftOut>& left, std::string_view word) {
  left = LeftOut{std::string(word)};
}
}  // namespace

std::optional<LeftOut> wordsLeftOut(std::string_view tail, int limit) {
  std::optional<LeftOut> left;
  int count = 0;
  forEachWord(tail, [&](std::string_view word) {
    if (++count == limit + 1)
      noteFirstLeftOut(left, word);
    else if (count > limit + 1)
      ++left->more;
    return true;
  });
  return left;
}

std::vector<std::string> wordsBeyond(std::string_view tail, int limit) {
  std::vector<std::string> words;
  int count = 0;
  forEachWord(tail, [&](std::string_view word) {
    if (++count > limit) words.emplace_back(word);
    return true;
  });
  return words;
}

}  // namespace quorvex
