#pragma once
// Sharpening: an unsharp mask in linear light.
#include "convert/hwy_tiers.h"
#include "convert/pixels.h"
#include "convert/plane.h"
#include "convert/settings.h"

namespace tavrix {

// Each colour becomes 2c - blur (the colour blurred by four 5x5 box passes), clamped to 0..1,
// blended 3:1 with the colour as it was, and at the low level 1:1 once more. With
// Sharpening::None every colour stays as it is, bit for bit. The fast one runs the passes on
// planes of one component with lanes of pixels, rows on every core: one per fast tier.
void sharpen(Sharpening level, Plane<Colour>& colour);
TAVRIX_PER_TIER(void sharpenFast(Sharpening level, Plane<Colour>& colour))

// One box-mean pass over clipped 5x5 windows: `to` (the size of `from`) = the means.
void boxPass(const Plane<Colour>& from, Plane<Colour>& to);
// One pixel's blend, from its colour and its blur.
void blendPixel(Sharpening level, const float blurred[3], Colour& colour);

}  // namespace tavrix
