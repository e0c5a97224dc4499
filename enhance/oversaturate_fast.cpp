// oversaturate_fast.cpp: bit-exact with oversaturate.cpp. Every pixel stands alone, so the
// rows run on every core.
#include "convert/parallel.h"
#include "enhance/oversaturate.h"

namespace tavrix {

void oversaturateFast(const Picture& source, Oversaturation level, Plane<Colour>& colour) {
  float linear[256];
  decodingTable(linear);
  const float k = oversaturationFactor(level);
  parallelBands(source.height, 16, [&](int y0, int y1) { oversaturateRows(source, k, linear, colour, y0, y1); });
}

}  // namespace tavrix
