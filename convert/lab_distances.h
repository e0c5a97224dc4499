#pragma once
// The palette as lanes, and the checked root, for the fast kernels' Lab distances: bit-exact
// with labDistance and labDistanceSquared. The lane code itself is in lab_distances-inl.h.
#include <cmath>
#include <cstdint>

#include "convert/bit_cast.h"
#include "convert/palette.h"

namespace tavrix {

// float(pow(sum, 0.5)) through the hardware square root. The two differ by about an ulp
// at most, which moves the float only when the double lies next to a float rounding
// boundary: there, and for 0, infinity or NaN, pow itself answers.
inline float rootLikePow(double sum) {
  const double r = std::sqrt(sum);
  const float f = float(r);
  const uint64_t bits = bitCast<uint64_t>(r);
  if (float(bitCast<double>(bits + 2)) == f && float(bitCast<double>(bits - 2)) == f) return f;
  return float(std::pow(sum, 0.5));
}

struct PaletteLabSoA {
  alignas(64) double l[128], a[128], b[128];
  // For a float pass that ranks entries by |p|^2 - 2 q.p (entries 0..6 far away).
  alignas(64) float nl[128], na[128], nb[128], p2[128];
  float maxP2 = 0;
  explicit PaletteLabSoA(const PaletteTables& p);
};

}  // namespace tavrix
