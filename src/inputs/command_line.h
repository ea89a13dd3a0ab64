// Command line: the job-file names, cut from the command tail.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

// A first argument that asks for something other than a run. It is compared
// byte for byte with the first argument as given, before the tail is formed
// (which upper-cases it); any other word is a job-file name.
enum class FirstWordOption {
  None,
  Help,
  Version,
  Check,  // the job files named after it are checked; nothing is run or changed
};
FirstWordOption firstWordOption(int argc, const char* const* argv);

// Whether the word after a check's first word is "--json", compared byte
// for byte as the first word is: the check then gives its findings as
// lines of JSON, and its names follow that word.
bool checkAsksForJson(int argc, const char* const* argv);

// The tail as the system would pass it: the arguments from `first` on (1,
// the first after the program's name, by default), joined by single blanks.
std::string commandTail(int argc, const char* const* argv, int first = 1);

// Leading blanks skipped, cut at the first CR or NUL, a..z upper-cased.
std::string normaliseTail(std::string_view tail);

// At most `limit` words of the normalised tail, separated by blanks and tabs.
std::vector<std::string> splitArguments(std::string_view tail, int limit);

// The words that splitArguments leaves out beyond `limit`: the first of them
// and how many more follow it (nothing when none is left out).
struct LeftOut {
  std::string first;
  int more = 0;
};
std::optional<LeftOut> wordsLeftOut(std::string_view tail, int limit);

// Every word that splitArguments leaves out beyond `limit`, in order.
std::vector<std::string> wordsBeyond(std::string_view tail, int limit);

}  // namespace quorvex
