#include "files/directory_listing.h"

#include <errno.h>

#include <utility>

namespace quorvex {

Directory* DirectoryListings::find(std::string_view path) {
  for (Directory& dir : directories_)
    if (dir.path == path && dir.fd.isOpen()) return &dir;
  return nullptr;
}

namespace {

// A directory opened again is another descriptor, maybe of another
// directory: nothing of the one before holds. Kept out of line: a routine
// run opens each directory once.
[[gnu::cold]] void forgetBefore(Directory& dir) { dir = Directory{}; }

}  // namespace

Directory* DirectoryListings::keep(const std::string& path, host::Fd fd, bool readable) {
  Directory* slot = nullptr;
  for (Directory& dir : directories_)
    if (dir.path == path) slot = &dir;
  if (slot != nullptr) [[unlikely]]
    forgetBefore(*slot);
  Directory& dir = slot != nullptr ? *slot : directories_.emplace_back();
  dir.path = path;
  dir.fd = std::move(fd);
  dir.readable = readable;
  return &dir;
}

const std::vector<host::DirEntry>* DirectoryListings::entriesOf(Directory& dir, int& err) {
  err = 0;
  if (dir.listed) return &dir.entries;
  if (!dir.readable) {
    err = EACCES;
    return nullptr;
  }
  if (dir.taken != 0) err = host::rewind(dir.fd);
  if (err == 0) err = host::readEntries(dir.fd, dir.entries, block_);
  if (err != 0) {
    // A listing that failed is no listing, and the descriptor's place in it
    // is lost: the directory is opened afresh next time.
    dir.entries.clear();
    dir.fd.reset();
    return nullptr;
  }
  dir.listed = true;
  dir.taken = ++taken_;
  return &dir.entries;
}

const std::vector<host::DirEntry>* DirectoryListings::listedSince(const std::string& path,
                                                                  unsigned long mark) const {
  for (const Directory& dir : directories_)
    if (dir.path == path && dir.listed) return dir.taken > mark ? &dir.entries : nullptr;
  return nullptr;
}

host::Fd DirectoryListings::copyOf(const std::string& path) {
  Directory* dir = find(path);
  host::Fd copy;
  if (dir == nullptr || host::duplicate(dir->fd.get(), copy) != 0) return {};
  return copy;
}

const host::FileInfo* identityOf(Directory& dir, int& err) {
  err = 0;
  if (!dir.identity) {
    host::FileInfo info;
    if ((err = host::statFd(dir.fd.get(), info)) != 0) return nullptr;
    dir.identity = info;
  }
  return &*dir.identity;
}

void DirectoryListings::makeCurrent(Directory& dir) {
  for (Directory& other : directories_) {
    if (&other == &dir || !other.current) continue;
    other.current = false;
    other.fd.reset();
  }
  dir.current = true;
}

Directory* DirectoryListings::heldCurrent() {
  for (Directory& dir : directories_)
    if (dir.current && dir.fd.isOpen()) return &dir;
  return nullptr;
}

std::optional<std::string_view> DirectoryListings::currentDirectory() {
  if (!currentDirKnown_) {
    currentDir_ = host::currentDirectory();
    // A directory that cannot be found is asked for again next time.
    currentDirKnown_ = currentDir_.has_value();
  }
  if (!currentDir_) return std::nullopt;
  return std::string_view(*currentDir_);
}

const DosStart* DirectoryListings::currentStart() {
  if (!currentStart_) {
    const std::optional<std::string_view> dir = currentDirectory();
    if (!dir) return nullptr;
    currentStart_.emplace(dosStartOf(*dir));
  }
  return &*currentStart_;
}

void DirectoryListings::forget() {
  std::deque<Directory> kept;
  if (Directory* current = heldCurrent()) {
    current->listed = false;
    kept.push_back(std::move(*current));
  }
  directories_ = std::move(kept);
  currentDir_.reset();
  currentDirKnown_ = false;
  currentStart_.reset();
}

}  // namespace quorvex
