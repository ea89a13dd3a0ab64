#include "host/lock_table.h"

#include <stdlib.h>
#include <sys/sysmacros.h>

#include <string>

#include "host/fd.h"

namespace quorvex::host {

namespace {

// The blank-separated fields of one line of the table.
std::size_t splitFields(std::string_view line, std::string_view* fields, std::size_t most) {
  std::size_t count = 0;
  std::size_t at = 0;
  while (count < most) {
    at = line.find_first_not_of(' ', at);
    if (at == std::string_view::npos) break;
    std::size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    fields[count++] = line.substr(at, end - at);
    at = end;
  }
  return count;
}

std::optional<unsigned long long> number(std::string_view text, int base) {
  if (text.empty() || text.size() > 24) return std::nullopt;
  const std::string copy(text);
  char* end = nullptr;
  const unsigned long long value = strtoull(copy.c_str(), &end, base);
  if (end == nullptr || *end != '\0' || copy[0] == '-') return std::nullopt;
  return value;
}

}  // namespace

std::optional<long> wholeFileLockHolderIn(std::string_view table, unsigned major, unsigned minor,
                                          ino_t inode) {
  // A line: "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10961653 0 EOF"; a waiter
  // has "->" after the number and holds nothing. The device is MAJOR:MINOR
  // in hexadecimal, the inode in decimal.
  while (!table.empty()) {
    const std::size_t newline = table.find('\n');
    const std::string_view line = table.substr(0, newline);
    table = newline == std::string_view::npos ? std::string_view() : table.substr(newline + 1);

    std::string_view f[6];
    if (splitFields(line, f, 6) < 6 || f[1] != "FLOCK") continue;
    const std::string_view id = f[5];
    const std::size_t first = id.find(':');
    const std::size_t second = first == std::string_view::npos ? first : id.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const auto maj = number(id.substr(0, first), 16);
    const auto min = number(id.substr(first + 1, second - first - 1), 16);
    const auto ino = number(id.substr(second + 1), 10);
    if (!maj || !min || !ino || *maj != major || *min != minor || *ino != inode) continue;
    // -1 (a lock of an open file) and 0 (not visible here) name no process.
    const std::string pid(f[4]);
    char* end = nullptr;
    const long holder = strtol(pid.c_str(), &end, 10);
    return end != nullptr && *end == '\0' && holder > 0 ? holder : 0;
  }
  return std::nullopt;
}

std::optional<long> wholeFileLockHolder(const FileInfo& file) {
  std::string table;
  if (readWholeFile("/proc/locks", table) != 0) return std::nullopt;
  return wholeFileLockHolderIn(table, major(file.device), minor(file.device), file.inode);
}

}  // namespace quorvex::host
