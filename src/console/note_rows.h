// noteRows: a line in the utility's own words (a cause line, what a check
// read) broken at blanks into rows of a width, for the screen. Rows after
// the first are indented two blanks deeper than the line; a word longer
// than a row is cut where the row ends. The width is at least 1; a
// smaller one ends the process (a fault of the caller).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

std::vector<std::string> noteRows(std::string_view line, std::size_t width);

}  // namespace quorvex
