#pragma once
// The Lab pairs the pairings measure by: the Lab of each mixed colour, and the dithered
// colour that the dither option chooses, averaged half and half with it.
#include <array>

#include "convert/hwy_tiers.h"
#include "convert/palette.h"
#include "convert/pixels.h"
#include "convert/plane.h"
#include "convert/random.h"

namespace tavrix {

// The 4x4 Bayer matrix, row y mod 4, column x mod 4: which of its 16 candidates (darkest
// first) the pattern dither gives a pixel.
extern const int kBayer4[4][4];

// Each pixel's mixed half = the Lab of its mixed colour. The fast one takes the Lab colours,
// which repeat, from a memory of them, rows on every core: one per fast tier.
void mixedLab(const Plane<Colour>& mixed, Plane<LabPair>& labPairs);
TAVRIX_PER_TIER(void mixedLabFast(const Plane<Colour>& mixed, Plane<LabPair>& labPairs))

// The dithers: each fills the dithered half of every pixel.
// No dither: the Lab of the mixed colour clamped to 0..1.
void noDither(const Plane<Colour>& mixed, Plane<LabPair>& labPairs);
TAVRIX_PER_TIER(void noDitherFast(const Plane<Colour>& mixed, Plane<LabPair>& labPairs))
// Floyd-Steinberg in scan order: the palette Lab of the entry nearest the clamped colour;
// the error, measured in linear RGB from the unclamped colour, is added into `mixed` at the
// neighbours not yet visited. The fast one runs as a two-core wavefront.
void floydSteinberg(const PaletteTables& palette, Plane<Colour>& mixed, Plane<LabPair>& labPairs);
TAVRIX_PER_TIER(void floydSteinbergFast(const PaletteTables& palette, Plane<Colour>& mixed, Plane<LabPair>& labPairs))
// Pattern and random: the palette Lab of one of the pixel's choices, by the Bayer matrix or
// by one draw of `random` per pixel in scan order.
void patternDither(const PaletteTables& palette, const DitherChoices& choices, Plane<LabPair>& labPairs);
void randomDither(const PaletteTables& palette, const DitherChoices& choices, Random& random, Plane<LabPair>& labPairs);

// Each dithered half = half of itself plus half of the mixed half.
void blendLabPairs(Plane<LabPair>& labPairs);
TAVRIX_PER_TIER(void blendLabPairsFast(Plane<LabPair>& labPairs))

// Steps shared by both kernels.
// The clamped colour's Lab (no dither, or the start of a Floyd-Steinberg pixel).
Lab clampedLab(const Colour& colour);
// A Floyd-Steinberg pixel once the nearest entry p of its clamped colour is known.
void diffuseError(const PaletteTables& palette, Plane<Colour>& mixed, Plane<LabPair>& labPairs, int y, int x, int p);
void blendLabPairRows(Plane<LabPair>& labPairs, int y0, int y1);

}  // namespace tavrix
