#include "enhance/hdr.h"

#include <algorithm>

namespace tavrix {

namespace {
// Slot `out` = rounded mean of slot `in` over the clipped window, rows +-ry, columns +-rx.
void windowMean(ConversionState& s, int in, int out, int ry, int rx) {
  const int h = s.height(), w = s.width();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int y0 = std::max(0, y - ry), y1 = std::min(h - 1, y + ry);
      const int x0 = std::max(0, x - rx), x1 = std::min(w - 1, x + rx);
      const int n = (y1 - y0 + 1) * (x1 - x0 + 1);
      int sum = 0;
      for (int wy = y0; wy <= y1; ++wy)
        for (int wx = x0; wx <= x1; ++wx) sum += s.sourceBytes.at(wy, wx)[in];
      s.sourceBytes.at(y, x)[out] = uint8_t((sum + n / 2) / n);
    }
}

void inOrder(int count, const std::function<void(int, int)>& body) {
  if (count > 0) body(0, count);
}
}  // namespace

void expandHdr(ConversionState& s) { expandHdrWith(s, windowMean, inOrder); }

void expandHdrWith(ConversionState& s, const WindowMean& windowMean, RowBands rows) {
  const int h = s.height(), w = s.width();
  // First the pixel's own maximum and minimum component.
  rows(h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = s.sourceBytes.at(y, x);
        const uint8_t* rgb = s.sourceBytes.rgb(y, x);
        p[kLocalMax] = std::max({rgb[0], rgb[1], rgb[2]});
        p[kLocalMin] = std::min({rgb[0], rgb[1], rgb[2]});
      }
  });
  // First means (33 x 17), bounded by the pixel's own extremes.
  windowMean(s, kLocalMax, kMeanOfMax, 16, 8);
  windowMean(s, kLocalMin, kMeanOfMin, 16, 8);
  rows(h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = s.sourceBytes.at(y, x);
        if (p[kLocalMax] > p[kMeanOfMax]) p[kMeanOfMax] = p[kLocalMax];
        if (p[kLocalMin] < p[kMeanOfMin]) p[kMeanOfMin] = p[kLocalMin];
      }
  });
  // Second means (33 x 33): the local maximum and minimum.
  windowMean(s, kMeanOfMax, kLocalMax, 16, 16);
  windowMean(s, kMeanOfMin, kLocalMin, 16, 16);
  rows(h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = s.sourceBytes.at(y, x);
        if (p[kMeanOfMax] > p[kLocalMax]) p[kLocalMax] = p[kMeanOfMax];
        if (p[kMeanOfMin] < p[kLocalMin]) p[kLocalMin] = p[kMeanOfMin];
      }
  });
  // Stretch: the bounds above keep lo <= s <= hi and hi - lo >= 63.
  rows(h, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = s.sourceBytes.at(y, x);
        uint8_t* rgb = s.sourceBytes.rgb(y, x);
        const int lo = (3 * p[kLocalMin]) / 4, hi = (3 * p[kLocalMax] + 255) / 4;
        for (int c = 0; c < 3; ++c) {
          int v = ((rgb[c] - lo) * 255) / (hi - lo);
          if (s.settings.hdr == Hdr::Low) v = (v + rgb[c]) / 2;
          rgb[c] = uint8_t(std::clamp(v, 0, 255));
        }
      }
  });
}

}  // namespace tavrix
