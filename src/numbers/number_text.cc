#include "numbers/number_text.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/run_error.h"
#include "base/ascii.h"
#include "numbers/power_of_ten.h"

namespace quorvex {

namespace {

using power_of_ten::kDigitThreshold;
using power_of_ten::kOneTenth;
using power_of_ten::kOverflowBound;

__extension__ typedef unsigned __int128 Uint128;

constexpr int kEnd = -1;        // no character: the window or the text ended
constexpr size_t kWindow = 255; // characters looked at by either reader

constexpr uint64_t kPow10[] = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
};

// A byte of the text as its capital, for comparing with character literals.
constexpr int upper(unsigned char c) { return static_cast<unsigned char>(asciiUpper(static_cast<char>(c))); }

// The end of what a reader looks at: at most kWindow characters from `at`.
const unsigned char* windowEnd(const unsigned char* at, const unsigned char* end) {
  return static_cast<size_t>(end - at) > kWindow ? at + kWindow : end;
}

// Reads the characters of a decimal number: blanks, tabs, line feeds and
// carriage returns are passed over, letters count as capitals. `current` is
// the character reached, kEnd past the end.
class DecimalReader {
 public:
  DecimalReader(const unsigned char* at, const unsigned char* end) : at_(at), end_(end) { settle(); }

  int current() const { return current_; }
  void advance() {
    ++at_;
    settle();
  }

 private:
  void settle() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
    current_ = at_ < end_ ? upper(*at_) : kEnd;
  }

  const unsigned char* at_;
  const unsigned char* end_;
  int current_;
};

// A decimal number's parts as the reading steps fill them in.
struct DecimalParts {
  bool negative = false;
  uint64_t digits = 0;      // the first 18 significant digits
  int taken = 0;            // how many significant digits `digits` holds
  int beforePoint = 0;      // significant digits before the point, dropped ones included
  int zerosAfterPoint = 0;  // zeros between the point and the first significant digit
  bool anyDigit = false;
  bool point = false;
  bool exponentLetter = false;
  int exponent = 0;  // the value of the exponent part
  int mark = kEnd;   // the character at which reading stopped
};

// Passes over the sign `c` stands at; true for a minus. Kept out of line: the
// numbers of a routine job file carry no sign.
[[gnu::cold]] bool passSign(DecimalReader& reader, int c) {
  reader.advance();
  return c == '-';
}

// Takes an optional plus or minus; true for a minus.
bool takeSign(DecimalReader& reader) {
  const int c = reader.current();
  if (c != '+' && c != '-') return false;
  return passSign(reader, c);
}

// The digits with at most one point among them; a second point or any
// other character ends them.
void readSignificand(DecimalReader& reader, DecimalParts& parts) {
  for (int c = reader.current();; reader.advance(), c = reader.current()) {
    if (c >= '0' && c <= '9') {
      parts.anyDigit = true;
      if (parts.digits != 0 || c != '0') {
        if (parts.taken < 18) {
          parts.digits = parts.digits * 10 + static_cast<unsigned>(c - '0');
          ++parts.taken;
        }
        if (!parts.point) ++parts.beforePoint;
      } else if (parts.point) {
        ++parts.zerosAfterPoint;
      }
    } else if (c == '.' && !parts.point) {
      parts.point = true;
    } else {
      return;
    }
  }
}

// After the E or D, an optional sign and digits; the value stops at 32767.
// Kept out of line, as are type marks and the & forms: the numbers of a
// routine job file are plain.
[[gnu::cold]] void readExponentPart(DecimalReader& reader, DecimalParts& parts) {
  parts.exponentLetter = true;
  reader.advance();
  const bool negative = takeSign(reader);
  int x = 0;
  for (int c = reader.current(); c >= '0' && c <= '9'; reader.advance(), c = reader.current()) {
    const int digit = c - '0';
    x = (x > 3276 || x * 10 + digit >= 32768) ? 32767 : x * 10 + digit;
  }
  parts.exponent = negative ? -x : x;
}

// E or D, an optional sign and digits.
void readExponent(DecimalReader& reader, DecimalParts& parts) {
  if (reader.current() == 'E' || reader.current() == 'D') readExponentPart(reader, parts);
}

