/*
 * Checks, down to the last bit, how text is read into a double and how a double is written as text
 * at width 32 or 64. The tests build upward: the 80-bit long double format, the power-of-ten
 * tables, scaling by them, each direction alone, then both together. Tables of chosen cases cover
 * the edges, and random inputs are compared with reference functions that redo the rules in
 * integer arithmetic, both by way of referenceScale. Parse results are compared as strings, so one
 * column can hold either a value's bits or an error. The generators have fixed seeds, so a failing
 * case comes back on the next run.
 */
#include "numbers/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "support/exact_number.h"
#include "support/number_text_cases.h"
#include "numbers/power_of_ten.h"

namespace quorvex {
namespace {

using qtest::BigNat;
using qtest::Extended;

// Comparing bits rather than values tells 0.0 from -0.0, which == would take as equal.
uint64_t bitsOf(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  return bits;
}

double doubleOfBits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

// Parses, giving either the value's bits or the error as "error N".
std::string outcome(std::string_view text) {
  try {
    char out[20];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(bitsOf(numberFromText(text))));
    return out;
  } catch (const RunError& error) {
    return "error " + std::to_string(error.number());
  }
}

std::string outcomeOfBits(uint64_t bits) {
  char out[20];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(bits));
  return out;
}

std::string outcomeOf(double value) { return outcomeOfBits(bitsOf(value)); }

// ---------------------------------------------------------------------------
// The arithmetic underneath.

TEST(ExtendedFormat, IsTheEightyBitFormatRoundingToNearestEven) {
  // The exact results expected below hold only where long double has this format, so a platform
  // with another one shows up here first.
  EXPECT_EQ(std::numeric_limits<long double>::digits, 64);
  EXPECT_EQ(std::numeric_limits<long double>::max_exponent, 16384);
  EXPECT_EQ(std::numeric_limits<long double>::min_exponent, -16381);

  // 1.5 is sign 0, exponent 3FFF, significand C000000000000000 with the
  // leading bit stored.
  const long double oneAndHalf = 1.5L;
  // Only ten bytes carry the value; sizeof(long double) may be larger, and the padding is left out
  // of the comparison.
  unsigned char bytes[10];
  std::memcpy(bytes, &oneAndHalf, 10);
  // Lowest byte first: the significand's top byte C0 comes eighth, then the exponent 3FFF as FF
  // 3F.
  const unsigned char expected[10] = {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F};
  EXPECT_EQ(std::memcmp(bytes, expected, 10), 0);

  // A 64-bit significand: 1 + 2^-63 is held, 1 + 2^-64 is a tie that goes to
  // the even 1, and (1 + 2^-63) + 2^-64 is a tie that goes to 1 + 2^-62.
  volatile long double one = 1.0L;
  const long double ulp = std::ldexp(1.0L, -63);
  EXPECT_NE(one + ulp, one);
  EXPECT_EQ(one + ulp / 2, one);
  EXPECT_EQ((one + ulp) + ulp / 2, one + 2 * ulp);
  // A quarter of a unit is no tie, so it is simply dropped.
  EXPECT_EQ((one + ulp) + ulp / 4, one + ulp);
}

TEST(PowerOfTenTables, EveryEntryIsTheNearestEightyBitValue) {
  int power = 1;
  for (int group = 0; group < 3; ++group, power *= 8) {
    // Each group holds one octal digit of the exponent, worth 1, 8 or 64. Digit 0 would be a
    // factor of one and is not looked at.
    for (unsigned digit = 1; digit < power_of_ten::PowerTable::columns(group); ++digit) {
      const int n = static_cast<int>(digit) * power;
      EXPECT_EQ(qtest::extendedOfLongDouble(power_of_ten::kPositive.at(group, digit)), qtest::nearestPowerOfTen(n))
          << "10^" << n;
      EXPECT_EQ(qtest::extendedOfLongDouble(power_of_ten::kNegative.at(group, digit)), qtest::nearestPowerOfTen(-n))
          << "10^-" << n;
      // 346 is the largest exponent these tests scale by. With a single octal digit set, scaling 1
      // takes one product, so the table entry itself must come back.
      if (n <= 346) {
        EXPECT_EQ(scaleByPowerOfTen(1.0L, n), power_of_ten::kPositive.at(group, digit));
        EXPECT_EQ(scaleByPowerOfTen(1.0L, -n), power_of_ten::kNegative.at(group, digit));
      }
    }
  }
  // Up to 10^27 the powers are exact.
  for (int n = 1; n <= 27; ++n) {
    // 10^27 is 5^27 * 2^27, and 5^27 is below 2^63, so it fits a 64-bit significand; 5^28 does
    // not. The power of two goes to whichever side keeps both numbers whole: for 10 the
    // significand is 10 * 2^60 with e = -60, so 10 is shifted left by 60.
    const Extended exact = qtest::nearestPowerOfTen(n);
    BigNat significand(exact.m), exactPower = BigNat::powerOfTen(n);
    if (exact.e >= 0) significand.shiftLeft(exact.e);
    else exactPower.shiftLeft(-exact.e);
    EXPECT_EQ(significand, exactPower) << "10^" << n;
  }
}

