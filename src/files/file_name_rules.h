// File-name rules: a job-file name checked and brought into its full DOS
// form, without touching the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/ascii.h"

namespace quorvex {

// One component of a name, matched to the entries of its directory as
// written and, where it has one, in its 8.3 form.
struct NamePart {
  std::string written;  // as it stands in the name
  std::string fitted;   // the 8.3 form, or the name as written when it has none
};

// The current directory in DOS form, made once for all the names relative
// to it. Its components are host names, used as they are.
struct DosStart {
  std::string path;                     // as the host gives it, e.g. "/jobs"
  std::vector<std::string> components;  // "jobs"
  std::string full;                     // "C:\JOBS"
  // The path as a "/" before each component, where `path` is not that
  // already (empty where it is): the directories above the current one, where
  // a name that climbs out of it starts, are its beginnings, as `full`'s
  // beginnings are their DOS forms.
  std::string joined;
};
DosStart dosStartOf(std::string_view currentDirectory);

struct DosName {
  std::string full;  // e.g. "C:\JOBS\WEEKLYCL.EAN"
  // The host directory the name starts in: the current directory or one
  // above it (its first `hostParts` components), or the root (none, and
  // `hostPath` empty). The text is the current directory's DosStart's, and
  // holds for as long as that does.
  std::string_view hostPath;
  std::size_t hostParts = 0;
  std::vector<NamePart> parts;  // the name's own, "." and ".." resolved
};

// The longest component accepted: a temporary file beside a job file takes
// its name and 16 bytes more, within the host's 255.
constexpr std::size_t kMaxComponent = 239;

// The 8.3 form of one component: a dot after the eighth character of a long
// name, an extension cut to three characters. Only a component that could
// stand in a DOS name (no leading dot, at most one dot, and that within its
// first nine characters, none of the characters DOS refused in a name:
// " + , : ; < = > [ ] |) has one; any other is returned as it is.
std::string fitComponent(std::string_view component);

// Whether the last component of a job-file name, as written or in its 8.3
// form, is `entry` without regard to case: whether the name could stand for
// that entry of its directory. Never raises, whatever the name.
bool lastComponentCouldName(std::string_view name, std::string_view entry);

// The host's current directory in DOS form, or nullptr when it cannot be
// found. Asked only for a name relative to it; what it gives holds for as
// long as the fit takes. It refers to the function object that gives it,
// which outlives the call it is passed to, and calls it without a copy.
class CurrentDirectory {
 public:
  template <typename Find>
    requires std::is_invocable_r_v<const DosStart*, const Find&>
  CurrentDirectory(const Find& find)
      : find_(&find), call_([](const void* f) -> const DosStart* { return (*static_cast<const Find*>(f))(); }) {}

  const DosStart* operator()() const { return call_(find_); }

 private:
  const void* find_;
  const DosStart* (*call_)(const void*);
};

// Raises 68 for a device name or a drive other than C:, or when the current
// directory is needed and cannot be found; 64 for a control character, a
// colon other than the drive's, a wildcard in the last component, a ".."
// above the root or a component longer than kMaxComponent.
DosName fitFileName(std::string_view name, const CurrentDirectory& currentDir);
// The same into `result`, every field of it set, its memory used again.
void fitFileName(std::string_view name, const CurrentDirectory& currentDir, DosName& result);

// The entry of a directory's listing that a part names, as written or in its
// 8.3 form and without regard to case; nothing when none does. Raises 64
// when several do (the detail names them), since picking one would let
// whoever can add an entry to the directory choose which job file runs.
std::optional<std::string> matchEntry(const std::vector<std::string>& entries, const NamePart& part);
// Every entry that the part names in those ways.
std::vector<std::string> matchingEntries(const std::vector<std::string>& entries, const NamePart& part);
// Whether the part names the entry in those ways. Asked of every entry of
// a directory for every name looked up in it: most differ in length at once.
inline bool partNames(std::string_view entry, const NamePart& part) {
  return (entry.size() == part.written.size() && sameIgnoringAsciiCase(entry, part.written)) ||
         (entry.size() == part.fitted.size() && sameIgnoringAsciiCase(entry, part.fitted));
}

// Entry names in byte order, joined by ", ": the detail of an ambiguous name.
std::string entryList(std::vector<std::string> names);

}  // namespace quorvex
