#include "run/not_reached.h"

#include <string>

#include "base/byte_runs.h"
#include "console/console.h"
#include "host/signals.h"

namespace quorvex {

namespace {

constexpr std::size_t kLineWidth = 80;
constexpr std::string_view kNotReached = "Not reached: ";
constexpr std::string_view kStopped = "Stopped by signal ";
constexpr std::string_view kNotReachedEnd = " not reached.";
// Where the stop line's names begin: the status mark, the words before the
// signal's, the longest of the signal's words ("15 (TERM)", so that the
// names are said alike for every signal) and ": ".
constexpr std::size_t kStoppedLead = kStatusMark.size() + kStopped.size() + 9 + 2;

// Whether all the names from `first` on, joined by ", ", fit on the line
// between `lead` and `trail` columns; one name is always named.
bool allFit(const std::vector<std::string>& names, std::size_t first, std::size_t lead, std::size_t trail) {
  std::size_t width = lead + trail;
  for (std::size_t i = first; i < names.size(); ++i) width += names[i].size() + (i > first ? 2 : 0);
  return first + 1 == names.size() || width <= kLineWidth;
}

// The longest " and N more".
constexpr std::size_t kMoreWidth = 5 + 20 + 5;

// " and N more" after the first name, put together on the stack and
// appended at once. The word whole, not cut in the code that stores it:
// the package's spelling check reads the executable's bytes. The count's
// digits are made one by one, last first: it is a few at most, and the loop
// is a fraction of the general conversion's code.
void appendMore(std::string& text, std::size_t more) {
  constexpr std::string_view kAnd = " and ";
  constexpr std::string_view kMore = "more";
  char words[kMoreWidth];
  char* start = words + sizeof words - kMore.size();
  kMore.copy(start, kMore.size());
  *--start = ' ';
  do {
    *--start = static_cast<char>('0' + more % 10);
    more /= 10;
  } while (more > 0);
  start -= kAnd.size();
  kAnd.copy(start, kAnd.size());
  text.append(start, static_cast<std::size_t>(words + sizeof words - start));
}

// The two texts one after the other, in room made for both at once.
std::string joinedText(std::string_view first, std::string_view second) {
  std::string text;
  text.reserve(first.size() + second.size());
  text.append(first).append(second);
  return text;
}

// The raw text of a name behind `text`: the usual name, printable ASCII,
// is its own on every console and goes in as it is.
void appendRawText(std::string& text, const Console& console, std::string_view name) {
  if (nextNotPlain(name, 0) == name.size())
    text.append(name);
  else
    text.append(console.rawText(name));
}

}  // namespace

std::string namesWords(const std::vector<std::string>& names, std::size_t first, std::size_t lead,
                       std::size_t trail) {
  if (first >= names.size()) return {};
  std::string words = names[first];
  if (!allFit(names, first, lead, trail)) {
    appendMore(words, names.size() - first - 1);
    return words;
  }
  for (std::size_t i = first + 1; i < names.size(); ++i) words.append(", ").append(names[i]);
  return words;
}

std::string notReachedWords(const std::vector<std::string>& names, std::size_t first) {
  const std::string words = namesWords(names, first, kStatusMark.size() + kNotReached.size(), 1);
  if (words.empty()) return {};
  return std::string(kNotReached) + words + ".";
}

std::string stoppedWords(int sig, const std::vector<std::string>& names, std::size_t first) {
  const char* signal = host::breakSignalWords(sig);
  std::string words = std::string(kStopped) + (signal != nullptr ? std::string(signal) : std::to_string(sig));
  const std::string left = namesWords(names, first, kStoppedLead, kNotReachedEnd.size());
  if (left.empty()) return words + ".";
  return words + ": " + left + std::string(kNotReachedEnd);
}

StopLine::StopLine(const Console& console, const std::vector<std::string>& names)
    : head_(joinedText(console.rawLineStart(), console.rawText(joinedText(kStatusMark, kStopped)))),
      nothing_(joinedText(".", console.rawLineEnd())),
      forms_(names.size()) {
  const std::string ending = joinedText(kNotReachedEnd, console.rawLineEnd());
  const std::size_t count = names.size();
  // Room for the names as they are (the usual name is its own raw text):
  // the string grows once.
  std::size_t width = ending.size();
  for (const std::string& name : names) width += name.size() + 2;
  joined_.reserve(width);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) joined_.append(", ");
    forms_[i].start = joined_.size();
    appendRawText(joined_, console, names[i]);
  }
  joined_.append(ending);
  // From the last name back: the width of the names from each one on; for
  // those that do not all fit, the first of them and how many more.
  width = kStoppedLead + kNotReachedEnd.size();
  for (std::size_t first = count; first-- > 0;) {
    Form& form = forms_[first];
    width += names[first].size() + (first + 1 < count ? 2 : 0);
    form.allFit = first + 1 == count || width <= kLineWidth;
    if (form.allFit) continue;
    // This one and all before it say how many more: room for them all.
    if (more_.empty()) more_.reserve(forms_[first + 1].start + (first + 1) * (kMoreWidth + ending.size()));
    form.moreStart = more_.size();
    more_.append(joined_, form.start, forms_[first + 1].start - 2 - form.start);
    appendMore(more_, count - first - 1);
    more_.append(ending);
    form.moreLength = more_.size() - form.moreStart;
  }
}

void StopLine::ready(std::size_t first) const {
  if (first >= forms_.size()) {
    host::setStopLine(head_, nothing_, {});
    return;
  }
  const Form& form = forms_[first];
  const std::string_view rest =
      form.allFit ? std::string_view(joined_).substr(form.start) : std::string_view(more_).substr(form.moreStart, form.moreLength);
  host::setStopLine(head_, ": ", rest);
}

}  // namespace quorvex