TEST(PowerOfTenTables, FurtherConstants) {
  EXPECT_EQ(qtest::extendedOfLongDouble(power_of_ten::kOneTenth), qtest::nearestPowerOfTen(-1));
  // This is 1 - 922 * 2^-64. referenceText adds 922 * 2^-64 before it cuts the digits, so from
  // this value on the sum would reach 1 and give a seventeenth digit.
  EXPECT_EQ(qtest::extendedOfLongDouble(power_of_ten::kDigitThreshold),
            (Extended{0xFFFFFFFFFFFFFC66ull, -64}));
  // 2^1024 - 2^970 is the largest double plus half of its last unit.
  const long double largest = std::numeric_limits<double>::max();
  EXPECT_EQ(power_of_ten::kOverflowBound, largest + std::ldexp(1.0L, 970));
  EXPECT_EQ(qtest::extendedOfLongDouble(power_of_ten::kOverflowBound),
            (Extended{0xFFFFFFFFFFFFFC00ull, 960}));
}

// The reference scaling: integer-emulated 80-bit products by table values
// computed from exact powers of ten.
Extended referenceScale(Extended x, int q) {
  // Kept between calls, as the random tests ask for the same few powers many times.
  static std::map<int, Extended> powers;
  auto power = [](int n) {
    auto it = powers.find(n);
    if (it == powers.end()) it = powers.emplace(n, qtest::nearestPowerOfTen(n)).first;
    return it->second;
  };
  const int magnitude = q < 0 ? -q : q;
  // The octal digits are applied lowest first, and each product rounds, so another order could
  // change the last bit. For q = -346, which is 532 in octal, the factors are 10^-2, 10^-24 and
  // 10^-320.
  for (int j = 0, weight = 1; j < 3; ++j, weight *= 8) {
    const int digit = magnitude / weight % 8;
    if (digit != 0) x = qtest::multiply(x, power(q < 0 ? -digit * weight : digit * weight));
  }
  return x;
}

TEST(ScaleByPowerOfTen, MatchesExactRoundingOfEachStep) {
  std::mt19937_64 rng(20240229);
  for (int i = 0; i < 200000; ++i) {
    // The top bit is set so that the significand is normalized, as the emulated product's operands
    // are. The exponent runs from -163 to 36.
    const Extended x{rng() | (uint64_t{1} << 63), static_cast<int>(rng() % 200) - 163};
    const int q = static_cast<int>(rng() % 693) - 346;
    long double value = std::ldexp(static_cast<long double>(x.m), x.e);
    const Extended got = qtest::extendedOfLongDouble(scaleByPowerOfTen(value, q));
    ASSERT_EQ(got, referenceScale(x, q)) << "q=" << q << " m=" << x.m << " e=" << x.e;
  }
  // No digit is set in an exponent of 0, so no product is made and the value comes back as it was.
  EXPECT_EQ(scaleByPowerOfTen(3.25L, 0), 3.25L);
}

// ---------------------------------------------------------------------------
// numberFromText

TEST(NumberFromText, DocumentedCases) {
  for (const auto& c : qtest::parseCases()) {
    const std::string expected = c.error ? "error " + std::to_string(c.error) : outcomeOf(c.value);
    EXPECT_EQ(outcome(c.text), expected) << '"' << c.text << '"';
  }
}

