// sharpen_fast.cpp: bit-exact with sharpen.cpp; one source, compiled by Highway for each fast
// tier (convert/hwy_tiers.h). The four box passes run on planes of one component, the colour
// converted into them once; lanes = 16, 8 or 4 consecutive pixels of a row, each summing its own
// window rows outer, columns inner, exactly as the plain loop does (a float add rounds as the
// plain double-then-float one, and so does the float division). The two columns at each
// edge, whose windows are clipped, and the columns after the last full lane set take the
// plain loop. Rows run on every core; the blend is the plain one's, pixel by pixel.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "enhance/sharpen_fast.cpp"
#include <hwy/foreach_target.h>  // re-includes this file once per tier
#include <hwy/highway.h>

#include <algorithm>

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

// The four passes over `colour`: the blur, in planes of one component.
void blurPlanes(const Plane<Colour>& colour, Planes& a, Planes& b) {
  const int h = colour.height, w = colour.width;
  Planes source(w, h);
  parallelBands(h, 16, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) source.row(c, y)[x] = colour.at(y, x)[c];
  });
  boxPlanes(source, a);
  boxPlanes(a, b);
  boxPlanes(b, a);
  boxPlanes(a, b);  // the colour blurred four times
}

}  // namespace

void sharpenFast(Sharpening level, Plane<Colour>& colour) {
  const int h = colour.height, w = colour.width;
  if (level == Sharpening::None) return;  // the blend gives every colour back as it was
  if (w < 5) {  // no column has its whole window
    sharpen(level, colour);
    return;
  }
  Planes a(w, h), b(w, h);
  blurPlanes(colour, a, b);
  parallelBands(h, 16, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < w; ++x) {
        const float blurred[3] = {b.row(0, y)[x], b.row(1, y)[x], b.row(2, y)[x]};
        blendPixel(level, blurred, colour.at(y, x));
      }
  });
}

}  // namespace HWY_NAMESPACE
}  // namespace tavrix
HWY_AFTER_NAMESPACE();
