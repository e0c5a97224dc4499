#pragma once
// The power function of the colour formulas, the same on every platform. The maths library's
// pow is not: glibc's now and then misses the correctly rounded result by an ulp, in other
// calls on processors with and without FMA, and Emscripten's differs from both. Where that
// ulp would move a rounded result, the correctly rounded power decides.
#include <cmath>
#include <cstdint>
#include <limits>

#include "convert/bit_cast.h"

namespace tavrix {

// x^y correctly rounded to double (up to an error of about 2^-100 of the result: only a
// value that close to a midpoint could round the wrong way), for finite x > 0 and results in
// the normal range. It uses + - * / alone, in double-double arithmetic, so every platform
// computes the same bits. About a hundred times slower than pow.
double exactPower(double x, double y);

// round(x^y) for a rounding `round` that never decreases (a conversion to float, a clamped
// rounding to an integer), as it rounds the correctly rounded x^y. pow is within an ulp of
// that, so where the doubles two ulps either side of pow's result round alike, pow's result
// answers; elsewhere exactPower does. Special values (x <= 0, infinity, NaN) are pow's, which
// every maths library gives exactly.
template <typename Round>
auto roundedPower(double x, double y, Round round) {
  const double p = std::pow(x, y);
  const auto r = round(p);
  if (!(x > 0 && x < std::numeric_limits<double>::infinity())) return r;
  const uint64_t bits = bitCast<uint64_t>(p);
  if (round(bitCast<double>(bits + 2)) == r && round(bitCast<double>(bits - 2)) == r) return r;
  return round(exactPower(x, y));
}

// float(x^y), rounding the correctly rounded power.
inline float powerAsFloat(double x, double y) {
  return roundedPower(x, y, [](double p) { return float(p); });
}

// powerAsFloat(x, 0.3333333333333333), the power of Lab's formula, in about a third of pow's
// time. Three Halley steps from a guess made of x's bits give the cube root within a few
// ulps; 0.3333333333333333 lies 2^-54 below 1/3, which moves x^y by under 2^-51 of itself
// for these x. Where the float is the same at 2^-40 either side, it is the answer; elsewhere
// (about one x in 30,000) powerAsFloat decides. Outside [2^-10, 16], powerAsFloat always.
inline float cubeRootAsFloat(double x) {
  if (!(x >= 0x1p-10 && x <= 16)) return powerAsFloat(x, 0.3333333333333333);
  double y = bitCast<double>(bitCast<uint64_t>(x) / 3 + 0x2A9F7893782DA1CEull);  // within 10 %
  for (int step = 0; step < 3; ++step) {
    const double y3 = y * y * y;
    y = y * (y3 + 2 * x) / (2 * y3 + x);
  }
  const float low = float(y * (1 - 0x1p-40)), high = float(y * (1 + 0x1p-40));
  return low == high ? low : powerAsFloat(x, 0.3333333333333333);
}

}  // namespace tavrix
