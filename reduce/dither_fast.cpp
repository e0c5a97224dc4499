// dither_fast.cpp: bit-exact with dither.cpp; one source, compiled by Highway for each fast
// tier (convert/hwy_tiers.h). Passes whose pixels stand alone take the rows on every core;
// Floyd-Steinberg runs as a two-core wavefront in the scan order's sequence of additions;
// nearest entries come from the lane search of lab_distances-inl.h (lanes = palette
// entries), Lab colours of the mixed colours (which repeat) from a memory of the conversion.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "reduce/dither_fast.cpp"
#include <hwy/foreach_target.h>  // re-includes this file once per tier
#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "convert/lab_distances-inl.h"
#include "convert/memo.h"
#include "convert/parallel.h"
#include "convert/stop.h"
#include "reduce/dither.h"

HWY_BEFORE_NAMESPACE();
namespace tavrix {
namespace HWY_NAMESPACE {
namespace {

void floydSteinbergPixel(const PaletteTables& palette, const PaletteLabSoA& lanes, Plane<Colour>& mixed,
                         Plane<LabPair>& labPairs, int y, int x) {
  const Lab lab = clampedLab(mixed.at(y, x));
  diffuseError(palette, mixed, labPairs, y, x, NearestLab(lanes, lab.data(), false, float(1e15), kFirstEntry));
}

// Even rows on one core, odd rows on the other. Pixel (x, y) waits until row y - 1 has
// finished pixel x + 2: by then every pixel that adds to (x, y) or to (x + 1, y) from the row
// above has done so, so every pixel receives its additions in exactly the scan order's
// sequence.
void floydSteinbergWavefront(const PaletteTables& palette, const PaletteLabSoA& lanes, Plane<Colour>& mixed,
                             Plane<LabPair>& labPairs) {
  const int h = mixed.height, w = mixed.width;
  std::vector<std::atomic<int>> done(static_cast<size_t>(h));
  for (auto& d : done) d.store(0, std::memory_order_relaxed);
  parallelBands(2, 1, [&](int first, int end) {
    for (int start = first; start < end; ++start)
      for (int y = start; y < h; y += 2)
        for (int x = 0; x < w; ++x) {
          if (y > 0) {
            const int need = std::min(x + 3, w);
            // The row above is usually just ahead: spin briefly, then let the system run it. A
            // stop ends the other core's rows, so it must end this wait too.
            for (int spins = 0; done[size_t(y - 1)].load(std::memory_order_acquire) < need; ++spins)
              if (spins < 4096) {
                hwy::Pause();
              } else {
                throwIfStopped();
                std::this_thread::yield();
              }
          }
          floydSteinbergPixel(palette, lanes, mixed, labPairs, y, x);
          done[size_t(y)].store(x + 1, std::memory_order_release);
        }
  });
}

}  // namespace

void mixedLabFast(const Plane<Colour>& mixed, Plane<LabPair>& labPairs) {
  parallelBands(mixed.height, 8, [&](int y0, int y1) {
    LabMemo& memo = LabMemo::forThisThread();
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < mixed.width; ++x) {
        const Colour& m = mixed.at(y, x);
        labPairs.at(y, x).mixed = memo(m[0], m[1], m[2]);
      }
  });
}

void noDitherFast(const Plane<Colour>& mixed, Plane<LabPair>& labPairs) {
  // A mixed colour, a mean of palette colours, lies inside the cube, where clamping changes
  // nothing: its Lab is the mixed half, taken already.
  parallelBands(mixed.height, 8, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < mixed.width; ++x) {
        const Colour& c = mixed.at(y, x);
        const bool inside = std::all_of(c.begin(), c.end(), [](float v) { return v >= 0.0f && v <= 1.0f; });
        LabPair& p = labPairs.at(y, x);
        p.dithered = inside ? p.mixed : clampedLab(c);
      }
  });
}

void floydSteinbergFast(const PaletteTables& palette, Plane<Colour>& mixed, Plane<LabPair>& labPairs) {
  const PaletteLabSoA lanes(palette);
  if (parallelWorkers() >= 2) {
    floydSteinbergWavefront(palette, lanes, mixed, labPairs);
  } else {
    for (int y = 0; y < mixed.height; ++y)
      for (int x = 0; x < mixed.width; ++x) floydSteinbergPixel(palette, lanes, mixed, labPairs, y, x);
  }
}

void blendLabPairsFast(Plane<LabPair>& labPairs) {
  parallelBands(labPairs.height, 8, [&](int y0, int y1) { blendLabPairRows(labPairs, y0, y1); });
}

}  // namespace HWY_NAMESPACE
}  // namespace tavrix
HWY_AFTER_NAMESPACE();
