#include "console/note_rows.h"

#include <stdlib.h>

#include <algorithm>

namespace quorvex {

std::vector<std::string> noteRows(std::string_view line, std::size_t width) {
  // A width below 1 is a fault of the caller: no row could take a character.
  if (width < 1) abort();
  std::vector<std::string> rows;
  const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
  const std::string more(std::min(indent + 2, width / 2), ' ');
  std::string_view rest = line;
  std::string_view lead;  // what a row starts with before its words
  while (!rest.empty()) {
    const std::size_t room = width - lead.size();
    if (rest.size() <= room) {
      rows.emplace_back(std::string(lead).append(rest));
      break;
    }
    // The last blank that lets the row end within its width, past the
    // line's own indent; none: the word is cut.
    std::size_t cut = rest.substr(0, room + 1).find_last_of(' ');
    const std::size_t floor = lead.empty() ? indent : 0;
    if (cut == std::string_view::npos || cut <= floor) cut = room;
    std::string_view piece = rest.substr(0, cut);
    while (piece.size() > floor && piece.back() == ' ') piece.remove_suffix(1);
    rows.emplace_back(std::string(lead).append(piece));
    rest.remove_prefix(cut);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    lead = more;
  }
  if (rows.empty()) rows.emplace_back();
  return rows;
}

}  // namespace quorvex
