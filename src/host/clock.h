// Clock: today's date in local time as the text the day number is made from.
#pragma once

#include <optional>
#include <string>

namespace quorvex::host {

// Local date as "MM-DD-YYYY" (two-digit month and day, four-digit year);
// nothing when the clock's time has no local date (out of range).
std::optional<std::string> systemDateText();

}  // namespace quorvex::host
