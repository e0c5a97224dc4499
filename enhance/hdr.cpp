#include "enhance/hdr.h"

#include <algorithm>

#include "convert/stop.h"

namespace tavrix {

namespace {
// Field `out` = rounded mean of field `in` over the clipped window, rows +-ry, columns +-rx.
void windowMean(Plane<HdrBytes>& p, HdrField in, HdrField out, int ry, int rx) {
  const int h = p.height, w = p.width;
  for (int y = 0; y < h; ++y) {
    throwIfStopped();
    for (int x = 0; x < w; ++x) {
      const int y0 = std::max(0, y - ry), y1 = std::min(h - 1, y + ry);
      const int x0 = std::max(0, x - rx), x1 = std::min(w - 1, x + rx);
      const int n = (y1 - y0 + 1) * (x1 - x0 + 1);
      int sum = 0;
      for (int wy = y0; wy <= y1; ++wy)
        for (int wx = x0; wx <= x1; ++wx) sum += p.at(wy, wx).*in;
      p.at(y, x).*out = uint8_t((sum + n / 2) / n);
    }
  }
}

void inOrder(int count, const std::function<void(int, int)>& body) {
  if (count > 0) body(0, count);
}
}  // namespace

void expandHdr(const Picture& source, Hdr level, Plane<HdrBytes>& windows, Picture& stretched) {
  expandHdrWith(source, level, windows, stretched, windowMean, inOrder);
}

void expandHdrWith(const Picture& source, Hdr level, Plane<HdrBytes>& windows, Picture& stretched,
                   const WindowMean& windowMean, RowBands rows) {
  const int h = source.height, w = source.width;
  // First the pixel's own maximum and minimum component.
  rows(h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t v = source.at(y, x);
        const int r = redOf(v), g = greenOf(v), b = blueOf(v);
        windows.at(y, x).localMax = uint8_t(std::max({r, g, b}));
        windows.at(y, x).localMin = uint8_t(std::min({r, g, b}));
      }
  });
  // First means (33 x 17), bounded by the pixel's own extremes.
  windowMean(windows, &HdrBytes::localMax, &HdrBytes::meanOfMax, 16, 8);
  windowMean(windows, &HdrBytes::localMin, &HdrBytes::meanOfMin, 16, 8);
  rows(h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < w; ++x) {
        HdrBytes& p = windows.at(y, x);
        if (p.localMax > p.meanOfMax) p.meanOfMax = p.localMax;
        if (p.localMin < p.meanOfMin) p.meanOfMin = p.localMin;
      }
  });
  // Second means (33 x 33): the local maximum and minimum.
  windowMean(windows, &HdrBytes::meanOfMax, &HdrBytes::localMax, 16, 16);
  windowMean(windows, &HdrBytes::meanOfMin, &HdrBytes::localMin, 16, 16);
  rows(h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < w; ++x) {
        HdrBytes& p = windows.at(y, x);
        if (p.meanOfMax > p.localMax) p.localMax = p.meanOfMax;
        if (p.meanOfMin < p.localMin) p.localMin = p.meanOfMin;
      }
  });
  // Stretch: the bounds above keep lo <= s <= hi and hi - lo >= 63.
  rows(h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < w; ++x) {
        const HdrBytes& p = windows.at(y, x);
        const uint32_t v = source.at(y, x);
        const int rgb[3] = {redOf(v), greenOf(v), blueOf(v)};
        const int lo = (3 * p.localMin) / 4, hi = (3 * p.localMax + 255) / 4;
        int out[3];
        for (int c = 0; c < 3; ++c) {
          int s = ((rgb[c] - lo) * 255) / (hi - lo);
          if (level == Hdr::Low) s = (s + rgb[c]) / 2;
          out[c] = std::clamp(s, 0, 255);
        }
        stretched.at(y, x) = rgbWord(out[0], out[1], out[2]);
      }
  });
}

}  // namespace tavrix
