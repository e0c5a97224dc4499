#pragma once
#include "convert/hwy_tiers.h"
#include "convert/state.h"
#include "plus4/addresses.h"
#include "plus4/prg_image.h"

namespace tavrix {

// A cell's pixel window, rows r0..r1 and columns x0..x1 inclusive.
struct CellWindow {
  int r0, r1, x0, x1;
};
CellWindow cellWindow(const ConversionState& s, int group, int cell);

// One half of ErrorTable for every pixel: half 0 measures against LabPair 0-2 (the first
// table), half 1 against LabPair 3-5 (the second).
void buildErrorTable(ConversionState& s, int half);

// The exhaustive pair search over ErrorTable: least sum over the second table, ties broken by
// the first table, then by the order (first, second) ascending.
CellPair selectCellPair(const ConversionState& s, CellWindow window);

// The pair of every cell of every row group into the state's cell pairs: the plain search
// over ErrorTable, and the fast one of each tier, which measures each cell's distances
// itself, in cache, prunes what can never win and takes the cells on every core.
void pairRowGroups(ConversionState& s);
TAVRIX_PER_TIER(void pairRowGroupsFast(ConversionState& s))

// Writes the colour and luminance bytes, bitmap bits and final preview pixels of every cell
// of row group g from its pair: a pixel shows the pair's first colour unless the first table
// puts the second nearer. The plain encoding reads ErrorTable; the fast one measures the two
// distances of each pixel (the same floats).
void encodeRowGroup(ConversionState& s, int group);
void encodeRowGroupFast(ConversionState& s, int group);

// The encoding of one cell, with showsFirst(y, x) deciding each pixel's bit.
template <class ShowsFirst>
void encodeCell(ConversionState& s, int g, int c, CellPair pair, ShowsFirst showsFirst) {
  const int shift = s.rowGroupShift;
  PrgImage& prg = *s.prg;
  prg.at(colourAddress(shift, g, c)) = uint8_t(hueOf(pair.first) << 4 | hueOf(pair.second));
  prg.at(luminanceAddress(shift, g, c)) = uint8_t(lumaOf(pair.second) << 4 | lumaOf(pair.first));
  const int r0 = g << shift;
  for (int y = r0; y < r0 + (1 << shift); ++y)
    for (int x = 8 * c; x < 8 * c + 8; ++x) {
      int shown = pair.second;
      if (showsFirst(y, x)) {
        shown = pair.first;
        prg.at(bitmapAddress(y, x)) |= uint8_t(0x80 >> (x & 7));
      }
      s.result->at(y, x) = displayColor(shown);
    }
}

}  // namespace tavrix
