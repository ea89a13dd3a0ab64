#include "files/file_name_rules.h"

#include <algorithm>

#include "base/run_error.h"
#include "base/ascii.h"

namespace quorvex {

namespace {

// Held as characters, not pointers, so that the table needs no relocation.
constexpr char kDevices[][5] = {"KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1", "LPT2", "LPT3", "PIPE"};
// The characters that DOS could not hold in a name. Linux can, and takes
// them as they are (c++cache.job, backup,daily.job), but a component that
// holds one has no 8.3 form.
constexpr bool isDosRefused(char c) {
  switch (c) {
    case '"': case '+': case ',': case ':': case ';': case '<':
    case '=': case '>': case '[': case ']': case '|':
      return true;
    default:
      return false;
  }
}

// How many parts a name is given room for at once.
constexpr std::size_t kUsualParts = 4;

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The part of a name after its last separator (all of it without one).
std::string_view lastPartOf(std::string_view name) {
  std::size_t at = name.size();
  while (at > 0 && !isSeparator(name[at - 1])) --at;
  return name.substr(at);
}

bool isDeviceName(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return false;
  for (const char* device : kDevices)
    if (sameIgnoringAsciiCase(name.substr(0, 4), std::string_view(device, 4))) return true;
  return false;
}

// Whether a component could stand in a DOS name (no leading dot, at most
// one dot, and that within its first nine characters) and is longer than
// 8.3 allows: only then has it a shorter 8.3 form.
// One pass finds the dot and any refused character.
bool isLongDosName(std::string_view c) {
  if (c.empty() || c[0] == '.') return false;
  std::size_t dot = std::string_view::npos;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c[i] != '.') {
      if (isDosRefused(c[i])) return false;
    } else if (dot == std::string_view::npos) {
      dot = i;
    } else {
      return false;  // a second dot
    }
  }
  if (dot == std::string_view::npos) return c.size() > 8;
  if (dot > 8) return false;
  return c.size() - dot - 1 > 3;
}

// Calls `take` with each component of the text, empty ones left out.
template <typename Take>
void forEachComponent(std::string_view text, bool hostOnly, Take take) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    bool end = i == text.size() || text[i] == '/' || (!hostOnly && text[i] == '\\');
    if (!end) continue;
    if (i > start) take(text.substr(start, i - start));
    start = i + 1;
  }
}

}  // namespace

namespace {

// The longest 8.3 form: eight characters, a dot and three.
constexpr std::size_t kMaxFitted = 12;

// The component's 8.3 form, made in `form`, or the component itself where
// it has none.
std::string_view fitInto(std::string_view c, char (&form)[kMaxFitted]) {
  if (!isLongDosName(c)) return c;
  const std::size_t dot = c.find('.');
  const std::string_view base = c.substr(0, dot == std::string_view::npos ? 8 : dot);
  const std::string_view ext = (dot == std::string_view::npos ? c.substr(8) : c.substr(dot + 1)).substr(0, 3);
  base.copy(form, base.size());
  form[base.size()] = '.';
  ext.copy(form + base.size() + 1, ext.size());
  return std::string_view(form, base.size() + 1 + ext.size());
}

}  // namespace

std::string fitComponent(std::string_view c) {
  char form[kMaxFitted];
  return std::string(fitInto(c, form));
}

