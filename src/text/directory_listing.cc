#include "text/directory_listing.h"

#include <utility>

#include "host/files.h"

namespace quorvex {

namespace {

struct Listing {
  std::string dir;
  std::vector<std::string> entries;
};

// A job file's name has few components, so a short list serves.
std::vector<Listing> g_listings;
std::optional<std::string> g_currentDir;
bool g_currentDirKnown = false;

}  // namespace

const std::vector<std::string>* listedEntries(const std::string& dir, int& err) {
  err = 0;
  for (const Listing& listing : g_listings)
    if (listing.dir == dir) return &listing.entries;
  Listing listing{dir, {}};
  err = host::directoryEntries(dir, listing.entries);
  if (err != 0) return nullptr;
  g_listings.push_back(std::move(listing));
  return &g_listings.back().entries;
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
  g_currentDir.reset();
  g_currentDirKnown = false;
}

}  // namespace quorvex
