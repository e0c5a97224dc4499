#pragma once
// HDR: local contrast expansion on the picture's sRGB bytes, in integers (HDR low or hi).
#include <cstdint>
#include <functional>

#include "convert/picture.h"
#include "convert/plane.h"
#include "convert/settings.h"

namespace tavrix {

// The stage's working bytes of a pixel: its own extremes, then window means of them.
struct HdrBytes {
  uint8_t meanOfMax, meanOfMin;  // the first window means, bounded by the pixel's own extremes
  uint8_t localMax, localMin;    // the pixel's own extremes, then the second window means
};

// `stretched` (made at the picture's size) = `source` with each component stretched between
// the local minimum and maximum around its pixel; `windows` (the same size) holds the working
// bytes. The fast one sums windows through summed-area tables, rows on every core.
void expandHdr(const Picture& source, Hdr level, Plane<HdrBytes>& windows, Picture& stretched);
void expandHdrFast(const Picture& source, Hdr level, Plane<HdrBytes>& windows, Picture& stretched);

// The stage with a given window mean: field `out` = rounded mean of field `in` over the
// clipped window of rows +-ry and columns +-rx. `rows` runs body(y0, y1) over bands that
// cover rows [0, count): in order, or on every core; each pixel's steps stand alone.
using HdrField = uint8_t HdrBytes::*;
using WindowMean = std::function<void(Plane<HdrBytes>& windows, HdrField in, HdrField out, int ry, int rx)>;
using RowBands = void (*)(int count, const std::function<void(int, int)>& body);
void expandHdrWith(const Picture& source, Hdr level, Plane<HdrBytes>& windows, Picture& stretched,
                   const WindowMean& windowMean, RowBands rows);

}  // namespace tavrix
