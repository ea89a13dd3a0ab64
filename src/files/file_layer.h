// File layer: everything the file operations keep from one call to the next
// during a run, in one object. The run creates it (runUtility) and puts it
// in force for as long as it lives with a FileLayerScope; the operations of
// files/ reach it through fileLayer(), the one place that knows where it
// is. A probe or a test that calls the operations makes one the same way.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "files/channel_table.h"
#include "files/directory_listing.h"
#include "files/mount_view.h"
#include "files/pause_points.h"
#include "files/walk_rules.h"
#include "host/fd.h"
#include "host/files.h"
#include "host/ownership.h"
#include "host/read_block.h"

namespace quorvex {

class FileLayer {
 public:
  // `block`: what directories and the mount table are read into, made by
  // the caller for as long as the layer lives.
  explicit FileLayer(host::ReadBlock& block);
  FileLayer(const FileLayer&) = delete;
  FileLayer& operator=(const FileLayer&) = delete;

  // A job's command has run: it may have changed any directory, and the
  // current one's path.
  void commandRan() { listings.forget(); }

  const uid_t runner;  // the user the run runs as
  host::ReadBlock& block;  // handed to the listings and the mount view
  ChannelTable channels;
  std::vector<std::string> runJobFiles;  // the names on the command line
  DirectoryListings listings;
  MountView mounts;
  host::AccountDatabase accounts;
  LinkProtection links;
  host::TempNames tempNames;
  void (*pause)(PausePoint) = nullptr;  // set by the tests' probes alone

  // What the walks, the trust check and the record are handed.
  WalkRules rules() { return {runner, mounts, links, accounts}; }
};

// The file layer in force. Only while a FileLayerScope lives.
FileLayer& fileLayer();

// Puts a file layer in force for its own lifetime.
class FileLayerScope {
 public:
  explicit FileLayerScope(FileLayer& layer);
  ~FileLayerScope();
  FileLayerScope(const FileLayerScope&) = delete;
  FileLayerScope& operator=(const FileLayerScope&) = delete;

 private:
  FileLayer* outer_;
};

}  // namespace quorvex
