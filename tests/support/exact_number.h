// Exact arithmetic for checking the number conversions: unbounded natural
// numbers, and the 80-bit extended format emulated with integers only (no
// floating-point instruction is involved in any result here).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qtest {

// A natural number of any size, 32-bit limbs, lowest first.
class BigNat {
 public:
  BigNat() = default;
  explicit BigNat(uint64_t v) {
    while (v != 0) {
      limbs_.push_back(static_cast<uint32_t>(v));
      v >>= 32;
    }
  }

  static BigNat powerOfTen(int n) {
    BigNat r(1);
    for (int i = 0; i < n; ++i) r.mulSmall(10);
    return r;
  }
  static BigNat powerOfTwo(int n) {
    BigNat r(1);
    r.shiftLeft(n);
    return r;
  }

  bool isZero() const { return limbs_.empty(); }

  int bitLength() const {
    if (limbs_.empty()) return 0;
    int top = 32;
    while (!(limbs_.back() >> (top - 1) & 1)) --top;
    return static_cast<int>(limbs_.size() - 1) * 32 + top;
  }

  bool bit(int i) const {
    const size_t limb = static_cast<size_t>(i) / 32;
    return i >= 0 && limb < limbs_.size() && (limbs_[limb] >> (i % 32) & 1);
  }

  // True when every bit below position i is zero.
  bool zeroBelow(int i) const {
    for (int j = 0; j < i; ++j)
      if (bit(j)) return false;
    return true;
  }

  // The 64 bits from position `from` upwards.
  uint64_t bits64(int from) const {
    uint64_t r = 0;
    for (int j = 63; j >= 0; --j) r = r << 1 | (bit(from + j) ? 1 : 0);
    return r;
  }

  uint64_t toU64() const { return bits64(0); }

  BigNat& mulSmall(uint32_t f) {
    uint64_t carry = 0;
    for (auto& limb : limbs_) {
      const uint64_t t = static_cast<uint64_t>(limb) * f + carry;
      limb = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    if (carry) limbs_.push_back(static_cast<uint32_t>(carry));
    trim();
    return *this;
  }

  BigNat& add(const BigNat& o) {
    if (o.limbs_.size() > limbs_.size()) limbs_.resize(o.limbs_.size(), 0);
    uint64_t carry = 0;
    for (size_t i = 0; i < limbs_.size(); ++i) {
      const uint64_t t = static_cast<uint64_t>(limbs_[i]) + (i < o.limbs_.size() ? o.limbs_[i] : 0) + carry;
      limbs_[i] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    if (carry) limbs_.push_back(static_cast<uint32_t>(carry));
    return *this;
  }

  // Requires *this >= o.
  BigNat& sub(const BigNat& o) {
    int64_t borrow = 0;
    for (size_t i = 0; i < limbs_.size(); ++i) {
      int64_t t = static_cast<int64_t>(limbs_[i]) - (i < o.limbs_.size() ? o.limbs_[i] : 0) - borrow;
      borrow = t < 0;
      if (t < 0) t += int64_t{1} << 32;
      limbs_[i] = static_cast<uint32_t>(t);
    }
    trim();
    return *this;
  }

  BigNat& shiftLeft(int n) {
    if (limbs_.empty() || n == 0) return *this;
    const int whole = n / 32, part = n % 32;
    std::vector<uint32_t> r(static_cast<size_t>(whole), 0);
    uint32_t carry = 0;
    for (uint32_t limb : limbs_) {
      r.push_back(part ? (limb << part | carry) : limb);
      carry = part ? limb >> (32 - part) : 0;
    }
    if (carry) r.push_back(carry);
    limbs_ = std::move(r);
    return *this;
  }

  BigNat& shiftRight(int n) {
    const size_t whole = static_cast<size_t>(n / 32);
    const int part = n % 32;
    if (whole >= limbs_.size()) {
      limbs_.clear();
      return *this;
    }
    std::vector<uint32_t> r(limbs_.begin() + static_cast<std::ptrdiff_t>(whole), limbs_.end());
    if (part) {
      for (size_t i = 0; i < r.size(); ++i)
        r[i] = r[i] >> part | (i + 1 < r.size() ? r[i + 1] << (32 - part) : 0);
    }
    limbs_ = std::move(r);
    trim();
    return *this;
  }

  friend int compare(const BigNat& a, const BigNat& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (size_t i = a.limbs_.size(); i-- > 0;)
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    return 0;
  }
  friend bool operator<(const BigNat& a, const BigNat& b) { return compare(a, b) < 0; }
  friend bool operator==(const BigNat& a, const BigNat& b) { return compare(a, b) == 0; }

  std::string decimal() const {
    if (limbs_.empty()) return "0";
    std::vector<uint32_t> n = limbs_;
    std::string out;
    while (!n.empty()) {
      uint64_t rem = 0;
      for (size_t i = n.size(); i-- > 0;) {
        const uint64_t cur = rem << 32 | n[i];
        n[i] = static_cast<uint32_t>(cur / 10);
        rem = cur % 10;
      }
      out.push_back(static_cast<char>('0' + rem));
      while (!n.empty() && n.back() == 0) n.pop_back();
    }
    std::reverse(out.begin(), out.end());
    return out;
  }

 private:
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }
  std::vector<uint32_t> limbs_;
};

// floor(a / b) for b > 0, by binary long division.
inline BigNat divide(const BigNat& a, const BigNat& b, BigNat* remainder = nullptr) {
  BigNat q, r;
  for (int i = a.bitLength() - 1; i >= 0; --i) {
    r.shiftLeft(1);
    if (a.bit(i)) r.add(BigNat(1));
    q.shiftLeft(1);
    if (!(r < b)) {
      r.sub(b);
      q.add(BigNat(1));
    }
  }
  if (remainder) *remainder = r;
  return q;
}

// A positive 80-bit extended value m * 2^e with 2^63 <= m < 2^64, or zero
// (m == 0).
struct Extended {
  uint64_t m = 0;
  int e = 0;

