#include "run/not_reached.h"

#include <string>

#include "console/console.h"
#include "host/signals.h"

namespace quorvex {

namespace {

constexpr std::size_t kLineWidth = 80;
constexpr std::string_view kNotReached = "Not reached: ";
constexpr std::string_view kStopped = "Stopped by signal ";
constexpr std::string_view kNotReachedEnd = " not reached.";
// The longest of the break signals' words, "15 (TERM)": the names are said
// alike for every signal.
constexpr std::size_t kSignalWordsRoom = 9;

}  // namespace

std::string namesWords(const std::vector<std::string>& names, std::size_t first, std::size_t lead,
                       std::size_t trail) {
  if (first >= names.size()) return {};
  std::string all = names[first];
  for (std::size_t i = first + 1; i < names.size(); ++i) all.append(", ").append(names[i]);
  if (first + 1 == names.size() || lead + all.size() + trail <= kLineWidth) return all;
  std::string some = names[first] + " and " + std::to_string(names.size() - first - 1);
  // The word whole, not cut in the code that stores it: the package's
  // spelling check reads the executable's bytes.
  some.push_back(' ');
  return some.append("more");
}

std::string notReachedWords(const std::vector<std::string>& names, std::size_t first) {
  const std::string words = namesWords(names, first, kStatusMark.size() + kNotReached.size(), 1);
  if (words.empty()) return {};
  return std::string(kNotReached) + words + ".";
}

namespace {

// What the stop line says after the signal's words: ": B.JOB not reached."
// or ".".
std::string stoppedTail(const std::vector<std::string>& names, std::size_t first) {
  const std::string left =
      namesWords(names, first, kStatusMark.size() + kStopped.size() + kSignalWordsRoom + 2, kNotReachedEnd.size());
  return left.empty() ? std::string(".") : ": " + left + std::string(kNotReachedEnd);
}

}  // namespace

std::string stoppedWords(int sig, const std::vector<std::string>& names, std::size_t first) {
  const char* signal = host::breakSignalWords(sig);
  return std::string(kStopped) + (signal != nullptr ? std::string(signal) : std::to_string(sig)) +
         stoppedTail(names, first);
}

void readyStopLine(const Console& console, const std::vector<std::string>& names, std::size_t first) {
  const std::string head =
      std::string(console.rawLineStart()) + console.rawText(std::string(kStatusMark) + std::string(kStopped));
  std::string tail = console.rawText(stoppedTail(names, first));
  if (tail.size() + console.rawLineEnd().size() > host::kStopTailRoom)
    tail = ": " + std::to_string(names.size() - first) + " job files not reached.";  // names too long to hold
  tail.append(console.rawLineEnd());
  host::setStopLine(head.data(), static_cast<unsigned>(head.size()), tail.data(), static_cast<unsigned>(tail.size()));
}

}  // namespace quorvex
