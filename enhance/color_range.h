#pragma once
#include "convert/hwy_tiers.h"
#include "convert/state.h"

namespace tavrix {

// CubeCorners (PatternTables entries 16..39): corner k = (k >> 2 & 1, k >> 1 & 1, k & 1).
extern const float kCubeCorners[8][3];
constexpr double kHalfLevel = 0.18946457081379975;  // 0.5 ^ 2.4

// Stretches the gamut toward the RGB cube's corners (colour range high or maximum).
void stretchColorRange(ConversionState& s);
// The same, lanes of pixels making their choices side by side, rows on every core: one per
// fast tier.
TAVRIX_PER_TIER(void stretchColorRangeFast(ConversionState& s))

// Steps of the stage, shared by both kernels and exposed for tests.
// The corner search over rows y0..y1 - 1: each corner keeps the first pixel in scan order
// of least distance (clipped at 0; the stored distance is that of the unclipped colour).
void startCorners(float found[8][4]);
void findCorners(const ConversionState& s, int y0, int y1, float found[8][4]);
// RangeTargets and RangeSources from the corners' finds in RangeTargets rows 0-7.
void finishRangeTables(ConversionState& s);
void buildRangeTables(ConversionState& s);
void decomposePixel(const ConversionState& s, const float t[3], float out[3]);
// The row of RangeTargets nearest to e, from 1e10 with a strict '<'.
int nearestRangeTarget(const ConversionState& s, const float e[3]);
// The stage's result for one pixel, into WorkPixel slots 0-2, 3-5 and 6-8.
void storeStretched(ConversionState& s, int y, int x, const float out[3]);

}  // namespace tavrix
