#pragma once
// The encoding of one cell, which every pairing shares: its colour and luminance bytes, its
// bitmap bits and its final preview pixels.
#include <cstdint>

#include "convert/palette.h"
#include "convert/picture.h"
#include "convert/pixels.h"
#include "plus4/addresses.h"
#include "plus4/prg_image.h"

namespace tavrix {

// Cell c of row group g with `pair`; showsFirst(y, x) decides each pixel's bit.
template <class ShowsFirst>
void encodeCell(const CellGrid& grid, int g, int c, CellPair pair, PrgImage& prg, Picture& preview,
                ShowsFirst showsFirst) {
  const int shift = grid.shift;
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
      preview.at(y, x) = displayColor(shown);
    }
}

}  // namespace tavrix
