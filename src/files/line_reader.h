// LineReader: a job file open for reading lines. It takes the file's bytes
// 512 at a time, and 32 KB at a time once a disk file has filled the first
// 512 (a character device one at a time, raw when it is a terminal) and hands them to the line rules; a Ctrl-Z ends a disk file. A
// UTF-8 byte-order mark at the very start of the file (as some editors save
// it) is dropped, so the file reads as if it had none.
#pragma once

#include <memory>
#include <string>

#include "host/fd.h"
#include "host/files.h"
#include "host/terminal.h"
#include "files/line_rules.h"

namespace quorvex {

class LineReader final : public ByteSource {
 public:
  // `info` is the open file's; anything but a regular file is a device.
  LineReader(host::Fd fd, const host::FileInfo& info);

  // A closed reader made the reader of another open file, as a new one would
  // be: the next job file's reader without memory taken for it. The
  // constructor starts every reader this way.
  void reopen(host::Fd fd, const host::FileInfo& info);

  // The next line, by the line rules; a read that fails raises the code the
  // file error table gives it.
  std::string readLine() { return scanLine(*this, lines_); }
  // How the file's lines end, as far as the lines read have settled it.
  LineEnds lineEnds() const { return lines_.ends; }

  const host::FileInfo& info() const { return info_; }
  bool isDevice() const { return device_; }

  // Closes the file (a terminal gets its own modes back first): 0 or the
  // errno of the close, after which the file is closed all the same. Its
  // bytes are no longer held.
  int close();
  int descriptor() const { return fd_.get(); }

  int peekByte() override;
  void takeByte() override { ++position_; }
  // What the buffer holds past the byte-order mark; a Ctrl-Z among it still
  // ends a disk file when it comes to peekByte.
  std::string_view held() override;
  void takeBytes(std::size_t count) override { position_ += count; }

 private:
  static constexpr std::size_t kBufferSize = 512;
  static constexpr std::size_t kLargeBufferSize = 32768;

  // Reads more bytes behind those in the buffer; false at the end.
  bool readMore();
  void dropByteOrderMark();

  host::Fd fd_;
  host::RawMode raw_;
  host::FileInfo info_;
  bool device_ = false;
  bool atEnd_ = false;
  bool started_ = false;
  LineState lines_;
  unsigned char buffer_[kBufferSize];
  // The buffer the bytes are read into: buffer_, or a large one for a file
  // larger than it.
  unsigned char* data_ = buffer_;
  std::size_t capacity_ = kBufferSize;
  std::unique_ptr<unsigned char[]> large_;
  std::size_t fill_ = 0;
  std::size_t position_ = 0;
};

}  // namespace quorvex
