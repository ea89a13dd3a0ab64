// ByteSink: where a console's bytes finally go (standard output, or a
// string in tests), and OutputBuffer, which collects them into large writes.
#pragma once

#include <string>
#include <string_view>

namespace quorvex {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes the bytes; a failure is ignored and the bytes are lost.
  virtual void put(std::string_view bytes) = 0;
};

class StringSink : public ByteSink {
 public:
  void put(std::string_view data) override { bytes.append(data); }
  std::string bytes;
};

// Its memory is taken once, at construction: appending never allocates, so
// the terminal can still be handed back when memory has run out. Bytes that
// do not fit in `chunk` go out in more than one write.
class OutputBuffer {
 public:
  static constexpr std::size_t kDefaultChunk = 64 * 1024;
  explicit OutputBuffer(ByteSink& sink, std::size_t chunk = kDefaultChunk) : chunk_(chunk), sink_(sink) {
    pending_.reserve(chunk_);
  }
  ~OutputBuffer() { flush(); }
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  void append(std::string_view bytes) {
    if (bytes.size() > chunk_ - pending_.size()) flush();
    if (bytes.size() >= chunk_) {
      sink_.put(bytes);
      return;
    }
    pending_.append(bytes);
  }
  void append(char byte) { append(std::string_view(&byte, 1)); }
  void flush() {
    if (pending_.empty()) return;
    sink_.put(pending_);
    pending_.clear();
  }

 private:
  const std::size_t chunk_;
  ByteSink& sink_;
  std::string pending_;
};

}  // namespace quorvex
