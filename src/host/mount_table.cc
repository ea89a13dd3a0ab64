#include "host/mount_table.h"

#include <stdlib.h>

#include "host/files.h"

namespace quorvex::host {

namespace {

std::string_view takeLine(std::string_view& text) {
  const std::size_t newline = text.find('\n');
  const std::string_view line = text.substr(0, newline);
  text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
  return line;
}

std::string_view takeWord(std::string_view& line) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  const std::size_t end = line.find(' ');
  const std::string_view word = line.substr(0, end);
  line = end == std::string_view::npos ? std::string_view() : line.substr(end);
  return word;
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// "\040" (a blank), "\011", "\012", "\134" and any other three octal digits
// after a backslash stand for one byte.
std::string unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && isOctal(text[i + 1]) && isOctal(text[i + 2]) &&
        isOctal(text[i + 3])) {
      out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<unsigned long> decimal(std::string_view text) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  unsigned long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  return value;
}

}  // namespace

std::vector<MountEntry> mountEntriesIn(std::string_view mountinfo) {
  // "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue":
  // id, parent, MAJOR:MINOR, root, mount point, mount options, optional
  // fields up to "-", type, source, super options.
  std::vector<MountEntry> mounts;
  while (!mountinfo.empty()) {
    std::string_view line = takeLine(mountinfo);
    MountEntry entry;
    const auto id = decimal(takeWord(line));
    takeWord(line);  // the parent
    const std::string_view device = takeWord(line);
    takeWord(line);  // the root within its file system
    const std::string_view point = takeWord(line);
    const std::string_view mountOptions = takeWord(line);
    std::string_view word;
    do word = takeWord(line);
    while (!word.empty() && word != "-");
    if (word != "-" || !id || point.empty()) continue;
    const std::string_view type = takeWord(line);
    takeWord(line);  // the source
    const std::string_view superOptions = takeWord(line);
    const std::size_t colon = device.find(':');
    const auto major = decimal(device.substr(0, colon));
    const auto minor = colon == std::string_view::npos ? std::nullopt : decimal(device.substr(colon + 1));
    if (!major || !minor || type.empty()) continue;
    entry.id = *id;
    entry.major = static_cast<unsigned>(*major);
    entry.minor = static_cast<unsigned>(*minor);
    entry.point = unescaped(point);
    entry.type = std::string(type);
    entry.options = std::string(mountOptions);
    if (!superOptions.empty()) entry.options += "," + std::string(superOptions);
    mounts.push_back(std::move(entry));
  }
  return mounts;
}

void addHelperOptions(std::string_view utab, std::vector<MountEntry>& mounts) {
  while (!utab.empty()) {
    std::string_view line = takeLine(utab);
    std::string target, options;
    for (std::string_view word = takeWord(line); !word.empty(); word = takeWord(line)) {
      if (word.substr(0, 7) == "TARGET=") target = unescaped(word.substr(7));
      if (word.substr(0, 6) == "ATTRS=") options += (options.empty() ? "" : ",") + unescaped(word.substr(6));
      if (word.substr(0, 5) == "OPTS=") options += (options.empty() ? "" : ",") + unescaped(word.substr(5));
    }
    if (target.empty() || options.empty()) continue;
    for (MountEntry& mount : mounts)
      if (mount.point == target) mount.helperOptions = options;
  }
}

std::optional<std::string_view> optionValue(std::string_view options, std::string_view option) {
  while (!options.empty()) {
    const std::size_t comma = options.find(',');
    const std::string_view item = options.substr(0, comma);
    if (item.size() > option.size() && item.substr(0, option.size()) == option && item[option.size()] == '=')
      return item.substr(option.size() + 1);
    if (comma == std::string_view::npos) break;
    options.remove_prefix(comma + 1);
  }
  return std::nullopt;
}

int readMountTable(std::vector<MountEntry>& mounts) {
  std::string text;
  if (const int err = readWholeFile("/proc/self/mountinfo", text)) return err;
  mounts = mountEntriesIn(text);
  // Absent on most machines: a helper that was never used writes nothing.
  if (readWholeFile("/run/mount/utab", text) == 0) addHelperOptions(text, mounts);
  return 0;
}

}  // namespace quorvex::host
