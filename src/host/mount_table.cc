/*
 * Cuts the kernel's mount table and a helper's notes into fields, and rereads the table through
 * one open descriptor. The text that readMountTable fills is split by takeLine, and mountLineOf
 * turns a line into views of that text, so the text has to outlive them unchanged. Mount points
 * and targets stay escaped until unescaped copies them out.
 */
#include "host/mount_table.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>

#include <charconv>

#include "host/system_calls.h"

namespace quorvex::host {

namespace {

// Skips leading blanks, so a run of them counts as one separator. An empty word means that the
// line is used up, which the loops of the callers take as their end.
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

bool isDecimal(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// MAJOR:MINOR, both decimal.
bool isDeviceNumber(std::string_view text) {
  const std::size_t colon = text.find(':');
  return colon != std::string_view::npos && isDecimal(text.substr(0, colon)) && isDecimal(text.substr(colon + 1));
}

}  // namespace

std::string_view takeLine(std::string_view& text) {
  const std::size_t newline = text.find('\n');
  const std::string_view line = text.substr(0, newline);
  text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
  return line;
}

std::optional<MountLine> mountLineOf(std::string_view line) {
  // "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue":
  // id, parent, MAJOR:MINOR, root, mount point, mount options, optional
  // fields up to "-", type, source, super options.
  MountLine mount;
  const std::string_view id = takeWord(line);
  mount.id = id;
  takeWord(line);  // the parent
  const std::string_view device = takeWord(line);
  takeWord(line);  // the root within its file system
  mount.point = takeWord(line);
  mount.options = takeWord(line);
  std::string_view word;
  // The count of optional fields varies and may be zero, so only the lone "-" tells where the type
  // begins. An empty word here means that the line ended without one.
  do word = takeWord(line);
  while (!word.empty() && word != "-");
  if (word != "-" || !isDecimal(id) || !isDeviceNumber(device) || mount.point.empty()) return std::nullopt;
  mount.type = takeWord(line);
  takeWord(line);  // the source
  mount.superOptions = takeWord(line);
  if (mount.type.empty()) return std::nullopt;
  return mount;
}

std::optional<HelperNote> helperNoteOf(std::string_view line) {
  HelperNote note;
  // The words may come in any order and other keys are passed over; of a key given twice, the last
  // counts.
  for (std::string_view word = takeWord(line); !word.empty(); word = takeWord(line)) {
    if (word.substr(0, 7) == "TARGET=") note.target = word.substr(7);
    if (word.substr(0, 6) == "ATTRS=") note.attrs = word.substr(6);
    if (word.substr(0, 5) == "OPTS=") note.opts = word.substr(5);
  }
  if (note.target.empty()) return std::nullopt;
  return note;
}

std::string unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. A backslash without three octal digits after
    // it is copied as it stands.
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

bool tableLists(std::string_view mountinfo, std::uint64_t id) {
  while (!mountinfo.empty()) {
    const std::string_view line = takeLine(mountinfo);
    std::uint64_t lineId = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), lineId);
    // The whole run of digits is parsed, so id 36 does not match a line beginning "360 ". A line
    // that ends right after its number does not count.
    if (error == std::errc() && end != line.data() + line.size() && *end == ' ' && lineId == id) return true;
  }
  return false;
}

int openMountTable(Fd& table) {
  table = Fd(sys::open(kMountInfoPath, O_RDONLY | O_CLOEXEC));
  return table.isOpen() ? 0 : errno;
}

bool mountTableChanged(const Fd& table) {
  // The kernel marks the table's descriptor with POLLPRI (and POLLERR) once
  // for every change of the mount namespace since the last poll.
  struct pollfd p = {table.get(), POLLPRI, 0};
  // The poll itself uses up the mark, so a caller told of a change must reread then: the next call
  // reports only later changes.
  return sys::poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR)) != 0;
}

int readMountTable(const Fd& table, std::string& text, ReadBlock& block) {
  // The descriptor stays at the end after an earlier reading, and without going back the next one
  // would find nothing. On a failed read, `text` may hold only part of the table.
  if (sys::lseek(table.get(), 0, SEEK_SET) != 0) return errno;
  text.clear();
  constexpr std::size_t kReadSize = 8192;
  static_assert(kReadSize <= sizeof block.bytes);
  for (;;) {
    const ssize_t got = sys::read(table.get(), block.bytes, kReadSize);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    text.append(block.bytes, static_cast<std::size_t>(got));
  }
}

std::optional<std::string_view> optionValue(std::string_view options, std::string_view option) {
  while (!options.empty()) {
    const std::size_t comma = options.find(',');
    const std::string_view item = options.substr(0, comma);
    // The "=" must follow the name directly: asked for "uid", "uid=5" gives "5", while "uidx=5"
    // and a bare "uid" are passed over. The first match wins, and its value may be empty.
    if (item.size() > option.size() && item.substr(0, option.size()) == option && item[option.size()] == '=')
      return item.substr(option.size() + 1);
    if (comma == std::string_view::npos) break;
    options.remove_prefix(comma + 1);
  }
  return std::nullopt;
}

}  // namespace quorvex::host
