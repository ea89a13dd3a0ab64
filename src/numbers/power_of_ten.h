// Power-of-ten tables: the 80-bit constants by which both number conversions
// scale, and the scaling step itself.
#pragma once

#include <limits>

namespace quorvex::power_of_ten {

// The conversions are exact only in the x87 extended format: a 64-bit
// significand with an explicit leading bit and a 15-bit exponent.
static_assert(std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384 &&
                  std::numeric_limits<long double>::is_iec559,
              "long double must be the 80-bit extended format");

// Group j, column d holds the 80-bit value nearest to 10^(d * 8^j) (those
// up to 10^27 are exact), written as 64-bit significand times a power of
// two; column 0 is unused. |q| <= 383 needs no octal digit above 5 in group
// 2, so that group ends at 10^320.
struct PowerTable {
  long double group0[8];
  long double group1[8];
  long double group2[6];

  static constexpr unsigned columns(int group) { return group == 2 ? 6 : 8; }
  constexpr long double at(int group, unsigned digit) const {
    return group == 0 ? group0[digit] : group == 1 ? group1[digit] : group2[digit];
  }
};

inline constexpr PowerTable kPositive = {
    {1.0L,
     0xA000000000000000p-60L,    // 10^1
     0xC800000000000000p-57L,    // 10^2
     0xFA00000000000000p-54L,    // 10^3
     0x9C40000000000000p-50L,    // 10^4
     0xC350000000000000p-47L,    // 10^5
     0xF424000000000000p-44L,    // 10^6
     0x9896800000000000p-40L,    // 10^7
    },
    {1.0L,
     0xBEBC200000000000p-37L,    // 10^8
     0x8E1BC9BF04000000p-10L,    // 10^16
     0xD3C21BCECCEDA100p+16L,    // 10^24
     0x9DC5ADA82B70B59Ep+43L,    // 10^32
     0xEB194F8E1AE525FDp+69L,    // 10^40
     0xAF298D050E4395D7p+96L,    // 10^48
     0x82818F1281ED44A0p+123L,   // 10^56
    },
    {1.0L,
     0xC2781F49FFCFA6D5p+149L,   // 10^64
     0x93BA47C980E98CE0p+362L,   // 10^128
     0xE070F78D3927556Bp+574L,   // 10^192
     0xAA7EEBFB9DF9DE8Ep+787L,   // 10^256
     0x81842F29F2CCE376p+1000L,  // 10^320
    },
};

// Group j, column d holds the 80-bit value nearest to 10^-(d * 8^j).
inline constexpr PowerTable kNegative = {
    {1.0L,
     0xCCCCCCCCCCCCCCCDp-67L,    // 10^-1
     0xA3D70A3D70A3D70Ap-70L,    // 10^-2
     0x83126E978D4FDF3Bp-73L,    // 10^-3
     0xD1B71758E219652Cp-77L,    // 10^-4
     0xA7C5AC471B478423p-80L,    // 10^-5
     0x8637BD05AF6C69B6p-83L,    // 10^-6
     0xD6BF94D5E57A42BCp-87L,    // 10^-7
    },
    {1.0L,
     0xABCC77118461CEFDp-90L,    // 10^-8
     0xE69594BEC44DE15Bp-117L,   // 10^-16
     0x9ABE14CD44753B53p-143L,   // 10^-24
     0xCFB11EAD453994BAp-170L,   // 10^-32
     0x8B61313BBABCE2C6p-196L,   // 10^-40
     0xBB127C53B17EC159p-223L,   // 10^-48
     0xFB158592BE068D2Fp-250L,   // 10^-56
    },
    {1.0L,
     0xA87FEA27A539E9A5p-276L,   // 10^-64
     0xDDD0467C64BCE4A1p-489L,   // 10^-128
     0x91FF83775423CC06p-701L,   // 10^-192
     0xC0314325637A193Ap-914L,   // 10^-256
     0xFD00B897478238D1p-1127L,  // 10^-320
    },
};

// 2^1024 - 2^970: the smallest magnitude that rounds to infinity in 64 bits.
inline constexpr long double kOverflowBound = 0xFFFFFFFFFFFFFC00p+960L;

// 1 - 922 * 2^-64: a scaled value at or above it would give a first digit
// of 10 once the rounding addend is added.
inline constexpr long double kDigitThreshold = 0xFFFFFFFFFFFFFC66p-64L;

// The 80-bit value nearest to 1/10.
inline constexpr long double kOneTenth = 0xCCCCCCCCCCCCCCCDp-67L;

// x * 10^q, one rounded multiplication per non-zero octal digit of |q|,
// lowest digit first. |q| <= 383.
inline long double scale(long double x, int q) {
  if (q == 0) return x;
  const auto& table = q > 0 ? kPositive : kNegative;
  const unsigned magnitude = q > 0 ? static_cast<unsigned>(q) : 0u - static_cast<unsigned>(q);
  const unsigned d0 = magnitude & 7, d1 = (magnitude >> 3) & 7, d2 = (magnitude >> 6) & 7;
  if (d0 != 0) x *= table.group0[d0];
  if (d1 != 0) x *= table.group1[d1];
  if (d2 != 0) x *= table.group2[d2];
  return x;
}

}  // namespace quorvex::power_of_ten
