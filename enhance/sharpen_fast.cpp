// sharpen_fast.cpp: bit-exact with sharpen.cpp; one source, compiled by Highway for each fast
// tier (convert/hwy_tiers.h). The four box passes run on planes of one component, converted
// once in and once out; lanes = 16, 8 or 4 consecutive pixels of a row, each summing its own
// window rows outer, columns inner, exactly as the plain loop does (a float add rounds as the
// plain double-then-float one, and so does the float division). The two columns at each
// edge, whose windows are clipped, and the columns after the last full lane set take the
// plain loop. Rows run on every core.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "enhance/sharpen_fast.cpp"
#include <hwy/foreach_target.h>  // re-includes this file once per tier
#include <hwy/highway.h>

#include <algorithm>
#include <vector>

#include "convert/buffer_allocator.h"
#include "convert/parallel.h"
#include "enhance/sharpen.h"

HWY_BEFORE_NAMESPACE();
namespace tavrix {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

struct Planes {
  int w, h;
  BufferVector<float> v;
  Planes(int width, int height) : w(width), h(height), v(size_t(3) * size_t(width) * size_t(height)) {}
  float* row(int c, int y) { return v.data() + (size_t(c) * size_t(h) + size_t(y)) * size_t(w); }
};

// One output row of one component: rows[0..n) are the window's rows.
void boxRow(const float* const* rows, int n, int w, float* out) {
  const hn::ScalableTag<float> df;
  const int lanes = int(hn::Lanes(df));
  const auto count = hn::Set(df, float(n * 5));
  int x = 2;
  for (; x + lanes <= w - 2; x += lanes) {
    auto sum = hn::Zero(df);
    for (int r = 0; r < n; ++r)
      for (int dx = -2; dx <= 2; ++dx) sum = hn::Add(sum, hn::LoadU(df, rows[r] + x + dx));
    hn::StoreU(hn::Div(sum, count), df, out + x);
  }
  for (; x < w - 2; ++x) {
    float sum = 0;
    for (int r = 0; r < n; ++r)
      for (int dx = -2; dx <= 2; ++dx) sum += rows[r][x + dx];
    out[x] = float(double(sum) / (n * 5));
  }
  for (int x : {0, 1, w - 2, w - 1}) {  // clipped windows
    const int left = std::max(0, x - 2), right = std::min(w - 1, x + 2);
    float sum = 0;
    for (int r = 0; r < n; ++r)
      for (int wx = left; wx <= right; ++wx) sum = float(double(sum) + rows[r][wx]);
    out[x] = float(double(sum) / (n * (right - left + 1)));
  }
}

void boxPlanes(Planes& in, Planes& out) {
  const int w = in.w, h = in.h;
  parallelBands(h, 8, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
      const int top = std::max(0, y - 2), bottom = std::min(h - 1, y + 2), n = bottom - top + 1;
      for (int c = 0; c < 3; ++c) {
        const float* rows[5];
        for (int r = 0; r < n; ++r) rows[r] = in.row(c, top + r);
        boxRow(rows, n, w, out.row(c, y));
      }
    }
  });
}

void sharpenPasses(ConversionState& s) {
  const int h = s.height(), w = s.width();
  if (w < 5) {  // no column has its whole window
    boxPass(s, 0, 3);
    boxPass(s, 3, 9);
    boxPass(s, 9, 3);
    boxPass(s, 3, 9);
    return;
  }
  Planes source(w, h), a(w, h), b(w, h);
  parallelBands(h, 16, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) source.row(c, y)[x] = s.work.working(y, x)[c];
  });
  boxPlanes(source, a);  // slots 0-2 to 3-5
  boxPlanes(a, b);       // 3-5 to 9-11
  boxPlanes(b, a);       // 9-11 to 3-5
  boxPlanes(a, b);       // 3-5 to 9-11: the colour blurred four times
  parallelBands(h, 16, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) {
          s.work.target(y, x)[c] = a.row(c, y)[x];
          s.work.scratch(y, x)[c] = b.row(c, y)[x];
        }
  });
}

}  // namespace

void sharpenFast(ConversionState& s) {
  if (s.settings.sharpening != Sharpening::None) sharpenPasses(s);
  parallelBands(s.height(), 16, [&](int y0, int y1) { blendRows(s, y0, y1); });
}

}  // namespace HWY_NAMESPACE
}  // namespace tavrix
HWY_AFTER_NAMESPACE();
