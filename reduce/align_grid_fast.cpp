// align_grid_fast.cpp: bit-exact with align_grid.cpp; the nearest entries compiled by Highway
// for each fast tier (convert/hwy_tiers.h), through the lane search of lab_distances-inl.h
// (lanes = palette entries), rows on every core. The offset search has no lanes, one function
// for every tier at the end of this file: it counts distinct entries per cell as the popcount
// of 128-bit presence masks (entries are 7..127, so no flag below 7 is ever set).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "reduce/align_grid_fast.cpp"
#include <hwy/foreach_target.h>  // re-includes this file once per tier
#include <hwy/highway.h>

#include <bit>
#include <climits>
#include <vector>

#include "convert/buffer_allocator.h"
#include "convert/lab_distances-inl.h"
#include "convert/memo.h"
#include "convert/parallel.h"
#include "reduce/align_grid.h"

HWY_BEFORE_NAMESPACE();
namespace tavrix {
namespace HWY_NAMESPACE {

void storeNearestEntriesFast(const PaletteTables& palette, const Plane<Colour>& mixed, const Plane<CandidateList>& plans,
                             Plane<uint8_t>& gridEntries) {
  const PaletteLabSoA pal(palette);
  const int w = mixed.width;
  parallelBands(mixed.height, 8, [&](int y0, int y1) {
    LabMemo& memo = LabMemo::forThisThread();  // mixed colours repeat across the picture
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < w; ++x) {
        const Colour& m = mixed.at(y, x);
        const auto lab = memo(m[0], m[1], m[2]);
        gridEntries.at(y, x) = uint8_t(NearestLab(pal, lab.data(), false, float(1e14), plans.at(y, x)[0]));
      }
  });
}

void alignCellGridFast(const PaletteTables& palette, Plane<Colour>& mixed, Plane<CandidateList>& plans,
                       Plane<uint8_t>& gridEntries, Picture& preview) {
  storeNearestEntriesFast(palette, mixed, plans, gridEntries);
  cutToWindow(searchGridOffsetFast(gridEntries), mixed, plans, gridEntries, preview);
}

}  // namespace HWY_NAMESPACE
}  // namespace tavrix
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tavrix {

GridOffset searchGridOffsetFast(const Plane<uint8_t>& gridEntries) {
  // Row y's masks of the 8 pixels starting at each column x, built once for all offsets.
  const int w = gridEntries.width, h = gridEntries.height;
  struct Mask {
    uint64_t lo = 0, hi = 0;
  };
  BufferVector<Mask> runs(size_t(w) * size_t(h));
  parallelBands(h, 16, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x + 8 <= w; ++x) {
        Mask m;
        for (int i = x; i < x + 8; ++i) {
          const int e = gridEntries.at(y, i);
          (e < 64 ? m.lo : m.hi) |= uint64_t(1) << (e & 63);
        }
        runs[size_t(y) * size_t(w) + size_t(x)] = m;
      }
  });
  int totals[64];
  parallelBands(64, 8, [&](int o0, int o1) {
    for (int o = o0; o < o1; ++o) {
      const int dy = o / 8, dx = o % 8;
      int total = 0;
      for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 40; ++c) {
          Mask m;
          for (int y = 8 * r + dy; y < 8 * r + dy + 8; ++y) {
            const Mask& run = runs[size_t(y) * size_t(w) + size_t(8 * c + dx)];
            m.lo |= run.lo;
            m.hi |= run.hi;
          }
          total += std::popcount(m.lo) + std::popcount(m.hi);
        }
      totals[o] = total;
    }
  });
  int best = INT_MAX;
  GridOffset offset;
  for (int o = 0; o < 64; ++o)
    if (totals[o] < best) {  // scan order: dy outer, dx inner; the first least wins
      best = totals[o];
      offset = {o / 8, o % 8};
    }
  return offset;
}

}  // namespace tavrix
#endif  // HWY_ONCE