TEST(NumberFromText, MoreEdges) {
  // With a 1 in front, the first 255 characters are the 1 and 254 zeros, hence 1E254. With a point
  // in front, the final 1 is character 302 and is not seen, hence zero and not 1E-301.
  const std::string zeros300(300, '0');
  // The expected column is an outcome string: bits for a value, "error 13" where a type mark does
  // not suit the number, "error 6" for overflow.
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      // Leading blanks, tabs and line feeds; carriage returns only inside.
      {"\t\n 7", outcomeOf(7)},
      {"\n&H10", outcomeOf(16)},
      {"\r5", outcomeOf(5)},
      {"\r&H10", "error 13"},  // not a prefix: a type mark after no digits
      {"1\r\n2", outcomeOf(12)},
      {std::string("1\0" "2", 3), outcomeOf(1)},
      // Significant digits: 18 taken, the rest dropped without rounding.
      {"1.00000000000000000999", outcomeOf(1)},
      {"0.000123", outcomeOf(0.000123)},
      {"-0.0e5", outcomeOf(0.0)},
      {"+12", outcomeOf(12)},
      {"1" + zeros300, outcome("1E254")},  // only 255 characters are looked at
      {"." + zeros300 + "1", outcomeOf(0.0)},
      // Exponents.
      {"1d-2", outcomeOf(0.01)},
      {"1E+2", outcomeOf(100)},
      {"1E+-2", outcomeOf(1)},
      {"2.5e", outcomeOf(2.5)},
      {"1E99999999999", "error 6"},
      {"1E-99999999999", outcomeOf(0.0)},
      {"0E99999", outcomeOf(0.0)},
      {"1.7976931348623157E308", outcomeOf(std::numeric_limits<double>::max())},
      {"1.8E308", "error 6"},
      {"-1.8E308", "error 6"},
      {"4.9406564584124654E-324", outcomeOf(std::numeric_limits<double>::denorm_min())},
      {"2.2250738585072014E-308", outcomeOf(std::numeric_limits<double>::min())},
      // Type marks.
      {"12 %", outcomeOf(12)},
      {"1 2%", outcomeOf(12)},
      {"+12%", outcomeOf(12)},
      {"-0%", outcomeOf(0.0)},
      {"00000000000000000000012%", outcomeOf(12)},
      {"32767%", outcomeOf(32767)},
      {"-32769%", "error 13"},
      {"2147483647&", outcomeOf(2147483647)},
      {"-2147483648&", outcomeOf(-2147483648.0)},
      {"2147483648&", "error 13"},
      {"-2147483649&", "error 13"},
      {"12345678901&", "error 13"},
      {"12.%", "error 13"},
      {"1E%", "error 13"},
      {"12D%", "error 13"},
      {"-%", "error 13"},
      {"E5&", "error 13"},
      {"1E309%", "error 13"},  // the type mark is checked before the overflow
      {"1.2.%", outcomeOf(1.2)},
      {"12%%", outcomeOf(12)},
      {"12#5", outcomeOf(12)},
      // Prefixed integers.
      {"&H7FFFFFFF", outcomeOf(2147483647)},
      {"&H-80000000", outcomeOf(-2147483648.0)},
      {"&H80000000", outcomeOf(-2147483648.0)},
      {"&H80000000%", "error 13"},
      {"&H80000000&", "error 13"},
      {"&H-80000001&", "error 13"},
      {"&H100000000%", "error 13"},
      {"&H10000%", "error 13"},
      {"&HFFFF%", outcomeOf(-1)},
      {"&H7FFF%", outcomeOf(32767)},
      {"&HFFFF#", outcomeOf(-1)},
      {"&HFFFFFFFF", outcomeOf(-1)},
      {"&H12345678", outcomeOf(0x12345678)},
      {"&o777", outcomeOf(511)},
      {"&8", outcomeOf(0.0)},
      {"&-5", outcomeOf(-5)},
      {"&H+1F", outcomeOf(31)},
      {"&HG", outcomeOf(0.0)},
      {"&H1 0", outcomeOf(1)},
      {"&H" + std::string(253, '0') + "1F", outcomeOf(31)},  // 255 characters after the H
      {"&H" + std::string(254, '0') + "1F", outcomeOf(1)},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << '"' << c.text << '"';
}

// A decimal text made of known pieces, with blanks strewn inside.
struct Pieces {
  // Any of these may be empty. The two flags are kept apart from the strings because "12." and
  // "1E" have no digits after the point or letter, yet that alone makes a % or & mark fail.
  std::string sign, whole, fraction, exponentSign, exponentDigits, mark;
  bool point = false, exponent = false;
};

