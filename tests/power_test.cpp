#include "convert/power.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "convert/bit_cast.h"

namespace tavrix {
namespace {

// x^y, its correctly rounded double and that double rounded to float: references computed
// with Python's decimal module at 100 digits. The last five lie next to a float midpoint,
// where glibc's pow misses the correctly rounded double by an ulp and so picks the other float.
struct PowerCase {
  double x, y, exact;
  float asFloat;
};
const PowerCase kCases[] = {
    {0x1.0000000000000p-1, 2.4, 0x1.8406003b2ae5dp-3, 0x1.8406p-3f},
    {0x1.75e9e1b089a02p-1, 0.4166666666666667, 0x1.c1277c37076f7p-1, 0x1.c1277cp-1f},
    {0x1.0624dd2f1a9fcp-10, 0.3333333333333333, 0x1.999999999999bp-4, 0x1.99999ap-4f},
    {0x1.edd2f1a9fbe77p+6, 0.3333333333333333, 0x1.3ead4f488ee35p+2, 0x1.3ead5p+2f},
    {0x1.930be0ded288dp-7, 2.4, 0x1.b502c35ac9790p-16, 0x1.b502c4p-16f},
    {0x1.fae147ae147aep-1, 0.4166666666666667, 0x1.fddc43ebc2d13p-1, 0x1.fddc44p-1f},
    {0x1.e000000000000p+2, 0.5, 0x1.5e8add236a58fp+1, 0x1.5e8adep+1f},
    {0x1.9e3787716a0ecp-5, 0.3333333333333333, 0x1.7aa82d0000001p-2, 0x1.7aa82ep-2f},
    {0x1.c90e7caf8ed11p-2, 2.4, 0x1.277c9b0000000p-3, 0x1.277c9cp-3f},
    {0x1.987c07e893026p-2, 0.4166666666666667, 0x1.5d1d5d0000001p-1, 0x1.5d1d5ep-1f},
    {0x1.dcb380c2bc8a3p-1, 0.3333333333333333, 0x1.f3f3d50000000p-1, 0x1.f3f3d4p-1f},
    {0x1.9ed984d2635cfp-11, 0.3333333333333333, 0x1.7ad982fffffffp-4, 0x1.7ad982p-4f},
};

TEST(ExactPower, IsCorrectlyRounded) {
  for (const auto& c : kCases) EXPECT_EQ(exactPower(c.x, c.y), c.exact) << std::hexfloat << c.x << " ^ " << c.y;
}

TEST(PowerAsFloat, RoundsTheCorrectlyRoundedPower) {
  for (const auto& c : kCases) EXPECT_EQ(powerAsFloat(c.x, c.y), c.asFloat) << std::hexfloat << c.x << " ^ " << c.y;
}

// Squares of float midpoints, nudged by a few ulps: the sums whose root decides a float.
TEST(ExactPower, PowerOneHalfIsTheSquareRoot) {
  uint64_t state = 88172645463325252ull;
  auto next = [&] { return state ^= state << 13, state ^= state >> 7, state ^= state << 17; };
  int differing = 0;
  for (int i = 0; i < 100000; ++i) {
    const float f = float(next() % 100000000) / 1000.0f + 0.001f;
    const double mid = (double(f) + double(std::nextafter(f, 1e30f))) / 2;
    uint64_t bits;
    const double square = mid * mid;
    std::memcpy(&bits, &square, 8);
    bits += next() % 64 - 32;
    double x;
    std::memcpy(&x, &bits, 8);
    differing += exactPower(x, 0.5) != std::sqrt(x);
  }
  EXPECT_EQ(differing, 0);
}

// The quick cube root against the power it stands for: every float of two whole octaves
// (where Lab's inputs lie), random doubles over its range and beyond, the table's cube roots,
// and doubles next to the float midpoints of cube roots, where the quick answer must give way.
TEST(CubeRootAsFloat, IsPowerAsFloatOfTheThird) {
  constexpr double kThird = 0.3333333333333333;
  int differing = 0, checked = 0;
  auto check = [&](double x) {
    ++checked;
    if (cubeRootAsFloat(x) != powerAsFloat(x, kThird)) {
      if (++differing <= 5) ADD_FAILURE() << std::hexfloat << x;
    }
  };
  for (float f = 0.25f; f < 1.0f; f = std::nextafter(f, 2.0f))
    if (bitCast<uint32_t>(f) % 3 == 0) check(f);  // a third of them: the octaves' every residue
  uint64_t state = 88172645463325252ull;
  auto next = [&] { return state ^= state << 13, state ^= state >> 7, state ^= state << 17; };
  for (int i = 0; i < 200000; ++i) check(std::ldexp(double(next() >> 11) * 0x1p-53 + 0.5, int(next() % 20) - 12));
  for (int i = 0; i < 100000; ++i) {
    const float f = float(0.1 + double(next() >> 11) * 0x1p-53 * 2.3);
    const double mid = (double(f) + double(std::nextafter(f, 1e30f))) / 2;
    check(bitCast<double>(bitCast<uint64_t>(mid * mid * mid) + next() % 64 - 32));
  }
  for (const auto& c : kCases)
    if (c.y == kThird) {
      check(c.x);
      EXPECT_EQ(cubeRootAsFloat(c.x), c.asFloat) << std::hexfloat << c.x;
    }
  EXPECT_EQ(differing, 0) << "of " << checked;
  EXPECT_EQ(cubeRootAsFloat(0.0), 0.0f);
  EXPECT_TRUE(std::isnan(cubeRootAsFloat(std::nan(""))));
}

TEST(PowerAsFloat, SpecialValuesArePows) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(powerAsFloat(0.0, 2.4), 0.0f);
  EXPECT_EQ(powerAsFloat(inf, 0.3333333333333333), float(inf));
  EXPECT_TRUE(std::isnan(powerAsFloat(std::nan(""), 2.4)));
  EXPECT_TRUE(std::isnan(powerAsFloat(-0.5, 2.4)));
}

}  // namespace
}  // namespace tavrix
