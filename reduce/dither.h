#pragma once
#include <array>

#include "convert/hwy_tiers.h"
#include "convert/random.h"
#include "convert/state.h"

namespace tavrix {

// PatternTables entries 0-15: the 4x4 Bayer matrix, row = y mod 4, column = x mod 4.
extern const int kBayer4[4][4];

// LabPair 3-5 = Lab of the mixed colour; LabPair 0-2 = the dithered colour chosen by the
// dither option, then averaged 50/50 with slots 3-5. "Random dither" draws from `random`.
void buildLabPairs(ConversionState& s, Random& random);
// The same: rows on every core where pixels stand alone, Floyd-Steinberg as a two-core
// wavefront, nearest entries through the lane search: one per fast tier.
TAVRIX_PER_TIER(void buildLabPairsFast(ConversionState& s, Random& random))

// Steps shared by both kernels.
// Pattern and random dither: LabPair 0-2 = PaletteLab of one of the pixel's candidates, one
// random draw per pixel in scan order.
void pickCandidates(ConversionState& s, Random& random);
// The clamped current colour's Lab (no dither, or the start of a Floyd-Steinberg pixel).
std::array<float, 3> clampedLab(const float* colour);
// Floyd-Steinberg once the nearest entry p of the clamped colour is known: LabPair 0-2 =
// PaletteLab of p, and the error, measured in linear RGB from the unclamped colour, to the
// neighbours not yet visited.
void diffuseError(ConversionState& s, int y, int x, int p);
// LabPair 0-2 = half of itself plus half of LabPair 3-5, rows y0..y1 - 1.
void blendLabPairs(ConversionState& s, int y0, int y1);

}  // namespace tavrix
