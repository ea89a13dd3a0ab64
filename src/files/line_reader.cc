#include "files/line_reader.h"

#include <new>

#include "files/file_errors.h"

namespace quorvex {

namespace {
constexpr unsigned char kCtrlZ = 26;
}

LineReader::LineReader(host::Fd fd, const host::FileInfo& info) { reopen(std::move(fd), info); }

void LineReader::reopen(host::Fd fd, const host::FileInfo& info) {
  fd_ = std::move(fd);
  info_ = info;
  device_ = !info.isRegular();
  atEnd_ = false;
  started_ = false;
  lines_ = {};
  fill_ = 0;
  position_ = 0;
  if (device_) raw_.enter(fd_.get());
}

int LineReader::close() {
  raw_.leave();
  // The memory of a large file goes with it, also from a reader kept for
  // the next one.
  large_.reset();
  data_ = buffer_;
  capacity_ = kBufferSize;
  atEnd_ = true;
  return fd_.close();
}

bool LineReader::readMore() {
  std::size_t got = 0;
  int err = host::readSome(fd_.get(), data_ + fill_, device_ ? 1 : capacity_ - fill_, got);
  if (err != 0) raiseFileError(device_ ? FileOp::DeviceIo : FileOp::DiskIo, err);
  fill_ += got;
  return got > 0;
}

void LineReader::dropByteOrderMark() {
  // Read only as far as the bytes match, so a device is not waited on for
  // bytes that a line does not need.
  static constexpr unsigned char kMark[] = {0xEF, 0xBB, 0xBF};
  for (std::size_t i = 0; i < sizeof kMark; ++i) {
    if (fill_ == i && !readMore()) return;
    if (data_[i] != kMark[i]) return;
  }
  position_ = sizeof kMark;
}

std::string_view LineReader::held() {
  if (atEnd_ || !started_) return {};
  return std::string_view(reinterpret_cast<const char*>(data_ + position_), fill_ - position_);
}

int LineReader::peekByte() {
  if (atEnd_) return -1;
  if (!started_) {
    started_ = true;
    dropByteOrderMark();
  }
  if (position_ == fill_) {
    // A disk file that filled the small buffer is a large one: the rest of
    // it in fewer, larger reads. No memory is taken for it where none is left.
    if (!device_ && fill_ == capacity_ && large_ == nullptr) {
      large_.reset(new (std::nothrow) unsigned char[kLargeBufferSize]);
      if (large_ != nullptr) {
        data_ = large_.get();
        capacity_ = kLargeBufferSize;
      }
    }
    position_ = 0;
    fill_ = 0;
    if (!readMore()) {
      atEnd_ = true;
      return -1;
    }
  }
  unsigned char c = data_[position_];
  if (c == kCtrlZ && !device_) {
    atEnd_ = true;
    return -1;
  }
  return c;
}

}  // namespace quorvex
