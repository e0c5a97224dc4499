#pragma once
// Oversaturation, in every conversion: the picture's sRGB bytes decoded to linear light and
// each colour pushed away from its luminance by oversaturatePercent / 100.
#include "convert/palette.h"
#include "convert/picture.h"
#include "convert/pixels.h"
#include "convert/plane.h"
#include "convert/settings.h"

namespace tavrix {

// `colour` (made at the picture's size) = the oversaturated linear colours of `source`. At
// 100 % the colours are as decoded. The fast one takes the rows on every core.
void oversaturate(const Picture& source, Oversaturation level, Plane<Colour>& colour);
void oversaturateFast(const Picture& source, Oversaturation level, Plane<Colour>& colour);

// One pixel: linear (r, g, b) pushed by k and brought back into the unit cube.
void oversaturatePixel(const float in[3], float k, float out[3]);
// Rows y0..y1 - 1 of the stage, with `linear` the decoding of the 256 byte values.
void oversaturateRows(const Picture& source, float k, const float linear[256], Plane<Colour>& colour, int y0, int y1);
// The 256 byte values decoded to linear light.
void decodingTable(float linear[256]);
// The factor k of a level: 1 leaves the colours as they are.
float oversaturationFactor(Oversaturation level);

}  // namespace tavrix
