#include "files/path_walk.h"

#include <errno.h>
#include <sys/stat.h>

#include <utility>

#include "files/mount_view.h"

namespace quorvex {

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

std::string parentPath(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

std::string lastPart(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An object the walk holds: its descriptor (O_PATH), what it is, with its
// mount, and its absolute path as the walk came to it.
struct Place {
  host::Fd fd;
  host::FileInfo info;
  std::string path;
};

// One walk under way. Every step returns false once the walk has ended:
// at its last entry, or stopped by an error, a judge or a foreign mount.
class Walk {
 public:
  Walk(const WalkRules& rules, std::deque<std::string> rest, bool followLast, const WalkJudge& judge)
      : rules_(rules), rest_(std::move(rest)), followLast_(followLast), judge_(judge) {}

  // The walk from `start`, a place held already whose mount was looked at.
  WalkEnd from(Place start) {
    dir_ = std::move(start);
    while (!rest_.empty()) {
      std::string name = std::move(rest_.front());
      rest_.pop_front();
      if (!(name == ".." ? up() : enter(name, rest_.empty()))) return std::move(end_);
    }
    endAtDirectory();
    return std::move(end_);
  }

  // The walk from the root, which is judged like every directory on a path.
  WalkEnd fromRoot() {
    Place root;
    if (!holdRoot(root)) return std::move(end_);
    return from(std::move(root));
  }

  WalkEnd stoppedAt(int err, const std::string& at) {
    stop(err, at);
    return std::move(end_);
  }

 private:
  bool stop(int err, const std::string& at) {
    end_.error = err;
    end_.shown = at;
    return false;
  }

  bool refuse(std::string words, const std::string& at) {
    end_.distrust = Distrust{Cause::OthersCanChange, std::move(words)};
    end_.shown = at;
    return false;
  }

  // False when the judge stops the walk at the object.
  bool passes(PathObject kind, const Place& object) {
    if (!judge_) return true;
    end_.distrust = judge_(kind, object.fd, object.info, object.path);
    if (end_.distrust) end_.shown = object.path;
    return !end_.distrust;
  }

  // The entry `name` of the directory the walk stands in, held and asked
  // for its mount before anything else is done with it.
  bool hold(const std::string& name, std::string path, Place& into) {
    into.path = std::move(path);
    HeldEntry entry = holdEntry(rules_, dir_.fd, dir_.info, name, into.path);
    if (entry.refusal) return refuse(std::move(*entry.refusal), into.path);
    if (entry.error != 0) return stop(entry.error, into.path);
    into.fd = std::move(entry.object);
    into.info = entry.info;
    return true;
  }

  bool onTrustedMount(const Place& object) {
    auto words = rules_.mounts.refusing(object.fd, object.info, object.path);
    return !words || refuse(std::move(*words), object.path);
  }

  bool holdRoot(Place& root) {
    root.path.assign(1, '/');
    int err = host::openRootPath(root.fd);
    if (err == 0) err = host::mountOf(root.fd.get(), root.info);
    if (err != 0) return stop(err, root.path);
    if (!onTrustedMount(root)) return false;
    if ((err = host::statFd(root.fd.get(), root.info)) != 0) return stop(err, root.path);
    return passes(PathObject::Directory, root);
  }

  bool up() {
    Place parent;
    if (!hold("..", parentPath(dir_.path), parent)) return false;
    dir_ = std::move(parent);
    return true;
  }

  bool enter(const std::string& name, bool last) {
    Place next;
    if (!hold(name, pathIn(dir_.path, name), next)) return false;
    if (next.info.isSymlink() && (!last || followLast_)) return followLink(next);
    if (last) return reachEntry(std::move(next), name);
    if (!next.info.isDirectory()) return stop(ENOTDIR, next.path);
    if (!passes(PathObject::Directory, next)) return false;
    dir_ = std::move(next);
    return true;
  }

  bool followLink(const Place& link) {
    if (!passes(PathObject::Link, link)) return false;
    std::string target;
    int err = ++links_ > kMaxLinks ? ELOOP : mayFollowLink(dir_.info, link.info, rules_.runner, rules_.links.on());
    if (err == 0) err = host::readLinkOf(link.fd, target);
    if (err != 0) return stop(err, link.path);
    std::deque<std::string> through = pathComponents(target);
    rest_.insert(rest_.begin(), through.begin(), through.end());
    if (target.empty() || target[0] != '/') return true;
    Place root;
    if (!holdRoot(root)) return false;
    dir_ = std::move(root);
    return true;
  }

  // The last component: the entry of the directory the walk stands in.
  bool reachEntry(Place entry, const std::string& name) {
    if (!passes(PathObject::JobFile, entry)) return false;
    end_.dir = std::move(dir_.fd);
    end_.dirPath = std::move(dir_.path);
    end_.name = name;
    end_.object = std::move(entry.fd);
    end_.info = entry.info;
    end_.shown = std::move(entry.path);
    return false;
  }

  // The path ends at a directory the walk stands in ("..", a link to one,
  // or no components at all): that directory is the object at the end.
  void endAtDirectory() {
    if (!passes(PathObject::JobFile, dir_)) return;
    end_.dirPath = parentPath(dir_.path);
    end_.name = dir_.path == "/" ? std::string(".") : lastPart(dir_.path);
    end_.object = std::move(dir_.fd);
    end_.info = dir_.info;
    end_.shown = std::move(dir_.path);
  }

  WalkRules rules_;
  std::deque<std::string> rest_;
  bool followLast_;
  const WalkJudge& judge_;
  Place dir_;  // the directory the walk stands in
  int links_ = 0;
  WalkEnd end_;
};

}  // namespace

std::deque<std::string> pathComponents(std::string_view path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string_view part = path.substr(start, i - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = i + 1;
  }
  return parts;
}

std::string pathIn(const std::string& dir, std::string_view name) {
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

namespace {

// Held, yet its file system will not say what it is. Kept out of line, as
// is the wording of a refusal: a routine run meets neither.
[[gnu::cold]] void shutOut(HeldEntry& entry, const std::string& shown) {
  entry.error = 0;
  entry.refusal = MountView::shutOut(shown);
}

[[gnu::cold]] void refuse(HeldEntry& entry, std::string& refusal) { entry.refusal = std::move(refusal); }

}  // namespace

HeldEntry holdEntry(const WalkRules& rules, const host::Fd& dir, const host::FileInfo& dirInfo,
                    const std::string& name, const std::string& shown) {
  HeldEntry entry;
  entry.error = host::openPathAt(dir, name, entry.object);
  if (entry.error == 0) entry.error = host::mountOf(entry.object.get(), entry.info);
  if (entry.error == EACCES && entry.object.isOpen()) shutOut(entry, shown);
  if (entry.error != 0 || entry.refusal) return entry;
  if (entry.info.mount != dirInfo.mount || entry.info.mountUnique != dirInfo.mountUnique) {
    if (std::optional<std::string> refusal = rules.mounts.refusing(entry.object, entry.info, shown))
      refuse(entry, *refusal);
  }
  // On a mount of the runner's or root's, what it is may be asked of it.
  if (!entry.refusal) entry.error = host::statFd(entry.object.get(), entry.info);
  return entry;
}

int mayFollowLink(const host::FileInfo& holder, const host::FileInfo& link, uid_t runner, bool protect) {
  if ((holder.mode & S_ISVTX) == 0 || (holder.mode & S_IWOTH) == 0) return 0;
  if (link.owner == runner || link.owner == holder.owner) return 0;
  return protect ? EACCES : 0;
}

WalkEnd walkPath(const WalkRules& rules, const host::Fd& start, std::string startPath,
                 std::deque<std::string> components, bool followLast, const WalkJudge& judge) {
  Walk walk(rules, std::move(components), followLast, judge);
  Place here;
  here.path = std::move(startPath);
  int err = host::duplicate(start.get(), here.fd);
  if (err == 0) err = host::statFd(here.fd.get(), here.info);
  if (err != 0) return walk.stoppedAt(err, here.path);
  return walk.from(std::move(here));
}

WalkEnd walkFromRoot(const WalkRules& rules, std::string_view path, bool followLast, const WalkJudge& judge) {
  return Walk(rules, pathComponents(path), followLast, judge).fromRoot();
}

}  // namespace quorvex
