/*
 * Converts decimal text to doubles and back. Reading gathers up to 18 digits in an integer,
 * settles the decimal exponent, scales once in long double and rounds to double last; text led by
 * an ampersand goes to the hex and octal reader instead. Writing estimates the decimal exponent,
 * scales the value to a fraction, cuts 16 digits in integer arithmetic and lays them out plain or
 * with an exponent. Text left over after a number is ignored: "1.2.3" gives 1.2.
 */
#include "text/number_text.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "run/run_error.h"
#include "text/power_of_ten.h"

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
    1000000000000000000ull,
};

constexpr int upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// Reads the characters of a decimal number: blanks, tabs, line feeds and
// carriage returns are passed over, letters count as capitals.
class DecimalReader {
 public:
  DecimalReader(const unsigned char* at, const unsigned char* end) : at_(at), end_(end) {}

  int peek() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
    return at_ < end_ ? upper(*at_) : kEnd;
  }
  // Valid only after a peek that gave a character, since that peek moved at_ past the blanks and
  // onto it.
  void take() { ++at_; }

 private:
  const unsigned char* at_;
  const unsigned char* end_;
};

// The &H / &O / & form; `at` is the character after the ampersand.
double prefixedInteger(const unsigned char* at, const unsigned char* end) {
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
  if (static_cast<size_t>(end - at) > kWindow) end = at + kWindow;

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

  // Being out of range is an error only with a type mark: &HFFFFFFFF gives -1, while &HFFFFFFFF&
  // raises 13. Without a mark the low 32 bits are kept.
  const bool outOfRange =
      beyond32 || (negative ? u > 0x8000'0000u : u >= 0x8000'0000u);
  const uint32_t pattern = negative ? 0u - u : u;
  int32_t result;
  // An unmarked pattern of 16 bits is sign-extended from 16: &H8000 gives -32768, but &H8000&
  // gives 32768.
  if ((pattern >> 16) == 0 && !outOfRange && next != '&') {
    result = static_cast<int16_t>(static_cast<uint16_t>(pattern));
  } else {
    result = static_cast<int32_t>(pattern);
  }
  if (outOfRange && (next == '&' || next == '%')) raise(13);
  if (next == '%' && (result < -32768 || result > 32767)) raise(13);
  return result;
}

}  // namespace

long double scaleByPowerOfTen(long double x, int q) { return power_of_ten::scale(x, q); }

double numberFromText(std::string_view text) {
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const textEnd = at + text.size();
  while (at < textEnd && (*at == ' ' || *at == '\t' || *at == '\n')) ++at;
  if (at < textEnd && *at == '&') return prefixedInteger(at + 1, textEnd);

  const auto* const end = static_cast<size_t>(textEnd - at) > kWindow ? at + kWindow : textEnd;
  DecimalReader reader(at, end);
  int c = reader.peek();

  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    reader.take();
    c = reader.peek();
  }

  // m gathers the first 18 significant digits.
  uint64_t m = 0;
  int taken = 0;           // significant digits in M
  int beforePoint = 0;     // significant digits before the point, dropped ones included
  int zerosAfterPoint = 0; // zeros between the point and the first significant digit
  bool anyDigit = false;
  bool point = false;
  bool secondPoint = false;
  for (;; reader.take(), c = reader.peek()) {
    if (c >= '0' && c <= '9') {
      anyDigit = true;
      if (m != 0 || c != '0') {
        if (taken < 18) {
          m = m * 10 + static_cast<unsigned>(c - '0');
          ++taken;
        }
        if (!point) ++beforePoint;
      } else if (point) {
        ++zerosAfterPoint;
      }
    } else if (c == '.') {
      if (point) {
        secondPoint = true;
        break;
      }
      point = true;
    } else {
      break;
    }
  }

  bool exponentLetter = false;
  int x = 0;
  if (!secondPoint && (c == 'E' || c == 'D')) {
    exponentLetter = true;
    reader.take();
    c = reader.peek();
    bool exponentNegative = false;
    if (c == '+' || c == '-') {
      exponentNegative = c == '-';
      reader.take();
      c = reader.peek();
    }
    for (; c >= '0' && c <= '9'; reader.take(), c = reader.peek()) {
      const int digit = c - '0';
      // The exponent sticks at 32767, so a long run of digits cannot overflow the int.
      x = (x > 3276 || x * 10 + digit >= 32768) ? 32767 : x * 10 + digit;
    }
    if (exponentNegative) x = -x;
  }

  // Type marks: % and & accept only a plain integer of their range.
  if (c == '%' || c == '&') {
    const bool plain = anyDigit && !point && !exponentLetter;
    bool fits = false;
    // With at most 10 digits none was dropped, so the power below is 1 and the value fits in 64
    // bits. Leading zeros do not count. "-32768%" passes, "32768%" raises 13.
    if (plain && beforePoint <= 10) {
      const int64_t magnitude = static_cast<int64_t>(m * kPow10[beforePoint - taken]);
      const int64_t value = negative ? -magnitude : magnitude;
      fits = c == '%' ? value >= -32768 && value <= 32767
                      : value >= -2147483648LL && value <= 2147483647LL;
    }
    if (!fits) raise(13);
  }

  // Empty text and zeros end here, whatever the exponent: "0E999" is 0, and "-0" loses its sign.
  if (m == 0) return 0.0;
  m *= kPow10[18 - taken];  // the missing digits count as zeros
  // The exponent that goes with m padded to 18 digits. For "12.5", m is 125 followed by 15 zeros
  // and q is 2 - 0 - 18 = -16; for ".005", q is 0 - 2 - 18 = -20.
  int q = x + (beforePoint - zerosAfterPoint - 18);
  // The limits change no result: m lies between 1E17 and 1E18, so q = -346 already rounds to zero
  // and q = 314 is already beyond a double.
  if (q < -346) q = -346;
  if (q > 314) q = 314;
  const long double v = power_of_ten::scale(static_cast<long double>(m), q);
  if (v >= kOverflowBound) raise(6);
  const double rounded = static_cast<double>(v);
  return negative ? -rounded : rounded;
}

