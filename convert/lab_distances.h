#pragma once
// The palette as lanes, and the root, for the fast kernels' Lab distances: bit-exact with
// labDistance and labDistanceSquared. The lane code itself is in lab_distances-inl.h.
#include <cmath>
#include "convert/palette.h"

namespace tavrix {

// labDistance's root of a sum of squares: the power 0.5 correctly rounded, which is the
// square root.
inline float distanceRoot(double sum) { return float(std::sqrt(sum)); }

struct PaletteLabSoA {
  alignas(64) double l[128], a[128], b[128];
  // For a float pass that ranks entries by |p|^2 - 2 q.p (entries 0..6 far away).
  alignas(64) float nl[128], na[128], nb[128], p2[128];
  float maxP2 = 0;
  explicit PaletteLabSoA(const PaletteTables& p);
};

}  // namespace tavrix
