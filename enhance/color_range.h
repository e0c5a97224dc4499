#pragma once
// Input colour range: the picture's gamut stretched toward the RGB cube's corners.
#include "convert/hwy_tiers.h"
#include "convert/pixels.h"
#include "convert/plane.h"
#include "convert/settings.h"

namespace tavrix {

// The eight corners, corner k = (k >> 2 & 1, k >> 1 & 1, k & 1).
extern const float kCubeCorners[8][3];
constexpr double kHalfLevel = 0.18946457081379975;  // 0.5 ^ 2.4

// What each colour is decomposed by: 16 targets (the corners as the picture reaches them, and
// their half levels) and the 16 sources that stand for them (the corners themselves and
// theirs). Column 3 of targets 0-7 holds, while they are found, the distance of each
// corner's nearest colour.
struct RangeTables {
  float targets[16][4] = {};
  float sources[16][4] = {};
};

// Every colour of `colour` (high or maximum range) becomes the mean of the sources of 128
// sequential choices of the nearest target, each compensating the error of those before.
// Returns the tables it chose by. The fast one takes lanes of pixels making their choices side
// by side, rows on every core: one per fast tier.
RangeTables stretchColorRange(ColorRange level, Plane<Colour>& colour);
TAVRIX_PER_TIER(RangeTables stretchColorRangeFast(ColorRange level, Plane<Colour>& colour))

// Steps of the stage, shared by both kernels and exposed for tests.
// The corner search over rows y0..y1 - 1: each corner keeps the first colour in scan order
// of least distance (clipped at 0; the stored distance is that of the unclipped colour).
void startCorners(float found[8][4]);
void findCorners(const Plane<Colour>& colour, int y0, int y1, float found[8][4]);
// The targets and sources from the corners' finds in targets 0-7.
void finishRangeTables(ColorRange level, RangeTables& tables);
RangeTables buildRangeTables(ColorRange level, const Plane<Colour>& colour);
void decomposePixel(const RangeTables& tables, const float t[3], float out[3]);
// The target nearest to e, from 1e10 with a strict '<'.
int nearestRangeTarget(const RangeTables& tables, const float e[3]);

}  // namespace tavrix
