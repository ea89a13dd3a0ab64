/*
 * Hands out a job file's bytes through a buffer that is refilled when spent. The first end met is
 * remembered, so later peeks return -1 without another read.
 */
#include "text/line_reader.h"

#include "text/file_errors.h"

namespace quorvex {

namespace {
constexpr unsigned char kCtrlZ = 26;
}

LineReader::LineReader(host::Fd fd, const host::FileInfo& info, std::string full)
    : fd_(std::move(fd)), info_(info), full_(std::move(full)), device_(!info.isRegular()) {
  if (device_) raw_.enter(fd_.get());
}

int LineReader::close() {
  raw_.leave();
  return fd_.close();
}

int LineReader::peekByte() {
  if (atEnd_) return -1;
  if (position_ == fill_) {
    std::size_t got = 0;
    // A device is asked for one byte at a time, so nothing past the byte needed is taken from it.
    int err = host::readSome(fd_.get(), buffer_, device_ ? 1 : kBufferSize, got);
    if (err != 0) raiseFileError(device_ ? FileOp::DeviceIo : FileOp::DiskIo, err);
    position_ = 0;
    fill_ = got;
    if (got == 0) {
      atEnd_ = true;
      return -1;
    }
  }
  unsigned char c = buffer_[position_];
  if (c == kCtrlZ && !device_) {
    atEnd_ = true;
    return -1;
  }
  return c;
}

}  // namespace quorvex
