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

// The next line of a text, taken off its front.
std::string_view takeLine(std::string_view& text) {
  const std::size_t newline = text.find('\n');
  const std::string_view line = text.substr(0, newline);
  text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
  return line;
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

std::vector<long> wholeFileLockHoldersIn(std::string_view table, unsigned major, unsigned minor,
                                         ino_t inode) {
  // A line: "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10961653 0 EOF"; a waiter
  // has "->" after the number and holds nothing. The device is MAJOR:MINOR
  // in hexadecimal, the inode in decimal.
  std::vector<long> holders;
  while (!table.empty()) {
    std::string_view f[6];
    if (splitFields(takeLine(table), f, 6) < 6 || f[1] != "FLOCK") continue;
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
    holders.push_back(end != nullptr && *end == '\0' && holder > 0 ? holder : 0);
  }
  return holders;
}

std::optional<unsigned long> mountIdIn(std::string_view fdinfo) {
  // A line "mnt_id:\t24".
  constexpr std::string_view kKey = "mnt_id:";
  while (!fdinfo.empty()) {
    std::string_view line = takeLine(fdinfo);
    if (line.substr(0, kKey.size()) != kKey) continue;
    line.remove_prefix(kKey.size());
    const std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string_view::npos) return std::nullopt;
    const auto id = number(line.substr(at), 10);
    if (!id) return std::nullopt;
    return static_cast<unsigned long>(*id);
  }
  return std::nullopt;
}

std::optional<std::pair<unsigned, unsigned>> mountDeviceIn(std::string_view mountinfo, unsigned long mountId) {
  // A line "68 47 0:41 / /mnt rw,relatime - btrfs /dev/loop0 rw": the mount
  // id, its parent's, and MAJOR:MINOR in decimal.
  while (!mountinfo.empty()) {
    std::string_view f[3];
    if (splitFields(takeLine(mountinfo), f, 3) < 3) continue;
    const auto id = number(f[0], 10);
    if (!id || *id != mountId) continue;
    const std::size_t colon = f[2].find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto maj = number(f[2].substr(0, colon), 10);
    const auto min = number(f[2].substr(colon + 1), 10);
    if (!maj || !min || *maj > 0xFFFFFFFFu || *min > 0xFFFFFFFFu) return std::nullopt;
    return std::pair<unsigned, unsigned>(static_cast<unsigned>(*maj), static_cast<unsigned>(*min));
  }
  return std::nullopt;
}

namespace {

// The file system's own device for an open file, where it is not the one
// stat gives; nothing otherwise.
std::optional<std::pair<unsigned, unsigned>> otherDevice(const Fd& file, const FileInfo& info) {
  std::string fdinfo, mountinfo;
  if (readWholeFile("/proc/self/fdinfo/" + std::to_string(file.get()), fdinfo) != 0) return std::nullopt;
  const auto mount = mountIdIn(fdinfo);
  if (!mount || readWholeFile("/proc/self/mountinfo", mountinfo) != 0) return std::nullopt;
  const auto device = mountDeviceIn(mountinfo, *mount);
  if (!device || (device->first == major(info.device) && device->second == minor(info.device)))
    return std::nullopt;
  return device;
}

// False when the process's descriptors can be seen and none of them is the
// file: the table's line was of another file with the same numbers.
bool mayHold(long pid, const FileInfo& info) {
  if (pid <= 0) return true;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  std::vector<std::string> names;
  if (directoryEntries(fds, names) != 0) return true;  // gone, or not ours to see
  for (const auto& name : names) {
    FileInfo open;
    if (statPath(fds + "/" + name, open) == 0 && open.sameFile(info)) return true;
  }
  return false;
}

}  // namespace

std::optional<long> wholeFileLockHolder(const Fd& file, const FileInfo& info) {
  std::string table;
  if (readWholeFile("/proc/locks", table) != 0) return std::nullopt;
  std::vector<long> holders = wholeFileLockHoldersIn(table, major(info.device), minor(info.device), info.inode);
  if (const auto device = otherDevice(file, info)) {
    const auto more = wholeFileLockHoldersIn(table, device->first, device->second, info.inode);
    holders.insert(holders.end(), more.begin(), more.end());
  }
  for (const long holder : holders)
    if (mayHold(holder, info)) return holder;
  return std::nullopt;
}

}  // namespace quorvex::host
