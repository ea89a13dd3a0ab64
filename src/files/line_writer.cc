/*
 * Gathers bytes in a fixed buffer and passes a full one on only when another byte arrives, so for
 * a disk file the last bytes, up to 512, wait for close() to finish with them.
 */
#include "files/line_writer.h"

namespace quorvex {

namespace {
constexpr unsigned char kCtrlZ = 26;
}

int LineWriter::pass() {
  const std::string_view bytes(buffer_, fill_);
  fill_ = 0;
  const int err = writer_->pass(bytes);
  if (err != 0) failed_ = true;
  return err;
}

int LineWriter::put(unsigned char c) {
  if (fill_ == kBufferSize) {
    if (int err = pass()) return err;
  }
  buffer_[fill_++] = static_cast<char>(c);
  return 0;
}

int LineWriter::writeLine(std::string_view text, LineEnds ends) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (isDevice() && byte == kCtrlZ) continue;
    if (int err = put(byte)) return err;
  }
  if (ends != LineEnds::Lf) {
    if (int err = put('\r')) return err;
  }
  if (int err = put('\n')) return err;
  return isDevice() ? pass() : 0;
}

int LineWriter::close() {
  // Taken out of the member, so the record writer goes on every return and a second close does
  // nothing.
  std::unique_ptr<RecordWriter> writer = std::move(writer_);
  if (failed_ || !writer) return 0;
  const int err = writer->finish(std::string_view(buffer_, fill_));
  fill_ = 0;
  return err;
}

}  // namespace quorvex
