// oversaturate_fast.cpp: bit-exact with oversaturate.cpp. Every pixel stands alone, so the
// rows run on every core.
#include "convert/parallel.h"
#include "enhance/oversaturate.h"

namespace tavrix {

void oversaturateFast(ConversionState& s) {
  float linear[256];
  decodingTable(linear);
  parallelBands(s.height(), 16, [&](int y0, int y1) { oversaturateRows(s, linear, y0, y1); });
}

}  // namespace tavrix