namespace {

// Writes the decimal digits of d (at least one) ending just before `end`;
// gives the first written position.
char* writeDigits(uint64_t d, char* end) {
  do {
    *--end = static_cast<char>('0' + d % 10);
    d /= 10;
  } while (d != 0);
  return end;
}

int digitCount(uint64_t d) {
  int n = 1;
  while (n < 19 && d >= kPow10[n]) ++n;
  return n;
}

}  // namespace

std::string numberToText(double value, int width) {
  if (width == 32) value = static_cast<float>(value);
  const int limit = width == 32 ? 7 : 16;  // N: digits written without exponent
  const char letter = width == 32 ? 'E' : 'D';

  // Tested after the narrowing, so a value too small for a float also prints as zero; negative
  // zero gets no minus.
  if (value == 0) return " 0";
  char out[40];
  char* w = out;
  *w++ = std::signbit(value) ? '-' : ' ';
  if (!std::isfinite(value)) {
    std::memcpy(w, std::isnan(value) ? "NAN" : "INF", 3);
    return std::string(out, w + 3);
  }

  long double a = std::fabs(static_cast<long double>(value));
  uint64_t significand;
  uint16_t signExponent;
  // Relies on the x87 long double: 8 bytes of significand with its top bit explicit, then 2 bytes
  // of sign and exponent.
  std::memcpy(&significand, &a, 8);
  std::memcpy(&signExponent, reinterpret_cast<const char*>(&a) + 8, 2);
  const int64_t b = signExponent & 0x7FFF;
  const int64_t t = static_cast<int64_t>(significand >> 56);
  // A fixed-point estimate of the decimal exponent: 19728 / 65536 is about log10(2), and the
  // significand's top byte refines it. For 1.0 it gives 0; the test below corrects an estimate
  // that is one too low.
  int k = static_cast<int>((19728 * b + 77 * (b >> 8) + 154 * t - 0x134312F4) >> 16);

  long double s = power_of_ten::scale(a, -k);
  if (s >= kDigitThreshold) {
    s *= kOneTenth;
    ++k;
  }

  // s = sm * 2^-(64 + z) with z >= 0; add 922 * 2^-64 and cut 16 digits.
  uint64_t sm;
  uint16_t se;
  std::memcpy(&sm, &s, 8);
  std::memcpy(&se, reinterpret_cast<const char*>(&s) + 8, 2);
  const int z = 16382 - (se & 0x7FFF);
  // 922 * 2^-64 is just under half a unit of the 16th digit, so the cut rounds to nearest. The
  // shift by z brings it to the scale of sm.
  const Uint128 sum = static_cast<Uint128>(sm) + (static_cast<Uint128>(922) << z);
  uint64_t digits = static_cast<uint64_t>((sum * kPow10[16]) >> (64 + z));
  int n = 16;
  while (digits % 10 == 0) {
    digits /= 10;
    --n;
  }
  int e = k - n;

  if (n > limit) {
    const uint64_t cut = kPow10[n - limit];
    uint64_t d = digits / cut;
    // Rounds half up. The float nearest 0.01 has digits 9999999776482582: d becomes 9999999, then
    // 10000000, which strips to 1 with e = -2. The carry is why n is counted afresh.
    if (digits % cut >= cut / 10 * 5) ++d;
    e = k - limit;
    while (d % 10 == 0) {
      d /= 10;
      ++e;
    }
    digits = d;
    n = digitCount(d);
  }

  char digitText[20];
  char* const digitEnd = digitText + sizeof digitText;
  const char* first = writeDigits(digits, digitEnd);

  // The value is digits * 10^e. With limit 16, 1E15 is written out in full, but 1E16 has e + n =
  // 17 and takes the exponent form.
  if (e > limit || -e > limit || e + n > limit) {
    *w++ = first[0];
    if (n > 1) {
      *w++ = '.';
      std::memcpy(w, first + 1, static_cast<size_t>(n - 1));
      w += n - 1;
    }
    *w++ = letter;
    int power = e + n - 1;
    *w++ = power >= 0 ? '+' : '-';
    if (power < 0) power = -power;
    if (power >= 100) *w++ = static_cast<char>('0' + power / 100);
    *w++ = static_cast<char>('0' + power / 10 % 10);
    *w++ = static_cast<char>('0' + power % 10);
  } else {
    // p is where the point falls among the digits: 0.05 has p = -1 and gives ".05", 12.5 has p =
    // 2, and 1500 has digits 15 with p = 4, so two zeros follow.
    const int p = e + n;
    if (p <= 0) {
      *w++ = '.';
      std::memset(w, '0', static_cast<size_t>(-p));
      w += -p;
      std::memcpy(w, first, static_cast<size_t>(n));
      w += n;
    } else if (p < n) {
      std::memcpy(w, first, static_cast<size_t>(p));
      w += p;
      *w++ = '.';
      std::memcpy(w, first + p, static_cast<size_t>(n - p));
      w += n - p;
    } else {
      std::memcpy(w, first, static_cast<size_t>(n));
      w += n;
      std::memset(w, '0', static_cast<size_t>(p - n));
      w += p - n;
    }
  }
  return std::string(out, w);
}

}  // namespace quorvex
