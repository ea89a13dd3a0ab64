// Path walk: a path followed one component at a time through descriptors
// that hold each object without opening it (O_PATH), so that no link is
// followed unseen and nothing reads a path string that could change under
// it. Symbolic links are resolved here, by hand: a relative target against
// the link's own directory, "..", at most 40 links, and a link that the
// kernel's fs.protected_symlinks would not follow is not followed here
// either. Every object is asked for its mount as soon as it is held, and
// one on a mount that someone else controls (mount_view.h) ends the walk
// before anything else is done with it. Every object the walk holds is
// shown to a judge first, who may stop it; the root directory too.
#pragma once

#include <sys/types.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/run_error.h"
#include "host/fd.h"
#include "host/files.h"
#include "files/trust_rule.h"
#include "files/walk_rules.h"

namespace quorvex {

// Why a path is not trusted: OthersCanChange, or KeepsBeingReplaced when it
// no longer leads to the file that was opened; the detail names the object
// and who could change it.
struct Distrust {
  Cause cause;
  std::string detail;
};

// Shown every object the walk has held, with its absolute path, before the
// walk goes on; a Distrust stops the walk there.
using WalkJudge = std::function<std::optional<Distrust>(PathObject kind, const host::Fd& object,
                                                        const host::FileInfo& info, const std::string& shown)>;

// Where a walk ended.
struct WalkEnd {
  int error = 0;  // the errno that stopped it (ENOENT, ENOTDIR, ELOOP, EACCES, ...)
  std::optional<Distrust> distrust;  // the judge or a foreign mount stopped it
  std::string shown;  // the absolute path where it ended or stopped
  // When it reached the end (no error, no distrust): the directory that
  // holds the last entry, held for names (not open when the path ends at a
  // directory the walk stood in), its absolute path, the entry's name
  // there, and the entry held (O_PATH) with what it is.
  host::Fd dir;
  std::string dirPath;
  std::string name;
  host::Fd object;
  host::FileInfo info;

  bool reached() const { return error == 0 && !distrust; }
};

// An entry of a held directory, held itself (O_PATH) and asked for its
// mount before anything else is done with it.
struct HeldEntry {
  host::Fd object;
  host::FileInfo info;
  int error = 0;  // the errno of the open or of the look at it
  // The words that refuse it when it is on a mount that someone else
  // controls (then `error` is 0).
  std::optional<std::string> refusal;

  bool held() const { return error == 0 && !refusal; }
};

// The entry `name` of the directory `dir`, which statFd says `dirInfo` of,
// held; `shown` is its absolute path. An entry on the mount of `dir` needs
// no more than that: the directory is held, so its mount's id stays its own.
HeldEntry holdEntry(const WalkRules& rules, const host::Fd& dir, const host::FileInfo& dirInfo,
                    const std::string& name, const std::string& shown);

// The components of a path ("" and "." left out, ".." kept).
std::deque<std::string> pathComponents(std::string_view path);

// Walks `components` from the directory `start` (held by the caller, its
// mount looked at already), whose absolute path is `startPath`; an absolute
// link target starts again at the root. With `followLast`, a link at the
// end is followed too. An empty list ends at `start` itself.
WalkEnd walkPath(const WalkRules& rules, const host::Fd& start, std::string startPath,
                 std::deque<std::string> components, bool followLast, const WalkJudge& judge);

// The same from the root, which is judged as the first directory.
WalkEnd walkFromRoot(const WalkRules& rules, std::string_view path, bool followLast, const WalkJudge& judge);

// 0 when the kernel would follow the link `link`, an entry of the directory
// `holder`, for `runner`; EACCES when fs.protected_symlinks (`protect`)
// forbids it: a link in a sticky directory that every user can write, owned
// neither by the runner nor by the directory's owner. Pure.
int mayFollowLink(const host::FileInfo& holder, const host::FileInfo& link, uid_t runner, bool protect);

// The absolute path of `name` in the directory at `dir`.
std::string pathIn(const std::string& dir, std::string_view name);

}  // namespace quorvex
