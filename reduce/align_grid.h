#pragma once
// Cell grid alignment, for a 327x207 picture: the 320x200 window of it whose 8x8 cells hold
// the fewest distinct nearest palette entries.
#include <cstdint>

#include "convert/hwy_tiers.h"
#include "convert/palette.h"
#include "convert/picture.h"
#include "convert/pixels.h"
#include "convert/plane.h"

namespace tavrix {

struct GridOffset {
  int dy = 0, dx = 0;
};

// `gridEntries` (made at the picture's size) gets each pixel's entry nearest its mixed colour
// (Lab, squared distance); then the window is kept of `mixed`, `plans`, `gridEntries` and
// `preview`, which are 320x200 from then on. The fast one searches through lanes of entries
// and counts by presence masks, on every core: one per fast tier.
void alignCellGrid(const PaletteTables& palette, Plane<Colour>& mixed, Plane<CandidateList>& plans,
                   Plane<uint8_t>& gridEntries, Picture& preview);
TAVRIX_PER_TIER(void alignCellGridFast(const PaletteTables& palette, Plane<Colour>& mixed, Plane<CandidateList>& plans,
                                       Plane<uint8_t>& gridEntries, Picture& preview))

// The steps of the stage, exposed for tests. An entry nearer than 1e14 is found for every
// colour a mix can make; where none is (NaN, huge colours), the plan's first entry stands.
void storeNearestEntries(const PaletteTables& palette, const Plane<Colour>& mixed, const Plane<CandidateList>& plans,
                         Plane<uint8_t>& gridEntries);
TAVRIX_PER_TIER(void storeNearestEntriesFast(const PaletteTables& palette, const Plane<Colour>& mixed,
                                             const Plane<CandidateList>& plans, Plane<uint8_t>& gridEntries))
GridOffset searchGridOffset(const Plane<uint8_t>& gridEntries);
GridOffset searchGridOffsetFast(const Plane<uint8_t>& gridEntries);  // the same in every fast tier
void cutToWindow(GridOffset offset, Plane<Colour>& mixed, Plane<CandidateList>& plans, Plane<uint8_t>& gridEntries,
                 Picture& preview);

}  // namespace tavrix
