/*
 * Gathers a record's bytes through repeated passes and completes them in one last finish: straight
 * to a device, from memory over the old file, or by renaming a temporary file. Host failures
 * travel back as errno values. A refused rename may still end in a rewrite in place.
 */
#include "files/record_writer.h"

#include <errno.h>

#include <new>

#include "base/run_error.h"
#include "files/record_target.h"

namespace quorvex {

namespace {

int append(std::string& content, std::string_view bytes) {
  try {
    content.append(bytes);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  return 0;
}

}  // namespace

DeviceWriter::DeviceWriter(host::Fd fd) : fd_(std::move(fd)) { raw_.enter(fd_.get()); }

int DeviceWriter::pass(std::string_view bytes) { return host::writeChecked(fd_.get(), bytes); }

int InPlaceWriter::keep(std::string_view bytes) { return append(content_, bytes); }

int InPlaceWriter::finish(std::string_view bytes) {
  int err = keep(bytes);
  // The target is first touched here, so running out of memory leaves its old content whole.
  return err != 0 ? err : rewriteInPlace(target_.get(), content_);
}

int ReplaceWriter::pass(std::string_view bytes) {
  int err = append(content_, bytes);
  if (err == 0) err = replacement_->write(bytes);
  return err;
}

int ReplaceWriter::finish(std::string_view bytes) {
  int err = pass(bytes);
  if (err == 0) err = replacement_->commit();
  // Success and other failures end here: ENOSPC from a write never leads to the rewrite.
  if (!replacement_->renameWasRefused()) return err;
  // Where nothing stood, only what was put at the name meanwhile refuses it.
  if (!fallBack_)
    raise(ErrorCode::PermissionDenied, Cause::ReplaceRefused,
          err == EEXIST ? "something was put at the name while the record was made, and is left as it is" : "");
  // A job file that is writable itself is rewritten in place instead.
  if (!target_.isOpen()) target_ = openForRewrite(replacement_->directory(), replacement_->target(), existing_);
  // commit() has already removed the temporary file, so the bytes come from content_, filled by
  // pass().
  return rewriteInPlace(target_.get(), content_);
}

}  // namespace quorvex