bool lastComponentCouldName(std::string_view name, std::string_view entry) {
  if (name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
  const std::string_view last = lastPartOf(name);
  char form[kMaxFitted];
  return sameIgnoringAsciiCase(last, entry) || sameIgnoringAsciiCase(fitInto(last, form), entry);
}

namespace {

// Adds a component to a full DOS name, upper case.
void appendUpper(std::string& full, std::string_view component) {
  full += '\\';
  const std::size_t at = full.size();
  full.append(component);
  for (std::size_t i = at; i < full.size(); ++i) full[i] = asciiUpper(full[i]);
}

// The components of a current directory that holds more than them (a "//"
// or a "/." in it), joined with a "/" before each. Kept out of line: the
// kernel names the current directory plainly.
[[gnu::cold]] void joinComponents(DosStart& start) {
  for (const std::string& part : start.components) start.joined.append("/").append(part);
}

}  // namespace

DosStart dosStartOf(std::string_view currentDirectory) {
  DosStart start;
  // Appended to the empty strings, which copies without a general replace.
  start.path.append(currentDirectory);
  start.full.append("C:");
  std::size_t joinedSize = 0;
  forEachComponent(currentDirectory, true, [&](std::string_view part) {
    start.components.emplace_back(part);
    appendUpper(start.full, part);
    joinedSize += 1 + part.size();
  });
  // A path that starts at the root and has as many bytes as its components
  // and a "/" before each is made of just those.
  if (currentDirectory.size() != joinedSize || currentDirectory.empty() || currentDirectory[0] != '/')
      [[unlikely]]
    joinComponents(start);
  return start;
}

namespace {

// A name taken apart before its parts are fitted: the text after its drive,
// and, for a name relative to it, the current directory.
struct NameStart {
  std::string_view rest;
  const DosStart* current = nullptr;
};

// 68 for a device name or a drive other than C:, or a relative name where
// the current directory cannot be found.
NameStart startOf(std::string_view name, const CurrentDirectory& currentDir) {
  if (isDeviceName(name)) raise(ErrorCode::DeviceUnavailable, Cause::NameDevice);
  NameStart start{name};
  if (name.size() >= 2 && name[1] == ':') {
    // C: is the host's root file system; no other drive exists.
    if (asciiUpper(name[0]) != 'C') raise(ErrorCode::DeviceUnavailable, Cause::NameOtherDrive);
    start.rest = name.substr(2);
  }
  if (start.rest.empty() || !isSeparator(start.rest[0])) {
    start.current = currentDir();
    if (start.current == nullptr || start.current->path.empty() || start.current->path[0] != '/')
      raise(ErrorCode::DeviceUnavailable, Cause::NameOtherDrive);
  }
  return start;
}

// 64 for a control character, a colon other than the drive's, or a
// wildcard in the last component; gives how many separators the name
// holds. One pass over the name finds all of them.
std::size_t refuseBadCharacters(std::string_view name, std::string_view rest) {
  const bool hasDrive = rest.size() != name.size();
  std::size_t separators = 0;
  bool wildcard = false;  // in the component so far
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (static_cast<unsigned char>(c) < 32) raise(ErrorCode::BadFileName, Cause::NameControlCharacter);
    // The colon keeps its meaning: a drive's, or a device's.
    if (c == ':' && !(hasDrive && i == 1)) raise(ErrorCode::BadFileName, Cause::NameRefusedCharacter);
    if (isSeparator(c)) {
      ++separators;
      wildcard = false;
    } else if (c == '*' || c == '?') {
      wildcard = true;
    }
  }
  if (wildcard) raise(ErrorCode::BadFileName, Cause::NameWildcard);
  return separators;
}

// A ".." resolved: it takes away the last part of the name (of the first
// `used`), else one of the current directory's. Kept out of line: a routine
// name climbs no directory.
[[gnu::cold]] void stepUp(std::size_t& used, std::size_t& hostParts) {
  if (used > 0) {
    --used;
  } else if (hostParts > 0) {
    --hostParts;
  } else {
    raise(ErrorCode::BadFileName, Cause::NameAboveRoot);
  }
}

// The component and its 8.3 form as the next part, the `used`th, written
// into the room of the part an earlier name left there where there is one.
void putPart(std::vector<NamePart>& parts, std::size_t& used, std::string_view part) {
  char form[kMaxFitted];
  const std::string_view fitted = fitInto(part, form);
  if (used == parts.size()) parts.emplace_back();
  NamePart& next = parts[used++];
  // Emptied and appended to, which copies without a general replace.
  next.written.clear();
  next.written.append(part);
  next.fitted.clear();
  next.fitted.append(fitted);
}

// The name's own parts with "." and ".." resolved: a ".." takes away a part
// of the name first, then one of the current directory's (`hostParts`).
// The parts an earlier name left keep their room for this one's.
void resolveParts(std::string_view rest, std::size_t separators, std::size_t& hostParts,
                  std::vector<NamePart>& parts) {
  // Room for the usual few parts at once: at most one more than the
  // separators, and no more than a handful however many the name holds.
  parts.reserve(std::min(separators + 1, kUsualParts));
  std::size_t used = 0;
  forEachComponent(rest, false, [&](std::string_view part) {
    if (part.size() > kMaxComponent) raise(ErrorCode::BadFileName, Cause::NameTooLong);
    if (part == ".") return;
    if (part != "..") [[likely]] {
      putPart(parts, used, part);
    } else {
      stepUp(used, hostParts);
    }
  });
  parts.resize(used);
}

// The start of a name that climbs above the current directory: the
// directory its ".." parts leave it in. Kept out of line: a routine name
// climbs no directory.
[[gnu::cold]] std::string_view startAbove(DosName& result, const DosStart* current) {
  const std::size_t kept = result.hostParts;
  std::size_t size = 0;
  for (std::size_t i = 0; i < kept; ++i) size += 1 + current->components[i].size();
  result.hostPath = std::string_view(current->joined.empty() ? current->path : current->joined).substr(0, size);
  return std::string_view(current->full).substr(0, 2 + size);
}

// The host directory the name starts in and the full name's start: the
// current directory, one above it, or the root. Gives the start.
std::string_view placeStart(DosName& result, const DosStart* current) {
  const std::size_t kept = result.hostParts;
  if (kept == 0) return "C:";
  if (kept == current->components.size()) [[likely]] {
    result.hostPath = current->path;
    return current->full;
  }
  return startAbove(result, current);
}

// The full name: its start, then the 8.3 form of every part, in room taken
// once.
void fillFull(DosName& result, std::string_view start) {
  std::size_t size = start.size() + 1;
  for (const auto& part : result.parts) size += part.fitted.size() + 1;
  // A form kept from the name before is emptied, its room kept.
  result.full.clear();
  result.full.reserve(size);
  result.full.append(start);
  for (const auto& part : result.parts) appendUpper(result.full, part.fitted);
  if (result.full.size() == 2) result.full += '\\';  // the root itself: "C:\"
}

}  // namespace

