/*
 * Returns a job file reference to its empty state, and gives it a descriptor, identity and path of
 * its entry's directory that stay usable once the listings are forgotten.
 */
#include "files/job_file_ref.h"

#include "base/run_error.h"
#include "files/file_errors.h"

namespace quorvex {

void JobFileRef::reset() {
  full.clear();
  last.written.clear();
  last.fitted.clear();
  path.clear();
  listed = nullptr;
  entry.clear();
  exists = false;
  type = 0;
  ambiguous.clear();
  unreached = 0;
  seen.reset();
  release();
  dirInfo = {};
  dirPath.clear();
}

void holdDirectory(JobFileRef& ref) {
  if (ref.listed == nullptr) raise(ErrorCode::BadFileNameOrNumber);
  int err = 0;
  // Asked for first, so that a failure here raises before the reference is changed.
  const host::FileInfo* identity = identityOf(*ref.listed, err);
  if (identity == nullptr) raiseFileError(FileOp::OpenReading, err);
  if ((err = host::duplicate(ref.listed->fd.get(), ref.dir)) != 0) raiseFileError(FileOp::OpenReading, err);
  ref.dirInfo = *identity;
  ref.dirPath = ref.listed->path;
}

}  // namespace quorvex
