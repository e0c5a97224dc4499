#pragma once
#include "convert/state.h"

namespace tavrix {

// Decodes SourceBytes 0-2 to linear light, pushes each colour away from its luminance by
// OversaturatePercent / 100 and writes it to WorkPixel slots 0-2, 3-5 and 6-8.
void oversaturate(ConversionState& s);
// The same, rows on every core.
void oversaturateFast(ConversionState& s);

// One pixel: linear (r, g, b) pushed by k and brought back into the unit cube.
void oversaturatePixel(const float in[3], float k, float out[3]);
// Rows y0..y1 - 1 of the stage, with `linear` the decoding table of the 256 byte values.
void oversaturateRows(ConversionState& s, const float linear[256], int y0, int y1);
// The 256 byte values decoded to linear light.
void decodingTable(float linear[256]);

}  // namespace tavrix
