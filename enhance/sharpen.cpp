#include "enhance/sharpen.h"

#include <algorithm>

#include "convert/stop.h"

namespace tavrix {

void boxPass(const Plane<Colour>& from, Plane<Colour>& to) {
  const int h = from.height, w = from.width;
  for (int y = 0; y < h; ++y) {
    throwIfStopped();
    for (int x = 0; x < w; ++x) {
      const int y0 = std::max(0, y - 2), y1 = std::min(h - 1, y + 2);
      const int x0 = std::max(0, x - 2), x1 = std::min(w - 1, x + 2);
      const int n = (y1 - y0 + 1) * (x1 - x0 + 1);
      // A direct sum per window in a float accumulator, rows outer: every build agrees.
      float sum[3] = {0, 0, 0};
      for (int wy = y0; wy <= y1; ++wy)
        for (int wx = x0; wx <= x1; ++wx) {
          const Colour& v = from.at(wy, wx);
          for (int c = 0; c < 3; ++c) sum[c] = float(double(sum[c]) + v[c]);
        }
      Colour& d = to.at(y, x);
      for (int c = 0; c < 3; ++c) d[c] = float(double(sum[c]) / n);
    }
  }
}

void blendPixel(Sharpening level, const float blurred[3], Colour& colour) {
  for (int c = 0; c < 3; ++c) {
    const float unsharpened = colour[c];
    float p = unsharpened;
    if (level != Sharpening::None) p = std::clamp(float(2 * double(p) - blurred[c]), 0.0f, 1.0f);
    // Without sharpening p is the unsharpened colour, and this gives it back bit for bit.
    p = float((3 * double(p) + unsharpened) / 4);
    if (level == Sharpening::Low) p = float((double(p) + unsharpened) / 2);
    colour[c] = p;
  }
}

void sharpen(Sharpening level, Plane<Colour>& colour) {
  const int w = colour.width, h = colour.height;
  Plane<Colour> blurred(w, h);
  if (level != Sharpening::None) {
    Plane<Colour> pass(w, h);
    boxPass(colour, pass);
    boxPass(pass, blurred);
    boxPass(blurred, pass);
    boxPass(pass, blurred);  // the colour blurred four times
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) blendPixel(level, blurred.at(y, x).data(), colour.at(y, x));
}

}  // namespace tavrix
