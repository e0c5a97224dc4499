#pragma once
// XS-DFLI: a horizontal shift per raster line, the rows stored rotated by it, and the
// generated viewer routine that sets the TED's scroll on every line pair.
#include <cstdint>
#include <span>

#include "convert/hwy_tiers.h"
#include "convert/state.h"

namespace tavrix {

constexpr int kRasterRoutineLength = 2761;  // $2000-$2AC8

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
// The routine itself, at $2000, for the 200 line shifts given.
void writeRasterRoutine(PrgImage& prg, std::span<const int32_t> lineShift);
// Where the routine holds row y's shift, as $FF07's value (shift + 8: 40 columns). Piece p
// stores the values of rows 2p - 1 and 2p; rows 0 and 199 are also held in piece 0's first
// and piece 100's second place, which stand for no row.
int lineShiftAddress(int y);

// The end of row group g, after its 40 cells are encoded.
void fixLastCell(ConversionState& s, int group);
void rotatePreviewRows(ConversionState& s, int group);

}  // namespace tavrix
