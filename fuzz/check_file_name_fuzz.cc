// Any bytes as a job-file name and a directory listing, the two parted by
// the first NUL byte, the entries by LF: the name is checked and brought into
// DOS form from a made-up current directory, or refused with 64 or 68, and
// each of its parts is matched to the listing, or refused with 64. Nothing
// here touches the file system.
#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_error.h"
#include "files/file_name_rules.h"

namespace {

using quorvex::ErrorCode;

const char kCurrentDirectory[] = "/home/ops/jobs";

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return up(x) == up(y);
  });
}

std::vector<std::string> entriesOf(std::string_view listing) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = std::min(listing.find('\n', start), listing.size());
    entries.emplace_back(listing.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

struct Match {
  bool refused = false;
  std::optional<std::string> entry;
  bool operator==(const Match&) const = default;
};

Match matchOf(const std::vector<std::string>& entries, const quorvex::NamePart& part) {
  try {
    return {false, quorvex::matchEntry(entries, part)};
  } catch (const quorvex::RunError& e) {
    if (e.code != ErrorCode::BadFileName) abort();
    return {true, std::nullopt};
  }
}

// The rule told another way: of the entries that name the part, as written
// or in its 8.3 form, one is the match and several a refusal.
Match expectedMatch(const std::vector<std::string>& entries, const quorvex::NamePart& part) {
  std::vector<std::string> named;
  for (const auto& e : entries)
    if (sameIgnoringCase(e, part.written) || sameIgnoringCase(e, part.fitted)) named.push_back(e);
  if (named.size() > 1) return {true, std::nullopt};
  if (named.size() == 1) return {false, named[0]};
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view name = input.substr(0, nul);
  const std::vector<std::string> entries =
      entriesOf(nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1));

  quorvex::DosName dos;
  try {
    static const quorvex::DosStart start = quorvex::dosStartOf(kCurrentDirectory);
    dos = quorvex::fitFileName(name, [] { return &start; });
  } catch (const quorvex::RunError& e) {
    if (e.code != ErrorCode::BadFileName && e.code != ErrorCode::DeviceUnavailable) abort();
    return 0;
  }
  if (dos.full.compare(0, 3, "C:\\") != 0) abort();
  for (char c : dos.full)
    if (static_cast<unsigned char>(c) < 32) abort();

  for (const auto& part : dos.parts) {
    if (part.written == "." || part.written == ".." || part.written.empty()) abort();
    if (part.written.size() > quorvex::kMaxComponent) abort();
    // An 8.3 form, where there is one: at most eight characters, then at
    // most a dot and three; it is its own 8.3 form.
    const std::size_t dot = part.fitted.find('.');
    if (part.fitted != part.written &&
        (std::min(dot, part.fitted.size()) > 8 ||
         (dot != std::string::npos && part.fitted.size() - dot - 1 > 3)))
      abort();
    if (quorvex::fitComponent(part.fitted) != part.fitted) abort();
    if (matchOf(entries, part) != expectedMatch(entries, part)) abort();
  }
  return 0;
}
