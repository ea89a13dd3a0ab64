// The shipped systemd units as an install makes them.
#pragma once

#include <string>

#include "support/harness.h"

namespace qtest {

// The text of `unit` (quorvex.service or quorvex.timer) of the shipped
// units of `kind` (user or system), the service starting `program`.
inline std::string shippedUnit(const std::string& kind, const std::string& unit, const std::string& program) {
  const std::string source = std::string(QUORVEX_SOURCE_DIR) + "/examples/systemd/" + kind + "/" + unit;
  if (unit != "quorvex.service") return readFile(source);
  const std::string mark = "@QUORVEX_BIN@";
  std::string text = readFile(source + ".in");
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + program.size()))
    text.replace(at, mark.size(), program);
  return text;
}

}  // namespace qtest
