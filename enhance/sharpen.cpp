#include "enhance/sharpen.h"

#include <algorithm>

namespace tavrix {

void boxPass(ConversionState& s, int from, int to) {
  const int h = s.height(), w = s.width();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int y0 = std::max(0, y - 2), y1 = std::min(h - 1, y + 2);
      const int x0 = std::max(0, x - 2), x1 = std::min(w - 1, x + 2);
      const int n = (y1 - y0 + 1) * (x1 - x0 + 1);
      // A direct sum per window in a float accumulator, rows outer: every build agrees.
      float sum[3] = {0, 0, 0};
      for (int wy = y0; wy <= y1; ++wy)
        for (int wx = x0; wx <= x1; ++wx) {
          const float* v = s.work.triple(wy, wx, from);
          for (int c = 0; c < 3; ++c) sum[c] = float(double(sum[c]) + v[c]);
        }
      float* d = s.work.triple(y, x, to);
      for (int c = 0; c < 3; ++c) d[c] = float(double(sum[c]) / n);
    }
}

void blendRows(ConversionState& s, int y0, int y1) {
  const Sharpening sharpening = s.settings.sharpening;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < s.width(); ++x) {
      float* p = s.work.working(y, x);
      const float* blurred = s.work.scratch(y, x);
      const float* unsharpened = s.work.unsharpened(y, x);
      float* target = s.work.target(y, x);
      for (int c = 0; c < 3; ++c) {
        if (sharpening != Sharpening::None) p[c] = std::clamp(float(2 * double(p[c]) - blurred[c]), 0.0f, 1.0f);
        // Without sharpening the working colour equals the unsharpened one, so this gives it
        // back bit for bit.
        p[c] = float((3 * double(p[c]) + unsharpened[c]) / 4);
        if (sharpening == Sharpening::Low) p[c] = float((double(p[c]) + unsharpened[c]) / 2);
        target[c] = p[c];
      }
    }
}

void sharpen(ConversionState& s) {
  if (s.settings.sharpening != Sharpening::None) {
    boxPass(s, 0, 3);
    boxPass(s, 3, 9);
    boxPass(s, 9, 3);
    boxPass(s, 3, 9);  // slots 9-11: the colour blurred four times
  }
  blendRows(s, 0, s.height());
}

}  // namespace tavrix
