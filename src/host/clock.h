// Clock: today's date in local time as the text the day number is made from.
#pragma once

#include <string>

namespace quorvex::host {

// Local date as "MM-DD-YYYY" (two-digit month and day, four-digit year).
std::string systemDateText();

}  // namespace quorvex::host