// What the reading rules make of the pieces, with exact integer arithmetic.
std::string referenceOutcome(const Pieces& t) {
  // The point is dropped here; the length of the whole part says later where it stood.
  const std::string digits = t.whole + t.fraction;
  const bool anyDigit = !digits.empty();
  // Only these two marks restrict the number. Others, such as # or a comma, merely end it.
  if (t.mark == "%" || t.mark == "&") {
    bool fits = false;
    if (anyDigit && !t.point && !t.exponent) {
      BigNat magnitude;
      for (char c : t.whole) magnitude.mulSmall(10).add(BigNat(static_cast<uint64_t>(c - '0')));
      const bool negative = t.sign == "-";
      // The negative side reaches one further: -32768% fits, 32768% does not.
      const uint64_t limit = (t.mark == "%" ? 32767ull : 2147483647ull) + (negative ? 1 : 0);
      // The whole part may run past forty digits, more than 64 bits hold, so the comparison is
      // made on big numbers. It reads: magnitude is at most the limit.
      fits = !(BigNat(limit) < magnitude);
    }
    if (!fits) return "error 13";
  }
  // Also true when there are no digits. Zero is settled before the sign and exponent are looked
  // at, so "-0" gives plus zero and "0E99999" does not overflow.
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return outcomeOf(0.0);

  // Digits past the eighteenth are cut, not rounded; shorter ones are padded, so m lies from 10^17
  // to below 10^18.
  std::string significant = digits.substr(first, 18);
  significant.resize(18, '0');
  const uint64_t m = std::stoull(significant);
  // The power of ten that goes with m. For "12.5", m is 125000000000000000 and p is -18 + 2 - 0 =
  // -16, which makes 12.5 again.
  const long p = -18 + static_cast<long>(t.whole.size()) - static_cast<long>(first);
  long x = 0;
  if (!t.exponentDigits.empty()) {
    BigNat value;
    for (char c : t.exponentDigits) value.mulSmall(10).add(BigNat(static_cast<uint64_t>(c - '0')));
    // Capping keeps long exponents within a long; 32767 is already far beyond any that matters.
    x = value < BigNat(32767) ? static_cast<long>(value.toU64()) : 32767;
    if (t.exponentSign == "-") x = -x;
  }
  // The clamp does not alter the outcome: at -346 the value is below 10^-328 and rounds to zero,
  // at 314 it is at least 10^331 and overflows. It also keeps q within the three octal digits of
  // referenceScale.
  const long q = std::clamp(x + p, -346L, 314L);

  Extended start{m, 0};
  // Normalizes without changing the value. The loop ends because m is not zero: its first digit
  // was chosen to be nonzero.
  while (!(start.m >> 63)) {
    start.m <<= 1;
    --start.e;
  }
  const Extended v = referenceScale(start, static_cast<int>(q));
  // At the bound itself the value is halfway between the largest double and 2^1024, and counts as
  // overflow.
  if (qtest::compare(v, Extended{0xFFFFFFFFFFFFFC00ull, 960}) >= 0) return "error 6";
  bool overflow;
  uint64_t bits = qtest::doubleBitsOf(v, &overflow);
  // Set after rounding, so a negative number too small for a double gives -0.0, unlike a text
  // whose digits are all zero.
  if (t.sign == "-") bits |= uint64_t{1} << 63;
  return outcomeOfBits(bits);
}

