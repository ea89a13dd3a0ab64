#include "text/directory_listing.h"

#include <utility>

#include "host/files.h"

namespace quorvex {

namespace {

struct Listing {
  std::string dir;
  std::vector<std::string> entries;
  unsigned long taken = 0;  // the mark it was taken at
};

// A job file's name has few components, so a short list serves.
std::vector<Listing> g_listings;
unsigned long g_listingsTaken = 0;
// The descriptor the latest listing was read from, and that listing's
// directory.
host::Fd g_latestFd;
std::string g_latestDir;
std::optional<std::string> g_currentDir;
bool g_currentDirKnown = false;

}  // namespace

const std::vector<std::string>* listedEntries(const std::string& dir, int& err) {
  err = 0;
  for (const Listing& listing : g_listings)
    if (listing.dir == dir) return &listing.entries;
  Listing listing{dir, {}, ++g_listingsTaken};
  host::Fd fd;
  err = host::listDirectory(dir, fd, listing.entries);
  if (err != 0) return nullptr;
  g_latestFd = std::move(fd);
  g_latestDir = dir;
  g_listings.push_back(std::move(listing));
  return &g_listings.back().entries;
}

unsigned long listingMark() { return g_listingsTaken; }

const std::vector<std::string>* entriesListedSince(const std::string& dir, unsigned long mark) {
  for (const Listing& listing : g_listings)
    if (listing.dir == dir) return listing.taken > mark ? &listing.entries : nullptr;
  return nullptr;
}

host::Fd takeListedDirectory(const std::string& dir) {
  if (!g_latestFd.isOpen() || g_latestDir != dir) return {};
  return std::move(g_latestFd);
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
  g_listings.clear();
  g_latestFd.reset();
  g_latestDir.clear();
  g_currentDir.reset();
  g_currentDirKnown = false;
}

}  // namespace quorvex
