#pragma once
// XS-DFLI: a horizontal shift per raster line, chosen so that each line pair's 8x2 cells hold
// the fewest different colours, and the rows stored rotated by it. The viewer routine that
// sets the shifts is plus4/raster_routine.h's.
#include <cstdint>

#include "convert/hwy_tiers.h"
#include "convert/palette.h"
#include "convert/picture.h"
#include "convert/pixels.h"
#include "convert/plane.h"
#include "plus4/prg_image.h"

namespace tavrix {

// `shiftEntries` (made at the picture's size) = each pixel's entry nearest its mixed Lab (Lab
// distance). The fast one searches through lanes of entries, rows on every core.
void findNearestEntries(const PaletteTables& palette, const Plane<LabPair>& labPairs, Plane<uint8_t>& shiftEntries);
TAVRIX_PER_TIER(void findNearestEntriesFast(const PaletteTables& palette, const Plane<LabPair>& labPairs,
                                            Plane<uint8_t>& shiftEntries))
// Every row's shift: per line pair the two shifts under which its 8x2 cells hold the fewest
// different entries; the fast one (the same in every fast tier) counts by presence masks, on
// every core.
void searchLineShifts(const Plane<uint8_t>& shiftEntries, LineShifts& shifts);
void searchLineShiftsFast(const Plane<uint8_t>& shiftEntries, LineShifts& shifts);

// The pixels a line pair's shifts move past the right edge all take their mean colour, and
// every row is then stored rotated left by its shift: the Lab pairs, or under the mix-aware
// dither, which starts from the mixed colours, those (and with them the dither's choices).
void smoothShiftedEdge(const LineShifts& shifts, Plane<LabPair>& labPairs);
void rotateShiftedRows(const LineShifts& shifts, Plane<LabPair>& labPairs);
void smoothShiftedColours(const LineShifts& shifts, Plane<Colour>& mixed);
void rotateShiftedColours(const LineShifts& shifts, Plane<Colour>& mixed, Plane<CandidateList>& plans,
                          Plane<uint8_t>* gridEntries);

// The end of row group g, after its 40 cells are encoded.
void fixLastCell(const LineShifts& shifts, int group, PrgImage& prg);
void rotatePreviewRows(const LineShifts& shifts, int group, Picture& preview);

}  // namespace tavrix