Pieces randomPieces(std::mt19937_64& rng) {
  auto below = [&](uint64_t n) { return static_cast<int>(rng() % n); };
  auto digitString = [&](int length) {
    std::string s;
    for (int i = 0; i < length; ++i) s.push_back(static_cast<char>('0' + below(10)));
    return s;
  };
  Pieces t;
  const char* const signs[] = {"", "+", "-"};
  t.sign = signs[below(3)];
  // Zeros in front of the point or behind it, then up to 40 digits.
  const int shape = below(10);
  t.whole = shape == 0 ? "" : std::string(static_cast<size_t>(below(3)), '0') + digitString(below(shape < 5 ? 41 : 8));
  t.point = below(2) == 0;
  if (t.point) t.fraction = std::string(static_cast<size_t>(below(4) == 0 ? below(30) : 0), '0') + digitString(below(30));
  // The point, exponent and mark may remain, which gives texts such as "-.", "E5" or "%".
  if (below(40) == 0) t.whole = t.fraction = "";  // no digit at all

  t.exponent = below(5) != 0;
  if (t.exponent) {
    const int kind = below(20);
    if (kind == 0) {
      t.exponentDigits = digitString(1 + below(8));  // saturating
    } else if (kind == 1) {
      t.exponentDigits = "";
    } else {
      // Aim the value at every range, the edges of 64 bits included.
      const int target = kind < 6 ? 300 + below(30) : (kind < 10 ? -300 - below(30) : below(700) - 350);
      // Taking off the length of the whole part brings the number's own size near the target:
      // "1234" with target 305 gets exponent 301, about 1.2E304.
      const int exponentValue = target - static_cast<int>(t.whole.size());
      t.exponentDigits = std::string(static_cast<size_t>(below(3)), '0') + std::to_string(std::abs(exponentValue));
      t.exponentSign = exponentValue < 0 ? "-" : (below(2) ? "+" : "");
    }
  }
  const int mark = below(12);
  // One third of the texts get one of the four type marks, one sixth a comma or an x, and the rest
  // nothing.
  t.mark = mark < 4 ? std::string(1, "%&#!"[mark]) : (mark == 4 ? "," : (mark == 5 ? "x" : ""));
  return t;
}

std::string assemble(const Pieces& t, std::mt19937_64& rng) {
  const char blanks[] = {' ', '\t', '\n', '\r'};
  std::string core = t.sign + t.whole + (t.point ? "." : "") + t.fraction;
  if (t.exponent) {
    core += "EeDd"[rng() % 4];
    core += t.exponentSign + t.exponentDigits;
  }
  core += t.mark;
  std::string text(static_cast<size_t>(rng() % 3), ' ');
  for (char c : core) {
    // A blank may land anywhere, even between digits or in front of the sign, and must not change
    // the result.
    if (rng() % 8 == 0) text += blanks[rng() % 4];
    text += c;
  }
  // The j must end the number: were it skipped as blanks are, the 7 would join the digits.
  if (rng() % 4 == 0) text += "junk 7";
  return text;
}

TEST(NumberFromText, RandomTextsMatchAnExactReference) {
  std::mt19937_64 rng(1996);
  for (int i = 0; i < 100000; ++i) {
    const Pieces t = randomPieces(rng);
    const std::string text = assemble(t, rng);
    // Characters past the 255th are not read, and the reference knows nothing of that limit.
    ASSERT_LE(text.size(), 255u);
    // Happens when & is the only piece. A carriage return in front does not count as leading, so
    // that text stays in the test. A text of blanks alone is passed over too, since both searches
    // then give npos.
    if (text.find_first_not_of(" \t\n") == text.find('&')) continue;  // that is the prefixed form
    ASSERT_EQ(outcome(text), referenceOutcome(t)) << '"' << text << '"';
  }
}

// ---------------------------------------------------------------------------
// numberToText

