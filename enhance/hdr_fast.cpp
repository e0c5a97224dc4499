// hdr_fast.cpp: bit-exact with hdr.cpp. Window sums come from summed-area tables; integer
// sums are the same in any order. Every pass takes bands of rows (or columns) on every core.
#include <algorithm>
#include <vector>

#include "convert/buffer_allocator.h"
#include "convert/parallel.h"
#include "enhance/hdr.h"

namespace tavrix {

namespace {

// `sat` holds (h + 1) x (w + 1) ints, its first row and column zero; the rest is written here.
void windowMeanFast(Plane<HdrBytes>& p, BufferVector<int>& sat, HdrField in, HdrField out, int ry, int rx) {
  const int h = p.height, w = p.width;
  auto at = [&](int y, int x) -> int& { return sat[size_t(y) * size_t(w + 1) + size_t(x)]; };
  // Each row's running sums on every core, then bands of columns summed down the rows;
  // integer sums are the same in any order.
  parallelBands(h, 16, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      int row = 0;
      for (int x = 0; x < w; ++x) at(y + 1, x + 1) = row += p.at(y, x).*in;
    }
  });
  parallelBands(w, 64, [&](int x0, int x1) {
    for (int y = 1; y < h; ++y)
      for (int x = x0; x < x1; ++x) at(y + 1, x + 1) += at(y, x + 1);
  });
  parallelBands(h, 16, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < w; ++x) {
        const int top = std::max(0, y - ry), bottom = std::min(h - 1, y + ry);
        const int left = std::max(0, x - rx), right = std::min(w - 1, x + rx);
        const int n = (bottom - top + 1) * (right - left + 1);
        const int sum = at(bottom + 1, right + 1) - at(top, right + 1) - at(bottom + 1, left) + at(top, left);
        p.at(y, x).*out = uint8_t((sum + n / 2) / n);
      }
  });
}

void onEveryCore(int count, const std::function<void(int, int)>& body) { parallelBands(count, 16, body); }

}  // namespace

void expandHdrFast(const Picture& source, Hdr level, Plane<HdrBytes>& windows, Picture& stretched) {
  BufferVector<int> sat(size_t(source.height + 1) * size_t(source.width + 1));  // one table for the four means
  expandHdrWith(
      source, level, windows, stretched,
      [&](Plane<HdrBytes>& p, HdrField in, HdrField out, int ry, int rx) { windowMeanFast(p, sat, in, out, ry, rx); },
      onEveryCore);
}

}  // namespace tavrix
