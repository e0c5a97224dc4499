#pragma once
#include <functional>

#include "convert/state.h"

namespace tavrix {

// Local contrast expansion on the sRGB bytes (SourceBytes 0-2), in integers; HDR low or hi.
void expandHdr(ConversionState& s);
// The same through summed-area tables, rows on every core.
void expandHdrFast(ConversionState& s);

// SourceBytes slots of the stage's working bytes.
enum HdrSlot { kMeanOfMax = 5, kMeanOfMin = 6, kLocalMax = 7, kLocalMin = 8 };

// The stage with a given window mean: slot `out` = rounded mean of slot `in` over the
// clipped window of rows +-ry and columns +-rx. `rows` runs body(y0, y1) over bands that
// cover rows [0, count): in order, or on every core; each pixel's steps stand alone.
using WindowMean = std::function<void(ConversionState& s, int in, int out, int ry, int rx)>;
using RowBands = void (*)(int count, const std::function<void(int, int)>& body);
void expandHdrWith(ConversionState& s, const WindowMean& windowMean, RowBands rows);

}  // namespace tavrix