// The text of the writing rules, with exact integer arithmetic and strings.
std::string referenceText(double value, int width) {
  // Narrowing comes before the test for zero, so a double too small for a float is written as "
  // 0". The value must still be finite after it; callers see to that.
  if (width == 32) value = static_cast<float>(value);
  const size_t limit = width == 32 ? 7 : 16;
  const std::string letter = width == 32 ? "E" : "D";
  if (value == 0) return " 0";
  const std::string sign = std::signbit(value) ? "-" : " ";

  const Extended a = qtest::extendedOfDouble(std::fabs(value));
  // The biased exponent of the 80-bit format: for 1.5, a.e is -63 and b is 16383.
  const long b = a.e + 63 + 16383;
  const long t = static_cast<long>(a.m >> 56);
  // Estimates the decimal exponent in units of 1/65536: 19728/65536 is about log10(2), and t, the
  // significand's top byte, refines it. For 1.5 the numerator is 75375, so k is 1 and s becomes
  // 0.15.
  const long numerator = 19728 * b + 77 * (b / 256) + 154 * t - 0x134312F4;
  // Division in C++ cuts toward zero, so negative numerators need the added 65535 to round down.
  long k = numerator >= 0 ? numerator / 65536 : -((-numerator + 65535) / 65536);
  Extended s = referenceScale(a, static_cast<int>(-k));
  // The estimate can be one too low. For 1.0 the numerator is 65519, so k is 0 and s is 1; a tenth
  // of that with k = 1 brings s back below 1.
  if (qtest::compare(s, Extended{0xFFFFFFFFFFFFFC66ull, -64}) >= 0) {
    static const Extended oneTenth = qtest::nearestPowerOfTen(-1);
    s = qtest::multiply(s, oneTenth);
    ++k;
  }
  // floor((s + 922 * 2^-64) * 10^16), s = m * 2^e with e <= -64.
  BigNat sum(s.m);
  // 922 * 2^-64 times 10^16 is about 0.4998, just under a half. The floor therefore rounds to
  // nearest but leaves an exact half at the seventeenth digit down.
  BigNat addend(922);
  addend.shiftLeft(-s.e - 64);
  sum.add(addend).mulSmall(100000000).mulSmall(100000000).shiftRight(-s.e);
  std::string digits = sum.decimal();
  // A wrong k would show as a missing digit. The message cannot equal a number's text, so the
  // comparison fails and prints it.
  if (digits.size() != 16 || digits[0] == '0') return "first digit wrong: " + digits;
  while (digits.back() == '0') digits.pop_back();
  // From here the value is the digits, read as a whole number, times 10^e.
  long e = k - static_cast<long>(digits.size());

  // Reached only at width 32, where sixteen digits are cut to seven. 10000005 has a 5 as its
  // eighth digit and becomes 1000001 with e = 1.
  if (digits.size() > limit) {
    const bool up = digits[limit] >= '5';
    digits.resize(limit);
    e = k - static_cast<long>(limit);
    if (up) {
      size_t i = limit;
      while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
      // All nines: 9999999 turns into 10000000, one digit over the limit until the zeros are taken
      // off below.
      if (i == 0) digits.insert(digits.begin(), '1');
      else ++digits[i - 1];
    }
    while (digits.back() == '0') {
      digits.pop_back();
      ++e;
    }
  }
  const long n = static_cast<long>(digits.size());
  const long N = static_cast<long>(limit);
  // A lone 5 with e = -7 is still written .0000005 at width 32, but 1 with e = 7 would need eight
  // digits and takes an exponent.
  if (std::abs(e) > N || e + n > N) {
    std::string out = sign + digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    const long power = e + n - 1;
    std::string magnitude = std::to_string(std::abs(power));
    if (magnitude.size() < 2) magnitude = "0" + magnitude;
    return out + letter + (power >= 0 ? "+" : "-") + magnitude;
  }
  // How many digits stand before the point; zero or less means zeros follow the point first.
  const long p = e + n;
  if (p <= 0) return sign + "." + std::string(static_cast<size_t>(-p), '0') + digits;
  if (p < n) return sign + digits.substr(0, static_cast<size_t>(p)) + "." + digits.substr(static_cast<size_t>(p));
  return sign + digits + std::string(static_cast<size_t>(p - n), '0');
}

TEST(NumberToText, DocumentedCases) {
  for (const auto& c : qtest::textCases()) {
    EXPECT_EQ(numberToText(c.value, c.width), c.text) << c.text;
    // Holds the reference to the same cases, so that the random test below does not rest on an
    // unchecked one.
    EXPECT_EQ(referenceText(c.value, c.width), c.text) << "reference: " << c.text;
  }
}

TEST(NumberToText, HalvesGoUpAtWidth32AndDownAtWidth64) {
  // At width 64, 1000000000000001.625 goes up because .625 plus about .4998 passes 1, while .5
  // does not.
  struct Case {
    double value;
    int width;
    const char* text;
  } cases[] = {
      {10000005.0f, 32, " 1.000001E+07"},   // half of the eighth digit: up, not to even
      {-10000005.0f, 32, "-1.000001E+07"},  // away from zero
      {10000015.0f, 32, " 1.000002E+07"},
      {10000004.0f, 32, " 1E+07"},
      {16777216.0f, 32, " 1.677722E+07"},
      {0.01f, 32, " .01"},  // .009999999776: 9999999 plus 1 gives 10000000
      {1e11f, 32, " 1E+11"},
      {1000000000000001.5, 64, " 1000000000000001"},  // an exact half at the 17th digit: down
      {1000000000000000.5, 64, " 1000000000000000"},
      {1000000000000001.625, 64, " 1000000000000002"},
      {9999999999999999.0, 64, " 1D+16"},  // the double is 10^16
      {123456789012345.6, 64, " 123456789012345.6"},
      {std::numeric_limits<double>::max(), 64, " 1.797693134862316D+308"},
      {std::numeric_limits<double>::denorm_min(), 64, " 4.940656458412465D-324"},
      {-std::numeric_limits<double>::denorm_min(), 32, " 0"},  // no float is that small
      {std::numeric_limits<float>::max(), 32, " 3.402823E+38"},
      {std::numeric_limits<float>::denorm_min(), 32, " 1.401298E-45"},
      {0.001, 64, " .001"},
      {1e-17, 64, " 1D-17"},
      {123.0, 64, " 123"},
      {1234567.0, 32, " 1234567"},
      {12345678.0, 32, " 1.234568E+07"},
      {0.5e-6f, 32, " .0000005"},
  };
  for (const auto& c : cases) EXPECT_EQ(numberToText(c.value, c.width), c.text) << c.text;
}

