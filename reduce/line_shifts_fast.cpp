// line_shifts_fast.cpp: bit-exact with line_shifts.cpp. The nearest entries compiled by
// Highway for each fast tier (convert/hwy_tiers.h), through the lane search of
// lab_distances-inl.h (lanes = palette entries), rows on every core. The shift search has no
// lanes, one function for every tier at the end of this file: it counts distinct entries per
// cell as the popcount of 128-bit presence masks (bits 0..6 are dropped, as the plain count
// skips flags 0..6).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "reduce/line_shifts_fast.cpp"
#include <hwy/foreach_target.h>  // re-includes this file once per tier
#include <hwy/highway.h>

#include <bit>
#include <climits>

#include "convert/lab_distances-inl.h"
#include "convert/parallel.h"
#include "reduce/line_shifts.h"

HWY_BEFORE_NAMESPACE();
namespace tavrix {
namespace HWY_NAMESPACE {

void findNearestEntriesFast(const PaletteTables& palette, const Plane<LabPair>& labPairs, Plane<uint8_t>& shiftEntries) {
  const PaletteLabSoA pal(palette);
  const int w = labPairs.width;
  parallelBands(labPairs.height, 8, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < w; ++x)
        shiftEntries.at(y, x) = uint8_t(NearestLab(pal, labPairs.at(y, x).mixed.data(), true, float(1e12), 0));
  });
}

}  // namespace HWY_NAMESPACE
}  // namespace tavrix
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tavrix {

namespace {
struct Mask {
  uint64_t lo = 0, hi = 0;
};
constexpr uint64_t kUsedLo = ~uint64_t(0x7F);  // entries 0..6 are never counted
}  // namespace

void searchLineShiftsFast(const Plane<uint8_t>& shiftEntries, LineShifts& shifts) {
  constexpr int kRow = 320, kCells = kRow / 8;
  parallelBands(shiftEntries.height / 2, 4, [&](int g0, int g1) {
    for (int g = g0; g < g1; ++g) {
      Mask cells[2][8][kCells];  // [row of the pair][shift][cell]
      for (int r = 0; r < 2; ++r)
        for (int shift = 0; shift < 8; ++shift)
          for (int c = 0; c < kCells; ++c) {
            Mask m;
            for (int x = 8 * c; x < 8 * c + 8; ++x) {
              const int e = shiftEntries.at(2 * g + r, (x + shift) % kRow);
              (e < 64 ? m.lo : m.hi) |= uint64_t(1) << (e & 63);
            }
            cells[r][shift][c] = m;
          }
      int best = INT_MAX;
      for (int s0 = 0; s0 < 8; ++s0)
        for (int s1 = 0; s1 < 8; ++s1) {
          int count = 0;
          for (int c = 0; c < kCells; ++c) {
            const Mask& a = cells[0][s0][c];
            const Mask& b = cells[1][s1][c];
            count += std::popcount((a.lo | b.lo) & kUsedLo) + std::popcount(a.hi | b.hi);
          }
          if (count < best) {
            best = count;
            shifts[size_t(2 * g)] = s0;
            shifts[size_t(2 * g + 1)] = s1;
          }
        }
    }
  });
}

}  // namespace tavrix
#endif  // HWY_ONCE
