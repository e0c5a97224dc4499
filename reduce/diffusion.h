#pragma once
// Error diffusion, shared by the Floyd-Steinberg and the mix-aware dither.
#include "convert/pixels.h"

namespace tavrix {

// Adds n/16 of the error e to a neighbour's colour: Floyd-Steinberg's weights are 7 to the
// right, 3, 5 and 1 below.
inline void diffuse(Colour& w, const float e[3], int n) {
  for (int c = 0; c < 3; ++c) w[c] = float(double(w[c]) + double(e[c]) * n / 16);
}

}  // namespace tavrix