// A type mark, % or &, accepts only a plain integer of its range.
[[gnu::cold]] void checkMarkedRange(const DecimalParts& parts, Cause cause) {
  const bool plain = parts.anyDigit && !parts.point && !parts.exponentLetter;
  bool fits = false;
  if (plain && parts.beforePoint <= 10) {
    // At most ten digits and no point: every digit is in `digits`.
    const int64_t magnitude = static_cast<int64_t>(parts.digits);
    const int64_t value = parts.negative ? -magnitude : magnitude;
    fits = parts.mark == '%' ? value >= -32768 && value <= 32767
                             : value >= -2147483648LL && value <= 2147483647LL;
  }
  if (!fits) raise(ErrorCode::TypeMismatch, cause);
}

// Type marks: % and & accept only a plain integer of their range.
void checkTypeMark(const DecimalParts& parts, Cause cause) {
  if (parts.mark == '%' || parts.mark == '&') checkMarkedRange(parts, cause);
}

// The digits scaled by their power of ten and rounded to 64 bits.
double decimalValue(const DecimalParts& parts, Cause cause) {
  if (parts.digits == 0) return 0.0;
  const uint64_t m = parts.digits * kPow10[18 - parts.taken];  // the missing digits count as zeros
  int q = parts.exponent + (parts.beforePoint - parts.zerosAfterPoint - 18);
  if (q < -346) q = -346;
  if (q > 314) q = 314;
  const long double v = power_of_ten::scale(static_cast<long double>(m), q);
  if (v >= kOverflowBound) raise(ErrorCode::Overflow, cause);
  const double rounded = static_cast<double>(v);
  return parts.negative ? -rounded : rounded;
}

// The &H / &O / & form; `at` is the character after the ampersand.
[[gnu::cold]] double prefixedInteger(const unsigned char* at, const unsigned char* end, Cause cause) {
  unsigned base = 8;
  if (at < end) {
    const int letter = upper(*at);
    if (letter == 'H') {
      base = 16;
      ++at;
    } else if (letter == 'O') {
      ++at;
    }
  }
  end = windowEnd(at, end);

  bool negative = false;
  if (at < end && (*at == '+' || *at == '-')) {
    negative = *at == '-';
    ++at;
  }
  uint32_t u = 0;
  bool beyond32 = false;  // the digits' value needs more than 32 bits
  for (; at < end; ++at) {
    const unsigned char c = *at;
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && upper(c) >= 'A' && upper(c) <= 'F') {
      digit = static_cast<unsigned>(upper(c) - 'A' + 10);
    } else {
      break;
    }
    if (digit >= base) break;
    const uint64_t wide = static_cast<uint64_t>(u) * base + digit;
    if (wide > 0xFFFF'FFFFu) beyond32 = true;
    u = static_cast<uint32_t>(wide);
  }
  const int next = at < end ? *at : kEnd;

  const bool outOfRange =
      beyond32 || (negative ? u > 0x8000'0000u : u >= 0x8000'0000u);
  const uint32_t pattern = negative ? 0u - u : u;
  int32_t result;
  if ((pattern >> 16) == 0 && !outOfRange && next != '&') {
    result = static_cast<int16_t>(static_cast<uint16_t>(pattern));
  } else {
    result = static_cast<int32_t>(pattern);
  }
  if (outOfRange && (next == '&' || next == '%')) raise(ErrorCode::TypeMismatch, cause);
  if (next == '%' && (result < -32768 || result > 32767)) raise(ErrorCode::TypeMismatch, cause);
  return result;
}

}  // namespace

long double scaleByPowerOfTen(long double x, int q) { return power_of_ten::scale(x, q); }

double numberFromText(std::string_view text, Cause cause) {
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = at + text.size();
  while (at < end && (*at == ' ' || *at == '\t' || *at == '\n')) ++at;
  if (at < end && *at == '&') return prefixedInteger(at + 1, end, cause);
  DecimalReader reader(at, windowEnd(at, end));
  DecimalParts parts;
  parts.negative = takeSign(reader);
  readSignificand(reader, parts);
  readExponent(reader, parts);
  parts.mark = reader.current();
  checkTypeMark(parts, cause);
  return decimalValue(parts, cause);
}

