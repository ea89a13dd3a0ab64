// LineWriter: a job file open for writing lines. Lines are collected in a
// 512-byte buffer, which is handed to the record writer each time it is full
// and once more at the close (a character device gets each line as it ends).
#pragma once

#include <memory>
#include <string_view>

#include "host/files.h"
#include "files/file_errors.h"
#include "files/line_rules.h"
#include "files/record_writer.h"

namespace quorvex {

class LineWriter {
 public:
  LineWriter(std::unique_ptr<RecordWriter> writer, const host::FileInfo& info)
      : writer_(std::move(writer)), info_(info), device_(writer_->isDevice()) {}

  // Queues the text and CR LF, or LF alone for LineEnds::Lf (a device drops
  // Ctrl-Z bytes): 0, or the errno of a pass that failed. A failure leaves
  // the old job file as it was and marks the writer failed, so that no close
  // can put half a file in place.
  int writeLine(std::string_view text, LineEnds ends);

  // The last bytes and the new content in place, unless a write failed: 0
  // or the errno of the failure. The file is closed afterwards either way.
  int close();

  // The operation whose row of the error table a failure takes.
  FileOp op() const { return device_ ? FileOp::DeviceIo : FileOp::DiskIo; }
  const host::FileInfo& info() const { return info_; }
  bool isDevice() const { return device_; }

 private:
  static constexpr std::size_t kBufferSize = 512;

  int put(unsigned char c);
  int pass();

  std::unique_ptr<RecordWriter> writer_;
  host::FileInfo info_;
  bool device_;
  bool failed_ = false;
  char buffer_[kBufferSize];
  std::size_t fill_ = 0;
};

}  // namespace quorvex
