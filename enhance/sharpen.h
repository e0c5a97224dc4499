#pragma once
#include "convert/hwy_tiers.h"
#include "convert/state.h"

namespace tavrix {

// Unsharp mask in linear light (when sharpening is asked for), then, in every conversion, the
// blend with the unsharpened colour and the copy of the result into the target slots 3-5.
void sharpen(ConversionState& s);
// The same: the four box passes on planes with lanes of pixels, rows on every core: one per
// fast tier.
TAVRIX_PER_TIER(void sharpenFast(ConversionState& s))

// One box-mean pass: WorkPixel slots from..from+2 to slots to..to+2 over clipped 5x5 windows.
void boxPass(ConversionState& s, int from, int to);
// The blend and the target copy of rows y0..y1 - 1.
void blendRows(ConversionState& s, int y0, int y1);

}  // namespace tavrix