  friend bool operator==(const Extended&, const Extended&) = default;
};

// Rounds num / 2^shift (shift may be negative: a multiplication) to an
// Extended, nearest with ties to even.
inline Extended nearestExtended(const BigNat& num, int shift = 0) {
  if (num.isZero()) return {};
  const int length = num.bitLength();
  const int drop = length - 64;  // bits below the significand
  Extended r;
  if (drop <= 0) {
    r.m = num.toU64() << -drop;
    r.e = drop - shift;
    return r;
  }
  r.m = num.bits64(drop);
  r.e = drop - shift;
  const bool half = num.bit(drop - 1);
  const bool sticky = !num.zeroBelow(drop - 1);
  if (half && (sticky || (r.m & 1))) {
    if (++r.m == 0) {
      r.m = uint64_t{1} << 63;
      ++r.e;
    }
  }
  return r;
}

// The Extended nearest to 10^n, n of either sign.
inline Extended nearestPowerOfTen(int n) {
  if (n >= 0) return nearestExtended(BigNat::powerOfTen(n));
  const BigNat divisor = BigNat::powerOfTen(-n);
  const int shift = divisor.bitLength() + 66;
  BigNat remainder;
  BigNat q = divide(BigNat::powerOfTwo(shift), divisor, &remainder);
  // A non-zero remainder is below the last bit of q: keep it as a sticky bit.
  q.shiftLeft(1);
  if (!remainder.isZero()) q.add(BigNat(1));
  return nearestExtended(q, shift + 1);
}

// a * b rounded to 64 bits, nearest with ties to even.
inline Extended multiply(const Extended& a, const Extended& b) {
  if (a.m == 0 || b.m == 0) return {};
  __extension__ typedef unsigned __int128 U128;
  const U128 p = static_cast<U128>(a.m) * b.m;
  const int drop = (p >> 127) ? 64 : 63;
  Extended r;
  r.m = static_cast<uint64_t>(p >> drop);
  r.e = a.e + b.e + drop;
  const bool half = (p >> (drop - 1)) & 1;
  const bool sticky = (p & ((static_cast<U128>(1) << (drop - 1)) - 1)) != 0;
  if (half && (sticky || (r.m & 1))) {
    if (++r.m == 0) {
      r.m = uint64_t{1} << 63;
      ++r.e;
    }
  }
  return r;
}

inline int compare(const Extended& a, const Extended& b) {
  if (a.m == 0 || b.m == 0) return a.m == b.m ? 0 : (a.m == 0 ? -1 : 1);
  if (a.e != b.e) return a.e < b.e ? -1 : 1;
  return a.m == b.m ? 0 : (a.m < b.m ? -1 : 1);
}

// The exact Extended of a finite double's magnitude.
inline Extended extendedOfDouble(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  const int field = static_cast<int>(bits >> 52 & 0x7FF);
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  int e;
  if (field == 0) {
    if (m == 0) return {};
    e = -1074;
  } else {
    m |= uint64_t{1} << 52;
    e = field - 1075;
  }
  while (!(m >> 63)) {
    m <<= 1;
    --e;
  }
  return {m, e};
}

// The bits of the 80-bit long double in memory, as an Extended (positive,
// normal values only).
inline Extended extendedOfLongDouble(long double x) {
  unsigned char bytes[10];
  std::memcpy(bytes, &x, 10);
  Extended r;
  std::memcpy(&r.m, bytes, 8);
  uint16_t se;
  std::memcpy(&se, bytes + 8, 2);
  if (r.m == 0) return {};
  r.e = (se & 0x7FFF) - 16383 - 63;
  return r;
}

// Rounds to a double's bits (nearest, ties to even; subnormals and zero
// below the normal range); *overflow tells whether it rounds to infinity.
inline uint64_t doubleBitsOf(const Extended& x, bool* overflow) {
  *overflow = false;
  if (x.m == 0) return 0;
  __extension__ typedef unsigned __int128 U128;
  const int top = x.e + 63;  // x is in [2^top, 2^(top+1))
  const int shift = top >= -1022 ? 11 : 11 + (-1022 - top);
  if (shift > 120) return 0;
  const U128 wide = static_cast<U128>(x.m);
  uint64_t r = static_cast<uint64_t>(wide >> shift);
  const bool half = (wide >> (shift - 1)) & 1;
  const bool sticky = (wide & ((static_cast<U128>(1) << (shift - 1)) - 1)) != 0;
  if (half && (sticky || (r & 1))) ++r;
  if (top < -1022) return r;  // subnormal, or the smallest normal after rounding up
  int field = top + 1023;
  if (r >> 53) {
    r >>= 1;
    ++field;
  }
  if (field >= 2047) {
    *overflow = true;
    return 0x7FF0'0000'0000'0000ull;
  }
  return static_cast<uint64_t>(field) << 52 | (r & ((uint64_t{1} << 52) - 1));
}

}  // namespace qtest