// The reference has no branch for these, so they are checked only here.
TEST(NumberToText, InfinitiesAndNotANumber) {
  EXPECT_EQ(numberToText(HUGE_VAL, 64), " INF");
  EXPECT_EQ(numberToText(-HUGE_VAL, 32), "-INF");
  EXPECT_EQ(numberToText(1e300, 32), " INF");  // beyond the float range
  EXPECT_EQ(numberToText(std::nan(""), 64), " NAN");
}

TEST(NumberToText, RandomValuesMatchAnExactReference) {
  std::mt19937_64 rng(2100);
  for (int i = 0; i < 60000; ++i) {
    double value;
    switch (i % 5) {
      case 0:  // any finite double
        do value = doubleOfBits(rng()); while (!std::isfinite(value));
        break;
      case 1: {  // any finite float
        const uint32_t bits = static_cast<uint32_t>(rng());
        float f;
        std::memcpy(&f, &bits, 4);
        value = std::isfinite(f) ? f : 1.5;
        break;
      }
      case 2:  // short decimals, whose digits end early
        value = static_cast<double>(rng() % 100000) * std::pow(10.0, static_cast<int>(rng() % 40) - 20);
        break;
      case 3:  // whole numbers
        value = static_cast<double>(rng() >> (rng() % 64));
        break;
      default:  // subnormal doubles
        // A shift of 12 or more clears the sign and the exponent field, which leaves a subnormal
        // or zero.
        value = doubleOfBits(rng() >> (12 + rng() % 52));
        break;
    }
    for (int width : {32, 64}) {
      if (width == 32 && !std::isfinite(static_cast<float>(value))) continue;
      ASSERT_EQ(numberToText(value, width), referenceText(value, width))
          << std::hexfloat << value << " width " << width;
    }
  }
}

// ---------------------------------------------------------------------------
// The two directions together.

TEST(RoundTrip, EveryWholeFloatWrittenWithoutExponent) {
  // Stops at 9999999, the last whole number of seven digits. Floats hold whole numbers exactly up
  // to 2^24, so the cast loses nothing.
  for (int i = 0; i < 10000000; ++i) {
    const float value = static_cast<float>(i);
    const std::string text = numberToText(value, 32);
    if (numberFromText(text) != value) FAIL() << i << " -> \"" << text << '"';
    // For i = 0 this writes -0.0 as " 0"; the comparison by value accepts the plus zero read back.
    if (i % 7 == 0) {
      const std::string negative = numberToText(-value, 32);
      if (numberFromText(negative) != -value) FAIL() << -i << " -> \"" << negative << '"';
    }
  }
  EXPECT_EQ(numberToText(1e7f, 32), " 1E+07");
}

TEST(RoundTrip, WholeDoublesWrittenWithoutExponent) {
  std::mt19937_64 rng(366);
  for (int i = 0; i < 1000000; ++i) {
    // Whole numbers below 10^16 of every size; above 2^53 only even ones exist.
    double value = static_cast<double>((rng() >> (rng() % 64)) % 10000000000000000ull);
    if (rng() % 2) value = -value;
    const std::string text = numberToText(value, 64);
    ASSERT_EQ(text.find('D'), std::string::npos) << text;
    // A zero that was negated loses its sign in the text, so plus zero is expected for it; other
    // values must return bit for bit.
    ASSERT_EQ(bitsOf(numberFromText(text)), bitsOf(value == 0 ? 0.0 : value)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace quorvex