namespace {

// "00" to "99".
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Number of decimal digits of d, 1 <= d < 10^19.
int digitCount(uint64_t d) {
  const int estimate = ((64 - __builtin_clzll(d)) * 1233) >> 12;  // bits * log10(2)
  return estimate + (d >= kPow10[estimate] ? 1 : 0);
}

// Divides away the trailing zeros of d (not 0, at most 15 of them) and
// gives their count.
int stripZeros(uint64_t& d) {
  int count = 0;
  if (d % 100000000 == 0) {
    d /= 100000000;
    count += 8;
  }
  if (d % 10000 == 0) {
    d /= 10000;
    count += 4;
  }
  if (d % 100 == 0) {
    d /= 100;
    count += 2;
  }
  if (d % 10 == 0) {
    d /= 10;
    count += 1;
  }
  return count;
}

// Writes the n <= 16 decimal digits of d so that they end just before
// `end`. Up to 16 characters before `end` are overwritten (with leading
// zeros). The halves are split independently so that the divisions do not
// wait on each other.
void writeDigits(uint64_t d, int n, char* end) {
  auto writeEight = [](uint32_t v, char* at) {
    const uint32_t high = v / 10000, low = v % 10000;
    std::memcpy(at, kPairs + 2 * (high / 100), 2);
    std::memcpy(at + 2, kPairs + 2 * (high % 100), 2);
    std::memcpy(at + 4, kPairs + 2 * (low / 100), 2);
    std::memcpy(at + 6, kPairs + 2 * (low % 100), 2);
  };
  if (n > 8) {
    writeEight(static_cast<uint32_t>(d / 100000000), end - 16);
    writeEight(static_cast<uint32_t>(d % 100000000), end - 8);
  } else {
    writeEight(static_cast<uint32_t>(d), end - 8);
  }
}

// The exact 80-bit significand and biased exponent of a finite, non-zero
// double's magnitude.
void extendedParts(double value, uint64_t& significand, int64_t& biasedExponent) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  const int field = static_cast<int>(bits >> 52 & 0x7FF);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (field != 0) {
    significand = (uint64_t{1} << 63) | fraction << 11;
    biasedExponent = field - 1023 + 16383;
  } else {  // subnormal: normal in 80 bits
    const int shift = __builtin_clzll(fraction);
    significand = fraction << shift;
    biasedExponent = 16383 - 1022 - (shift - 11);
  }
}

// A value's decimal digits: `digits` holds `count` of them (1 to 16, the
// first not 0) and the last stands for 10^exponent.
struct DecimalDigits {
  uint64_t digits;
  int count;
  int exponent;
};

// The power of ten of a finite, non-zero value's magnitude (the k with
// 10^(k-1) <= |value| < 10^k), or one less.
int powerOfTenEstimate(double value) {
  uint64_t significand;
  int64_t b;
  extendedParts(value, significand, b);
  const int64_t t = static_cast<int64_t>(significand >> 56);
  return static_cast<int>((19728 * b + 77 * (b >> 8) + 154 * t - 0x134312F4) >> 16);
}

// The first 16 digits of |value| (finite, not zero), cut after the rounding
// addend is added.
DecimalDigits sixteenDigits(double value) {
  int k = powerOfTenEstimate(value);
  long double s = power_of_ten::scale(std::fabs(static_cast<long double>(value)), -k);
  if (s >= kDigitThreshold) {
    s *= kOneTenth;
    ++k;
  }
  // s = sm * 2^-(64 + z) with z >= 0; add 922 * 2^-64 exactly and cut 16
  // digits after the point.
  unsigned char sBytes[16];
  std::memcpy(sBytes, &s, 10);
  uint64_t sm;
  uint16_t se;
  std::memcpy(&sm, sBytes, 8);
  std::memcpy(&se, sBytes + 8, 2);
  const int z = 16382 - (se & 0x7FFF);
  const Uint128 sum = static_cast<Uint128>(sm) + (static_cast<Uint128>(922) << z);
  return {static_cast<uint64_t>((sum * kPow10[16]) >> (64 + z)), 16, k - 16};
}

