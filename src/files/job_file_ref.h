// Job file reference: one job file, from the lookup of its name to its
// record. The lookup fills it in (file_name.h); the read, the trust check,
// the error handler's judgement of a failure and the record all take it,
// and none of them looks at the name's text again. The job steps own it for
// as long as the job lasts; a new job starts with it reset.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files/directory_listing.h"
#include "files/file_name_rules.h"
#include "host/fd.h"
#include "host/files.h"

namespace quorvex {

struct JobFileRef {
  std::string full;  // the name's DOS form, e.g. "C:\JOBS\WEEKLYCL.EAN", made once
  NamePart last;     // its last part, matched again where the record goes
  // The host path the lookup took, every component as its entry is spelt;
  // empty while the name was refused or its lookup failed before it found
  // the entry's directory.
  std::string path;

  // What the lookup found of the last part in the directory it reached:
  // that directory as the listings hold it (until they are forgotten, when
  // a command has run), the entry's name there (as written when none
  // matches), whether it is there, its type as the listing gives it
  // (DT_UNKNOWN when it cannot tell), and, when several entries match, their
  // names (then `path` names none of them). `unreached`: the errno of the way
  // there when the directory was not reached (ENOENT for a directory of the
  // path that does not exist, ENOTDIR, EACCES ...).
  Directory* listed = nullptr;
  std::string entry;
  bool exists = false;
  unsigned char type = 0;
  std::vector<std::string> ambiguous;
  int unreached = 0;

  // What stood at the entry when the job file was opened for reading or
  // checking: the file that was read ("seen"), once it is known.
  std::optional<host::FileInfo> seen;

  // Held from the read of a job that may be due until its steps are over
  // (release): a descriptor of the file that was read, which keeps its lock
  // (none for a device or a FIFO), and the directory of its entry, which the
  // record works in, with what it is and its path.
  host::Fd hold;
  host::Fd dir;
  host::FileInfo dirInfo;
  std::string dirPath;

  bool held() const { return hold.isOpen(); }
  // The file that was read and is held, if any.
  const host::FileInfo* heldFile() const { return held() && seen ? &*seen : nullptr; }
  void release() {
    hold.reset();
    dir.reset();
  }
  // Back to what a new reference is, every field, in place: the strings keep
  // their memory for the next job's name.
  void reset();
};

// The directory of the reference's entry, as the lookup reached it, held by
// the reference on a descriptor of its own (the listings let theirs go once
// a command ran). Raises 52 when the lookup reached no directory, and the
// code of a descriptor that cannot be had.
void holdDirectory(JobFileRef& ref);

}  // namespace quorvex
