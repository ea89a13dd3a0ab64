// Record writers: the ways the lines written on a channel reach the job
// file. A line writer hands them its buffer each time it is full and once
// more at the close. A failure of the host comes back as its errno (0 for
// none); what is no failure of the host is raised where it is found: a
// replace whose rename is refused where no rewrite in place may stand in
// for it (70), and the open of a rewrite in place (openForRewrite).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/fd.h"
#include "host/files.h"
#include "host/terminal.h"
#include "files/replacement.h"

namespace quorvex {

class RecordWriter {
 public:
  virtual ~RecordWriter() = default;
  // Bytes of a full buffer.
  virtual int pass(std::string_view bytes) = 0;
  // The last bytes, then the new content in place.
  virtual int finish(std::string_view bytes) = 0;
  virtual bool isDevice() const { return false; }
};

// A character device: each pass goes straight to it.
class DeviceWriter final : public RecordWriter {
 public:
  explicit DeviceWriter(host::Fd fd);
  int pass(std::string_view bytes) override;
  int finish(std::string_view bytes) override { return pass(bytes); }
  bool isDevice() const override { return true; }

 private:
  host::Fd fd_;
  host::RawMode raw_;
};

// A disk file that cannot be replaced by a rename (it has several names):
// the content is kept in memory and written over the file at the close.
class InPlaceWriter final : public RecordWriter {
 public:
  explicit InPlaceWriter(host::Fd target) : target_(std::move(target)) {}
  int pass(std::string_view bytes) override { return keep(bytes); }
  int finish(std::string_view bytes) override;

 private:
  int keep(std::string_view bytes);
  host::Fd target_;
  std::string content_;
};

// A disk file replaced by a rename (Replacement). `target` is the file that
// stands at the name, locked until the rename, or none for a new file or
// for the file that was read (which the hold keeps). With `fallBack`, the
// content is kept in memory too, for a rewrite in place of the existing
// file `existing` should the directory refuse the rename (`target`, or the
// entry opened for writing then, if it is still that file); without, a
// refused rename raises 70.
class ReplaceWriter final : public RecordWriter {
 public:
  ReplaceWriter(std::unique_ptr<Replacement> replacement, host::Fd target, bool fallBack,
                const host::FileInfo& existing)
      : replacement_(std::move(replacement)), target_(std::move(target)), fallBack_(fallBack), existing_(existing) {}
  int pass(std::string_view bytes) override;
  int finish(std::string_view bytes) override;

 private:
  std::unique_ptr<Replacement> replacement_;
  host::Fd target_;
  bool fallBack_;
  host::FileInfo existing_;
  std::string content_;
};

}  // namespace quorvex
