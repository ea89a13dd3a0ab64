// File layer: everything the file operations keep from one call to the next
// during a run, in one object. The run creates it (runUtility) and puts it
// in force for as long as it lives with a FileLayerScope; the operations of
// files/ reach it through fileLayer(), the one place that knows where it
// is. A probe or a test that calls the operations makes one the same way.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "files/channel_table.h"
#include "files/directory_listing.h"
#include "files/mount_view.h"
#include "files/pause_points.h"
#include "host/fd.h"
#include "host/files.h"
#include "host/ownership.h"

namespace quorvex {

// The job file read and locked by the job under way, and the full name it
// was read under.
struct HeldFile {
  host::Fd fd;
  host::FileInfo info;
  std::string full;
};

// The job file last looked up for reading or checking: its path as given,
// and what stood at its end, once that was known.
struct SeenJobFile {
  std::string path;
  std::optional<host::FileInfo> info;
};

class FileLayer {
 public:
  FileLayer();
  FileLayer(const FileLayer&) = delete;
  FileLayer& operator=(const FileLayer&) = delete;

  // A job's command has run: it may have changed any directory, and the
  // current one's path.
  void commandRan() { listings.forget(); }

  const uid_t runner;  // the user the run runs as
  ChannelTable channels;
  HeldFile held;
  std::vector<std::string> runJobFiles;  // the names on the command line
  DirectoryListings listings;
  SeenJobFile seen;
  MountView mounts;
  host::AccountDatabase accounts;
  int protectedSymlinks = -1;  // fs.protected_symlinks, -1 until read
  host::TempNames tempNames;
  void (*pause)(PausePoint) = nullptr;  // set by the tests' probes alone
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
