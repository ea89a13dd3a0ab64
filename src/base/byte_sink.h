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
// the terminal can still be handed back when memory has run out.
class OutputBuffer {
 public:
  explicit OutputBuffer(ByteSink& sink) : sink_(sink) { pending_.reserve(kChunk); }
  ~OutputBuffer() { flush(); }
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  void append(std::string_view bytes) {
    if (bytes.size() > kChunk - pending_.size()) flush();
    if (bytes.size() >= kChunk) {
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
  static constexpr std::size_t kChunk = 64 * 1024;
  ByteSink& sink_;
  std::string pending_;
};

}  // namespace quorvex
