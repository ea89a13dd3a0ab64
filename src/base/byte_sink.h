// ByteSink: where a console's bytes finally go (standard output, or a
// string in tests), and OutputBuffer, which collects them into large writes.
#pragma once

#include <cstring>
#include <memory>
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
  explicit OutputBuffer(ByteSink& sink, std::size_t chunk = kDefaultChunk)
      : chunk_(chunk), sink_(sink), bytes_(static_cast<char*>(::operator new(chunk))) {}
  ~OutputBuffer() { flush(); }
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  void append(std::string_view bytes) {
    if (bytes.size() > chunk_ - used_ || bytes.size() >= chunk_) {
      appendLarge(bytes);
      return;
    }
    std::memcpy(bytes_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  void append(char byte) {
    if (used_ == chunk_) flush();
    bytes_.get()[used_++] = byte;
  }
  void flush() {
    if (used_ == 0) return;
    sink_.put(std::string_view(bytes_.get(), used_));
    used_ = 0;
  }

 private:
  // What does not fit behind the bytes held: they go first, and bytes of
  // a chunk or more go straight to the sink.
  void appendLarge(std::string_view bytes);

  struct Release {
    void operator()(char* bytes) const { ::operator delete(bytes); }
  };

  const std::size_t chunk_;
  ByteSink& sink_;
  std::unique_ptr<char, Release> bytes_;
  std::size_t used_ = 0;
};

}  // namespace quorvex
