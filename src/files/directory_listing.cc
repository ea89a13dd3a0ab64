#include "files/directory_listing.h"

#include <deque>
#include <utility>

#include "host/files.h"

namespace quorvex {

namespace {

// A job file's name has few components, so a short list serves; a deque
// keeps every directory where it is while more are added.
std::deque<Directory> g_directories;
unsigned long g_listingsTaken = 0;
std::optional<std::string> g_currentDir;
bool g_currentDirKnown = false;

Directory* find(const std::string& path) {
  for (Directory& dir : g_directories)
    if (dir.path == path && dir.fd.isOpen()) return &dir;
  return nullptr;
}

Directory* keep(const std::string& path, host::Fd fd, bool readable) {
  for (Directory& dir : g_directories) {
    if (dir.path != path) continue;
    dir.fd = std::move(fd);
    dir.readable = readable;
    return &dir;
  }
  g_directories.push_back(Directory{path, std::move(fd), readable, false, {}, 0});
  return &g_directories.back();
}

}  // namespace

Directory* openedDirectory(const std::string& path, const host::Fd* parent, const std::string& name, int& err) {
  err = 0;
  if (Directory* dir = find(path)) return dir;
  host::Fd fd;
  bool readable = false;
  static const host::Fd kNone;
  err = host::openDirectoryAt(parent ? *parent : kNone, parent ? name : path, fd, readable);
  if (err != 0) return nullptr;
  return keep(path, std::move(fd), readable);
}

Directory* openedDirectory(const std::string& path, const host::Fd& object, int& err) {
  err = 0;
  if (Directory* dir = find(path)) return dir;
  host::Fd fd;
  bool readable = false;
  err = host::reopenDirectory(object, fd, readable);
  if (err != 0) return nullptr;
  return keep(path, std::move(fd), readable);
}

const std::vector<host::DirEntry>* entriesOf(Directory& dir, int& err) {
  err = 0;
  if (dir.listed) return &dir.entries;
  if (!dir.readable) {
    err = EACCES;
    return nullptr;
  }
  err = host::readEntries(dir.fd, dir.entries);
  if (err != 0) {
    // A listing that failed is no listing, and the descriptor's place in it
    // is lost: the directory is opened afresh next time.
    dir.entries.clear();
    dir.fd.reset();
    return nullptr;
  }
  dir.listed = true;
  dir.taken = ++g_listingsTaken;
  return &dir.entries;
}

unsigned long listingMark() { return g_listingsTaken; }

const std::vector<host::DirEntry>* entriesListedSince(const std::string& path, unsigned long mark) {
  for (const Directory& dir : g_directories)
    if (dir.path == path && dir.listed) return dir.taken > mark ? &dir.entries : nullptr;
  return nullptr;
}

host::Fd takeDirectory(const std::string& path) {
  Directory* dir = find(path);
  if (dir == nullptr) return {};
  return std::move(dir->fd);
}

std::optional<std::string> listedCurrentDirectory() {
  if (!g_currentDirKnown) {
    g_currentDir = host::currentDirectory();
    // A directory that cannot be found is asked for again next time.
    g_currentDirKnown = g_currentDir.has_value();
  }
  return g_currentDir;
}

void forgetListings() {
  g_directories.clear();
  g_currentDir.reset();
  g_currentDirKnown = false;
}

}  // namespace quorvex
