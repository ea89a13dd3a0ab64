// numtext: a probe of the number conversions and the day number. Reads one
// request a line from standard input and answers each with one line:
//   parse HEX      numberFromText of the bytes HEX -> 16 hex digits of the
//                  double's bits, or "error N"
//   text32 HEX8    numberToText of the float with those bits, width 32 -> hex
//   text64 HEX16   numberToText of the double with those bits, width 64 -> hex
//   day DATE       dayOfYear of the text DATE -> decimal
//   today          the system date text
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "host/clock.h"
#include "inputs/day_of_year.h"
#include "base/run_error.h"
#include "numbers/number_text.h"

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> bytesFromHex(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
  }
  return bytes;
}

std::optional<uint64_t> bitsFromHex(const std::string& hex, size_t digits) {
  if (hex.size() != digits) return std::nullopt;
  uint64_t bits = 0;
  for (char c : hex) {
    const int v = hexValue(c);
    if (v < 0) return std::nullopt;
    bits = bits << 4 | static_cast<uint64_t>(v);
  }
  return bits;
}

std::string hexFromBytes(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  return hex;
}

std::string answer(const std::string& line) {
  const size_t blank = line.find(' ');
  const std::string verb = line.substr(0, blank);
  const std::string arg = blank == std::string::npos ? "" : line.substr(blank + 1);
  try {
    if (verb == "parse") {
      const auto text = bytesFromHex(arg);
      if (!text) return "bad request";
      const double value = quorvex::numberFromText(*text);
      uint64_t bits;
      std::memcpy(&bits, &value, 8);
      char out[17];
      std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(bits));
      return out;
    }
    if (verb == "text32") {
      const auto bits = bitsFromHex(arg, 8);
      if (!bits) return "bad request";
      const uint32_t narrow = static_cast<uint32_t>(*bits);
      float value;
      std::memcpy(&value, &narrow, 4);
      return hexFromBytes(quorvex::numberToText(value, 32));
    }
    if (verb == "text64") {
      const auto bits = bitsFromHex(arg, 16);
      if (!bits) return "bad request";
      double value;
      std::memcpy(&value, &*bits, 8);
      return hexFromBytes(quorvex::numberToText(value, 64));
    }
    if (verb == "day") {
      char out[32];
      std::snprintf(out, sizeof out, "%.9g", static_cast<double>(quorvex::dayOfYear(arg)));
      return out;
    }
    if (verb == "today" && arg.empty()) return quorvex::host::systemDateText().value_or("error");
  } catch (const quorvex::RunError& error) {
    return "error " + std::to_string(error.number());
  }
  return "bad request";
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cout << answer(line) << std::endl;
  }
}