DosName fitFileName(std::string_view name, const CurrentDirectory& currentDir) {
  DosName result;
  fitFileName(name, currentDir, result);
  return result;
}

void fitFileName(std::string_view name, const CurrentDirectory& currentDir, DosName& result) {
  const NameStart start = startOf(name, currentDir);
  const std::size_t separators = refuseBadCharacters(name, start.rest);
  result.hostPath = {};
  result.hostParts = start.current != nullptr ? start.current->components.size() : 0;
  resolveParts(start.rest, separators, result.hostParts, result.parts);
  fillFull(result, placeStart(result, start.current));
}

std::vector<std::string> matchingEntries(const std::vector<std::string>& entries, const NamePart& part) {
  std::vector<std::string> found;
  for (const auto& e : entries)
    if (partNames(e, part)) found.push_back(e);
  return found;
}

std::string entryList(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::string list;
  for (const auto& name : names) list += (list.empty() ? "" : ", ") + name;
  return list;
}

std::optional<std::string> matchEntry(const std::vector<std::string>& entries, const NamePart& part) {
  std::vector<std::string> found = matchingEntries(entries, part);
  if (found.size() > 1) raise(ErrorCode::BadFileName, Cause::NameAmbiguous, entryList(found));
  if (found.empty()) return std::nullopt;
  return found[0];
}

}  // namespace quorvex
