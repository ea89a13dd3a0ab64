// Path walk: a path followed one component at a time through descriptors
// that hold each object without opening it (O_PATH), so that no link is
// followed unseen and nothing reads a path string that could change under
// it. Symbolic links are resolved here, by hand: a relative target against
// the link's own directory, "..", at most 40 links, and a link that the
// kernel's fs.protected_symlinks would not follow is not followed here
// either. No component on which a foreign mount stands (foreign_mounts.h)
// is ever opened: the walk stops before it. Every object the walk opens is
// shown to a judge first, who may stop it.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/run_error.h"
#include "host/fd.h"
#include "host/files.h"
#include "files/trust_rule.h"

namespace quorvex {

// Why a path is not trusted: OthersCanChange, or KeepsBeingReplaced when it
// no longer leads to the file that was opened; the detail names the object
// and who could change it.
struct Distrust {
  Cause cause;
  std::string detail;
};

// Shown every object the walk has opened, with its absolute path, before
// the walk goes on; a Distrust stops the walk there.
using WalkJudge = std::function<std::optional<Distrust>(PathObject kind, const host::Fd& object,
                                                        const host::FileInfo& info, const std::string& shown)>;

// Where a walk ended.
struct WalkEnd {
  int error = 0;  // the errno that stopped it (ENOENT, ENOTDIR, ELOOP, EACCES, ...)
  std::optional<Distrust> distrust;  // the judge or a foreign mount stopped it
  std::string shown;  // the absolute path where it ended or stopped
  // When it reached the end (no error, no distrust): the directory that
  // holds the last entry, held for names, its absolute path with every
  // link resolved, the entry's name there, and the entry held (O_PATH)
  // with what it is.
  host::Fd dir;
  std::string dirPath;
  std::string name;
  host::Fd object;
  host::FileInfo info;

  bool reached() const { return error == 0 && !distrust; }
};

// The components of a path ("" and "." left out, ".." kept).
std::deque<std::string> pathComponents(std::string_view path);

// Walks `components` from the directory `start`, whose absolute path is
// `startPath` (an absolute link target starts again at the root). With
// `followLast`, a link at the end is followed too. An empty list ends at
// `start` itself.
WalkEnd walkPath(const host::Fd& start, std::string startPath, std::deque<std::string> components,
                 bool followLast, const WalkJudge& judge);

// The same from the root.
WalkEnd walkFromRoot(std::string_view path, bool followLast, const WalkJudge& judge);

// The words that refuse an absolute path (or the entry `entry` of the
// directory at `dir`) because a foreign mount stands on it, or nothing.
std::optional<std::string> foreignMountRefusing(std::string_view path);
std::optional<std::string> foreignMountRefusing(std::string_view dir, std::string_view entry);

// 0 when the kernel would follow `link` (whose info is given), an entry of
// the directory `dir`, for this process; EACCES when fs.protected_symlinks
// forbids it (a link in a sticky directory that others can write, owned
// neither by this user nor by the directory's owner).
int mayFollowLink(const host::Fd& dir, const host::FileInfo& link);

// The absolute path of `name` in the directory at `dir`.
std::string pathIn(const std::string& dir, std::string_view name);

}  // namespace quorvex
