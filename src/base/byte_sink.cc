/*
 * Handles appends the inline path turns away, emptying held bytes before any direct write so order
 * is kept.
 */
#include "base/byte_sink.h"

namespace quorvex {

void OutputBuffer::appendLarge(std::string_view bytes) {
  if (bytes.size() > chunk_ - used_) flush();
  if (bytes.size() >= chunk_) {
    sink_.put(bytes);
    return;
  }
  std::memcpy(bytes_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

}  // namespace quorvex
