#include "inputs/command_line.h"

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

}  // namespace

FirstWordOption firstWordOption(int argc, const char* const* argv) {
  if (argc < 2 || argv[1] == nullptr) return FirstWordOption::None;
  const std::string_view first(argv[1]);
  for (const auto& o : kOptionWords)
    if (first == o.word) return o.option;
  return FirstWordOption::None;
}

std::string commandTail(int argc, const char* const* argv, int first) {
  std::string tail;
  for (int i = first; i < argc; ++i) {
    if (i > first) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

std::string normaliseTail(std::string_view tail) {
  size_t i = 0;
  while (i < tail.size() && tail[i] == ' ') ++i;
  std::string out;
  for (; i < tail.size(); ++i) {
    const char c = tail[i];
    if (c == '\r' || c == '\0') break;
    out += asciiUpper(c);
  }
  return out;
}

std::vector<std::string> splitArguments(std::string_view tail, int limit) {
  std::vector<std::string> words;
  bool in_word = false;
  for (char c : tail) {
    if (c == ' ' || c == '\t') {
      in_word = false;
      continue;
    }
    if (!in_word) {
      if (static_cast<int>(words.size()) == limit) break;
      words.emplace_back();
      in_word = true;
    }
    words.back() += c;
  }
  return words;
}

std::optional<LeftOut> wordsLeftOut(std::string_view tail, int limit) {
  std::optional<LeftOut> left;
  int count = 0;
  bool in_word = false;
  for (char c : tail) {
    if (c == ' ' || c == '\t') {
      in_word = false;
      continue;
    }
    if (!in_word) {
      in_word = true;
      if (++count <= limit) continue;
      if (left) {
        ++left->more;
        continue;
      }
      left = LeftOut{};
    }
    if (count == limit + 1) left->first += c;
  }
  return left;
}

}  // namespace quorvex
