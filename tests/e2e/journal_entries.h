// The entries of `journalctl -o json` output, one "PRIORITY MESSAGE" each.
#pragma once

#include <cstddef>
#include <regex>
#include <string>
#include <vector>

namespace qtest {

// "PRIORITY MESSAGE" for each entry, or "PRIORITY [binary]" for a message
// the journal keeps as bytes; with `only`, just the entries whose line holds
// it (a field and its value, say).
inline std::vector<std::string> journalEntries(const std::string& json, const std::string& only = "") {
  std::vector<std::string> out;
  static const std::regex kPriority("\"PRIORITY\":\"([0-9])\"");
  static const std::regex kText("\"MESSAGE\":\"((?:[^\"\\\\]|\\\\.)*)\"");
  static const std::regex kBinary("\"MESSAGE\":\\[");
  std::size_t at = 0;
  while (at < json.size()) {
    std::size_t end = json.find('\n', at);
    if (end == std::string::npos) end = json.size();
    const std::string line = json.substr(at, end - at);
    at = end + 1;
    std::smatch p, m;
    if (line.find(only) == std::string::npos || !std::regex_search(line, p, kPriority)) continue;
    if (std::regex_search(line, m, kText)) {
      std::string text = m[1];
      text = std::regex_replace(text, std::regex("\\\\(.)"), "$1");
      out.push_back(p[1].str() + " " + text);
    } else if (std::regex_search(line, kBinary)) {
      out.push_back(p[1].str() + " [binary]");
    }
  }
  return out;
}

}  // namespace qtest
