#include "files/path_walk.h"

#include <errno.h>
#include <sys/stat.h>

#include "host/ownership.h"
#include "files/file_layer.h"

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

// Whether the kernel protects links in sticky directories, asked once a run.
bool linksProtected() {
  int& known = fileLayer().protectedSymlinks;
  if (known < 0) {
    std::string text;
    // Unreadable: the kernel's default, on.
    known = host::readWholeFile("/proc/sys/fs/protected_symlinks", text) != 0 || text.empty() || text[0] != '0';
  }
  return known == 1;
}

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
  std::string path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

std::optional<std::string> foreignMountRefusing(std::string_view path) { return fileLayer().mounts.refusing(path); }
std::optional<std::string> foreignMountRefusing(std::string_view dir, std::string_view entry) {
  return fileLayer().mounts.refusing(dir, entry);
}

int mayFollowLink(const host::Fd& dir, const host::FileInfo& link) {
  host::FileInfo holder;
  if (const int err = host::statFd(dir.get(), holder)) return err;
  if ((holder.mode & S_ISVTX) == 0 || (holder.mode & S_IWOTH) == 0) return 0;
  if (link.owner == fileLayer().runner || link.owner == holder.owner) return 0;
  return linksProtected() ? EACCES : 0;
}

WalkEnd walkPath(const host::Fd& start, std::string startPath, std::deque<std::string> rest, bool followLast,
                 const WalkJudge& judge) {
  WalkEnd end;
  host::Fd owned;  // the directory the walk stands in once it has left `start`
  const host::Fd* dir = &start;
  std::string dirPath = std::move(startPath);
  int links = 0;
  auto stop = [&end](int err, const std::string& at) {
    end.error = err;
    end.shown = at;
  };
  auto judged = [&](PathObject kind, const host::Fd& object, const host::FileInfo& info, const std::string& at) {
    if (!judge) return false;
    end.distrust = judge(kind, object, info, at);
    if (end.distrust) end.shown = at;
    return end.distrust.has_value();
  };
  while (!rest.empty()) {
    const std::string name = std::move(rest.front());
    rest.pop_front();
    const bool last = rest.empty();
    if (name == "..") {
      host::Fd up;
      if (const int err = host::openPathAt(*dir, "..", up)) {
        stop(err, dirPath);
        return end;
      }
      owned = std::move(up);
      dir = &owned;
      dirPath = parentPath(dirPath);
      continue;
    }
    const std::string here = pathIn(dirPath, name);
    if (auto words = foreignMountRefusing(here)) {
      end.distrust = Distrust{Cause::OthersCanChange, std::move(*words)};
      end.shown = here;
      return end;
    }
    host::Fd object;
    host::FileInfo info;
    int err = host::openPathAt(*dir, name, object);
    if (err == 0) err = host::statFd(object.get(), info);
    if (err != 0) {
      stop(err, here);
      return end;
    }
    if (info.isSymlink() && (!last || followLast)) {
      if (judged(PathObject::Link, object, info, here)) return end;
      std::string target;
      err = ++links > kMaxLinks ? ELOOP : mayFollowLink(*dir, info);
      if (err == 0) err = host::readLinkOf(object, target);
      if (err != 0) {
        stop(err, here);
        return end;
      }
      std::deque<std::string> through = pathComponents(target);
      rest.insert(rest.begin(), through.begin(), through.end());
      if (!target.empty() && target[0] == '/') {
        host::Fd root;
        if (const int rootErr = host::openRootPath(root)) {
          stop(rootErr, "/");
          return end;
        }
        owned = std::move(root);
        dir = &owned;
        dirPath = "/";
      }
      continue;
    }
    if (last) {
      if (judged(PathObject::JobFile, object, info, here)) return end;
      if (dir == &owned) {
        end.dir = std::move(owned);
      } else if (const int dupErr = host::duplicate(dir->get(), end.dir)) {
        stop(dupErr, here);
        return end;
      }
      end.dirPath = std::move(dirPath);
      end.name = name;
      end.object = std::move(object);
      end.info = info;
      end.shown = here;
      return end;
    }
    if (!info.isDirectory()) {
      stop(ENOTDIR, here);
      return end;
    }
    if (judged(PathObject::Directory, object, info, here)) return end;
    owned = std::move(object);
    dir = &owned;
    dirPath = here;
  }
  // The path ends at a directory the walk stands in ("..", a link to one,
  // or no components at all): that directory is the object at the end.
  host::FileInfo info;
  host::Fd object;
  int err = host::openPathAt(*dir, ".", object);
  if (err == 0) err = host::statFd(object.get(), info);
  if (err != 0) {
    stop(err, dirPath);
    return end;
  }
  if (judged(PathObject::JobFile, object, info, dirPath)) return end;
  end.dirPath = parentPath(dirPath);
  end.name = dirPath == "/" ? std::string(".") : lastPart(dirPath);
  end.object = std::move(object);
  end.info = info;
  end.shown = dirPath;
  return end;
}

WalkEnd walkFromRoot(std::string_view path, bool followLast, const WalkJudge& judge) {
  host::Fd root;
  if (const int err = host::openRootPath(root)) {
    WalkEnd end;
    end.error = err;
    end.shown = "/";
    return end;
  }
  return walkPath(root, "/", pathComponents(path), followLast, judge);
}

}  // namespace quorvex
