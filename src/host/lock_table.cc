#include "host/lock_table.h"

#include <stdlib.h>
#include <unistd.h>
#include <sys/sysmacros.h>

#include <charconv>
#include <string>

#include "host/fd.h"
#include "host/system_calls.h"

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
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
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
    const std::string_view pid = f[4];
    long holder = 0;
    const auto [end, error] = std::from_chars(pid.data(), pid.data() + pid.size(), holder);
    holders.push_back(error == std::errc() && end == pid.data() + pid.size() && holder > 0 ? holder : 0);
  }
  return holders;
}

namespace {

// The number of a line "KEY\tNUMBER" of an fdinfo text.
std::optional<unsigned long long> fdinfoNumber(std::string_view fdinfo, std::string_view key) {
  while (!fdinfo.empty()) {
    std::string_view line = takeLine(fdinfo);
    if (line.substr(0, key.size()) != key) continue;
    line.remove_prefix(key.size());
    const std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string_view::npos) return std::nullopt;
    return number(line.substr(at), 10);
  }
  return std::nullopt;
}

}  // namespace

std::optional<unsigned long> mountIdIn(std::string_view fdinfo) {
  const auto id = fdinfoNumber(fdinfo, "mnt_id:");
  if (!id) return std::nullopt;
  return static_cast<unsigned long>(*id);
}

std::optional<unsigned long long> inodeIn(std::string_view fdinfo) { return fdinfoNumber(fdinfo, "ino:"); }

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

// A file as the fdinfo text of a descriptor of it names it: the device of
// its mount (from the mount table) and its inode number.
struct FdIdentity {
  std::pair<unsigned, unsigned> device;
  unsigned long long inode;
  bool operator==(const FdIdentity&) const = default;
};

// The identity an fdinfo text gives; the device stays unknown (nothing)
// when the descriptor's mount is not in the table (another namespace's).
struct SeenFd {
  std::optional<std::pair<unsigned, unsigned>> device;
  unsigned long long inode = 0;
};

std::optional<SeenFd> seenFd(const std::string& fdinfoPath, std::string_view mountinfo) {
  std::string fdinfo;
  if (readWholeFile(fdinfoPath.c_str(), fdinfo) != 0) return std::nullopt;
  const auto mount = mountIdIn(fdinfo);
  const auto inode = inodeIn(fdinfo);
  if (!mount || !inode) return std::nullopt;
  return SeenFd{mountDeviceIn(mountinfo, *mount), *inode};
}

std::optional<FdIdentity> identityOf(const std::string& fdinfoPath, std::string_view mountinfo) {
  const auto seen = seenFd(fdinfoPath, mountinfo);
  if (!seen || !seen->device) return std::nullopt;
  return FdIdentity{*seen->device, seen->inode};
}

// What the holder's open files say: one of them is the file, none is (all
// of them seen), or they cannot be seen (gone, another user's, no /proc).
enum class Holding { Yes, No, Unknown };

// `exact`: the file's own numbers as stat gives them, where the mount's
// device and the inode do not tell one file (btrfs): a descriptor with the
// same mount and inode is then asked for them. That one call goes to the
// file system the job file is on, which answered for it already, never to
// the file system of another of the holder's files.
Holding holds(long pid, const FdIdentity& file, std::string_view mountinfo, const FileInfo* exact) {
  if (pid <= 0) return Holding::Unknown;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::vector<std::string> names;
  if (directoryEntries(proc + "/fd", names) != 0) return Holding::Unknown;
  bool allSeen = true;
  for (const auto& name : names) {
    // The link's text alone: a file it names begins with "/" (sockets,
    // pipes and the like do not). Nothing here reaches the file's own
    // file system, which might keep the look waiting.
    char target[2];
    const ssize_t n = sys::readlink((proc + "/fd/" + name).c_str(), target, sizeof target);
    if (n <= 0 || target[0] != '/') continue;
    const auto seen = seenFd(proc + "/fdinfo/" + name, mountinfo);
    // Another inode number is another file, wherever it is.
    if (seen && seen->inode != file.inode) continue;
    if (!seen || !seen->device) {
      allSeen = false;
      continue;
    }
    if (*seen->device != file.device) continue;
    FileInfo info;
    if (exact == nullptr) return Holding::Yes;
    if (statPath(proc + "/fd/" + name, info) != 0) {
      allSeen = false;
      continue;
    }
    if (info.sameFile(*exact)) return Holding::Yes;
  }
  return allSeen ? Holding::No : Holding::Unknown;
}

}  // namespace

std::optional<long> wholeFileLockHolder(const Fd& file, const FileInfo& info) {
  std::string table;
  if (readWholeFile("/proc/locks", table) != 0) return std::nullopt;
  const std::vector<long> sure = wholeFileLockHoldersIn(table, major(info.device), minor(info.device), info.inode);
  std::string mountinfo;
  const bool mounts = readWholeFile("/proc/self/mountinfo", mountinfo) == 0;
  const std::optional<FdIdentity> own =
      mounts ? identityOf("/proc/self/fdinfo/" + std::to_string(file.get()), mountinfo) : std::nullopt;
  // A lock on the file's own numbers is on the file: held, and named when
  // its holder can be seen to have the file open still.
  if (!sure.empty()) {
    if (own)
      for (const long holder : sure)
        if (holds(holder, *own, mountinfo, nullptr) == Holding::Yes) return holder;
    return 0;
  }
  // The table's device for the file's mount, where it is not stat's.
  if (!own || (own->device.first == major(info.device) && own->device.second == minor(info.device)))
    return std::nullopt;
  const std::vector<long> maybe = wholeFileLockHoldersIn(table, own->device.first, own->device.second, info.inode);
  std::optional<long> held;
  for (const long holder : maybe) {
    switch (holds(holder, *own, mountinfo, &info)) {
      case Holding::Yes: return holder;
      case Holding::Unknown: held = 0; break;
      case Holding::No: break;
    }
  }
  return held;
}

}  // namespace quorvex::host
