#pragma once
// XS-DFLI: a horizontal shift per raster line and the rows stored rotated by it; the viewer
// routine that sets the shifts is plus4/raster_routine.h's.
#include <cstdint>
#include <span>

#include "convert/hwy_tiers.h"
#include "convert/state.h"

namespace tavrix {

// NearestEntry of every pixel into SourceBytes slot 0; the fast one of each tier through the
// lane search, rows on every core.
void findNearestEntries(ConversionState& s);
TAVRIX_PER_TIER(void findNearestEntriesFast(ConversionState& s))
// LineShift of every row: per line pair the two shifts under which its 8x2 cells hold the
// fewest different nearest entries; the fast one (the same in every fast tier) counts by
// presence masks, on every core.
void searchLineShifts(ConversionState& s);
void searchLineShiftsFast(ConversionState& s);
void smoothShiftedEdge(ConversionState& s);
void rotateShiftedRows(ConversionState& s);  // LabPair row y rotated left by LineShift[y]
// The same for the mix-aware dither, which starts from the working colours: their edge
// pixels averaged (WorkPixel 0-2), then WorkPixel and CandidateList rows rotated.
void smoothShiftedColours(ConversionState& s);
void rotateShiftedColours(ConversionState& s);
void generateRasterRoutine(ConversionState& s);

// The end of row group g, after its 40 cells are encoded.
void fixLastCell(ConversionState& s, int group);
void rotatePreviewRows(ConversionState& s, int group);

}  // namespace tavrix