// The digits of a finite, non-zero value, `limit` of them at most, without
// trailing zeros.
DecimalDigits significantDigits(double value, int limit) {
  DecimalDigits d = sixteenDigits(value);
  // At width 32 only N digits are kept, the next one rounding half up; this
  // is the same whether or not the trailing zeros are dropped first.
  if (limit == 7) {
    const uint64_t head = d.digits / 100000000;  // the first 8 digits
    d.digits = head / 10 + (head % 10 >= 5 ? 1 : 0);
    d.exponent += 16 - 7;
  }
  d.exponent += stripZeros(d.digits);
  d.count = digitCount(d.digits);
  return d;
}

// A whole number below 10^limit: the steps of significantDigits give exactly
// its decimal digits (the at most seven roundings of the scaling move s by
// less than 10^-18, far less than the 922 * 2^-64 added), so they are
// written directly.
bool isSmallWhole(double magnitude, int limit) {
  return magnitude < static_cast<double>(kPow10[limit]) &&
         static_cast<double>(static_cast<uint64_t>(magnitude)) == magnitude;
}

// The digits of a whole number (not 0). Gives the end.
char* writeWhole(uint64_t whole, char* w) {
  const int count = digitCount(whole);
  writeDigits(whole, count, w + count);
  return w + count;
}

// The exponent form: the last digit's power of ten beyond `limit` either
// way, or more than `limit` digits before the point.
bool needsExponent(const DecimalDigits& d, int limit) {
  return d.exponent > limit || -d.exponent > limit || d.exponent + d.count > limit;
}

// The first digit, a point and the others if there are any, the letter, the
// exponent's sign and at least two of its digits. Gives the end.
char* writeExponentForm(const DecimalDigits& d, char letter, char* w) {
  const int n = d.count;
  writeDigits(d.digits, n, w + 1 + n);
  w[0] = w[1];
  if (n > 1) {
    w[1] = '.';
    w += n + 1;
  } else {
    w += 1;
  }
  *w++ = letter;
  int power = d.exponent + n - 1;
  *w++ = power >= 0 ? '+' : '-';
  if (power < 0) power = -power;
  if (power >= 100) *w++ = static_cast<char>('0' + power / 100);
  std::memcpy(w, kPairs + 2 * (power % 100), 2);
  return w + 2;
}

// The digits with the point in its place: zeros after a leading point, or
// after the digits of a whole number. Gives the end.
char* writePlainForm(const DecimalDigits& d, char* w) {
  const int n = d.count;
  const int p = d.exponent + n;  // digits before the point
  if (p <= 0) {
    std::memset(w + 1, '0', 16);  // at most 15 are needed
    writeDigits(d.digits, n, w + 1 - p + n);
    w[0] = '.';
    return w + 1 - p + n;
  }
  if (p < n) {
    writeDigits(d.digits, n, w + 1 + n);
    writeDigits(d.digits / kPow10[n - p], p, w + p);
    w[p] = '.';
    return w + n + 1;
  }
  writeDigits(d.digits, n, w + n);
  std::memset(w + n, '0', 16);  // at most 15 are needed
  return w + p;
}

}  // namespace

std::string numberToText(double value, int width) {
  if (width == 32) value = static_cast<float>(value);
  const int limit = width == 32 ? 7 : 16;  // N: digits written without exponent
  if (value == 0) return " 0";

  // The text is built from buf + 32 on; the digit writers may overwrite up
  // to 16 characters in front of the place they write to, so the sign goes
  // in last.
  char buf[96];
  char* const start = buf + 32;
  const char sign = std::signbit(value) ? '-' : ' ';
  if (!std::isfinite(value)) {
    std::memcpy(start + 1, std::isnan(value) ? "NAN" : "INF", 3);
    *start = sign;
    return std::string(start, start + 4);
  }
  const double magnitude = std::fabs(value);
  char* end;
  if (isSmallWhole(magnitude, limit)) {
    end = writeWhole(static_cast<uint64_t>(magnitude), start + 1);
  } else {
    const DecimalDigits d = significantDigits(value, limit);
    end = needsExponent(d, limit) ? writeExponentForm(d, width == 32 ? 'E' : 'D', start + 1)
                                  : writePlainForm(d, start + 1);
  }
  *start = sign;
  return std::string(start, end);
}

}  // namespace quorvex
