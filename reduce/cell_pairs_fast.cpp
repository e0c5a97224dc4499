// cell_pairs_fast.cpp: bit-exact with cell_pairs.cpp; one source, compiled by Highway for each
// fast tier (convert/hwy_tiers.h).
// Distances: lanes = palette entries (the second table) or pixels (the first), as doubles;
// float(sqrt(s)), as labDistance.
// Pair search: lanes = 16, 8 or 4 consecutive `second` entries, each lane summing its pixels
// in row-major order exactly as the plain loop does; a run of pairs stops once every lane's
// partial sum already exceeds the best sum (the terms are never negative, so float partial
// sums only grow). Cells run on every core. The encoding has no lanes: one function for every
// tier, at the end of this file.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "reduce/cell_pairs_fast.cpp"
#include <hwy/foreach_target.h>  // re-includes this file once per tier
#include <hwy/highway.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "convert/lab_distances-inl.h"
#include "convert/lab_distances.h"
#include "convert/parallel.h"
#include "reduce/cell_pairs.h"
#include "reduce/encode_cell.h"

HWY_BEFORE_NAMESPACE();
namespace tavrix {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;
using DF = hn::ScalableTag<float>;
using DU = hn::RebindToUnsigned<DF>;
using DD = hn::ScalableTag<double>;
constexpr size_t kLanes = hn::MaxLanes(DF());

// A cell's pixels, row by row: entry j of the first table is e[p][j], measured entry by entry
// as the search needs it (`ready`: the first table only breaks ties); entry j of the second
// table is b[p][j], measured for every entry up front.
struct Cell {
  int n = 0;
  alignas(64) float e[64][128];
  // One row more than the pixels: a load of the last pixel's entries past 127 reads it, and
  // it is zero.
  alignas(64) float b[65][128];
  alignas(64) double labL[64], labA[64], labB[64];  // each pixel's dithered Lab
  const PaletteLabSoA* palette;
  uint64_t ready[2] = {0, 0};
  // rest[k]: a little less than the sum, over pixels k.., of each pixel's least distance in
  // the second table. A pair whose partial sum over pixels 0..k-1 plus rest[k] exceeds the
  // best sum, by more than the roundings of a float sum of 64 terms (2^-18 relative), can
  // never reach it.
  float rest[65];
  float least[64];  // each pixel's least distance in the second table
  // Bit p of entry j: entry j lies within `slack` of pixel p's least distance. Every term of
  // a pair is at least its pixel's least distance, so a pixel that neither entry of a pair
  // covers adds more than `slack` on top of the least possible sum, which is then beyond the
  // best sum (the slack keeps 2^-16 of it spare for the roundings). Pixels 0..31 in coversLo,
  // 32..63 in coversHi: one 32-bit lane per entry, beside each entry's float lane; the lanes
  // past entry 127 stay zero.
  alignas(64) uint32_t coversLo[128 + kLanes], coversHi[128 + kLanes];

  // Entry j of the first table for every pixel, lanes = pixels.
  void need(int j) {
    if (ready[j >> 6] >> (j & 63) & 1) return;
    ready[j >> 6] |= uint64_t(1) << (j & 63);
    const DD dd;
    const int lanes = int(hn::Lanes(dd));
    const auto pl = hn::Set(dd, palette->l[j]), pa = hn::Set(dd, palette->a[j]), pb = hn::Set(dd, palette->b[j]);
    alignas(64) float out[hn::MaxLanes(dd)];
    int p = 0;
    for (; p + lanes <= n; p += lanes) {
      const auto dl = hn::Sub(pl, hn::Load(dd, labL + p));
      const auto da = hn::Sub(pa, hn::Load(dd, labA + p));
      const auto db = hn::Sub(pb, hn::Load(dd, labB + p));
      Roots(dd, hn::Add(hn::Add(hn::Mul(dl, dl), hn::Mul(da, da)), hn::Mul(db, db)), out);
      for (int i = 0; i < lanes; ++i) e[p + i][j] = out[i];
    }
    for (; p < n; ++p) {
      const double dl = palette->l[j] - labL[p], da = palette->a[j] - labA[p], db = palette->b[j] - labB[p];
      e[p][j] = distanceRoot(dl * dl + da * da + db * db);
    }
  }
};

struct Best {
  float u, t;
  int first, second;
  bool beatenBy(float u2, float t2, int f, int s) const {
    if (u2 != u) return u2 < u;
    if (t2 != t) return t2 < t;
    return f * 128 + s < first * 128 + second;  // the plain search meets the earlier pair first
  }
};

float sumT(Cell& c, int f, int s) {
  c.need(f);
  c.need(s);
  float t = 0;
  for (int p = 0; p < c.n; ++p) t += std::min(c.e[p][f], c.e[p][s]);
  return t;
}
float sumU(const Cell& c, int f, int s) {
  float u = 0;
  for (int p = 0; p < c.n; ++p) u += std::min(c.b[p][f], c.b[p][s]);
  return u;
}

// A good first guess makes the pruning bite from the start: the pair of the two entries
// nearest to most pixels. Any pair serves for correctness.
Best seedPair(Cell& c, double& leastSum) {
  int votes[128] = {};
  double rest = 0;
  c.rest[c.n] = 0;
  for (int p = c.n - 1; p >= 0; --p) {
    const float* b = c.b[p];
    const int nearest = FirstLeast(b, INFINITY, kFirstEntry);
    ++votes[nearest];
    c.least[p] = b[nearest];
    rest += b[nearest];
    c.rest[p] = float(rest * (1 - 0x1p-16));
    if (double(c.rest[p]) > rest * (1 - 0x1p-16)) c.rest[p] = std::nextafter(c.rest[p], 0.0f);
  }
  leastSum = rest;
  int e1 = kFirstEntry;
  for (int j = kFirstEntry; j <= kLastEntry; ++j)
    if (votes[j] > votes[e1]) e1 = j;
  int e2 = e1 == kFirstEntry ? kFirstEntry + 1 : kFirstEntry;
  for (int j = kFirstEntry; j <= kLastEntry; ++j)
    if (j != e1 && votes[j] > votes[e2]) e2 = j;
  const int f = std::min(e1, e2), s = std::max(e1, e2);
  return {sumU(c, f, s), sumT(c, f, s), f, s};
}

void consider(Cell& c, Best& best, int f, int s, float u) {
  if (u > best.u) return;
  const float t = sumT(c, f, s);
  if (best.beatenBy(u, t, f, s)) best = {u, t, f, s};
}

void findCovers(Cell& c, float bestU, double leastSum) {
  const DF df;
  const DU du;
  const double slack = (double(bestU) - leastSum) + double(bestU) * 0x1p-16 + 1e-30;
  std::fill(std::begin(c.coversLo), std::end(c.coversLo), 0u);
  std::fill(std::begin(c.coversHi), std::end(c.coversHi), 0u);
  for (int p = 0; p < c.n; ++p) {
    const float* b = c.b[p];
    const auto limit = hn::Set(df, float((c.least[p] + slack) * (1 + 0x1p-20)));
    const auto bit = hn::Set(du, uint32_t(1) << (p & 31));
    uint32_t* covers = p < 32 ? c.coversLo : c.coversHi;
    for (size_t j = 0; j < 128; j += hn::Lanes(df)) {
      const auto near = hn::RebindMask(du, hn::Le(hn::Load(df, b + j), limit));
      hn::Store(hn::Or(hn::Load(du, covers + j), hn::IfThenElseZero(near, bit)), du, covers + j);
    }
  }
}

// For cells whose pixels come in fours (every mode's).
void search(Cell& c, Best& best, double leastSum) {
  const DF df;
  const DU du;
  const int lanes = int(hn::Lanes(df));
  alignas(64) float sums[kLanes];
  findCovers(c, best.u, leastSum);
  const uint64_t all = c.n == 64 ? ~uint64_t(0) : (uint64_t(1) << c.n) - 1;
  const bool upper = c.n > 32;
  const auto inf = hn::Set(df, INFINITY), shrink = hn::Set(df, 1 - 0x1p-16f);
  for (int f = kFirstEntry; f < kLastEntry; ++f) {
    const auto needLo = hn::Set(du, uint32_t(all) & ~c.coversLo[f]);
    const auto needHi = hn::Set(du, uint32_t(all >> 32) & ~c.coversHi[f]);
    for (int s0 = f + 1; s0 <= kLastEntry; s0 += lanes) {
      const auto valid = s0 + lanes <= 128 ? hn::FirstN(du, kLanes) : hn::FirstN(du, size_t(128 - s0));
      // Only pairs whose two entries cover every pixel between them can still win.
      auto viable = hn::And(valid, hn::Eq(hn::And(hn::LoadU(du, c.coversLo + s0), needLo), needLo));
      if (upper) viable = hn::And(viable, hn::Eq(hn::And(hn::LoadU(du, c.coversHi + s0), needHi), needHi));
      if (hn::AllFalse(du, viable)) continue;
      const float bestU = best.u;
      const auto bound = hn::Set(df, bestU);
      // Lanes that cannot win (or lie past entry 127) start at infinity, so they never open,
      // whatever they load (past entry 127 of a pixel: the next pixel's first entries).
      auto u = hn::IfThenZeroElse(hn::RebindMask(df, viable), inf);
      bool pruned = false;
      for (int p = 0; p < c.n; p += 4) {
        for (int q = p; q < p + 4; ++q) {
          const float* b = c.b[q];
          u = hn::Add(u, MinOf(hn::Set(df, b[f]), hn::LoadU(df, b + s0)));
        }
        // Lower bound of the full sums: the partial sums plus the least the rest can add.
        const auto reach = hn::Mul(hn::Add(u, hn::Set(df, c.rest[p + 4])), shrink);
        if (hn::AllTrue(df, hn::Gt(reach, bound))) {
          pruned = true;
          break;
        }
      }
      if (pruned) continue;
      const uint64_t open = MaskBits(df, hn::Le(u, bound));
      if (!open) continue;
      hn::Store(u, df, sums);
      for (int i = 0; i < lanes; ++i)
        if (open >> i & 1) consider(c, best, f, s0 + i, sums[i]);
    }
  }
}

// The plain order for cells whose pixels do not come in fours.
void searchOneByOne(Cell& c, Best& best) {
  for (int f = kFirstEntry; f < kLastEntry; ++f)
    for (int s = f + 1; s <= kLastEntry; ++s) {
      float u = 0;
      int p = 0;
      for (; p < c.n && u <= best.u; ++p) u += std::min(c.b[p][f], c.b[p][s]);
      if (p == c.n) consider(c, best, f, s, u);
    }
}

CellPair selectCellPair(const Plane<LabPair>& labPairs, CellWindow win, const PaletteLabSoA& lanes) {
  Cell c;
  c.palette = &lanes;
  std::fill(std::begin(c.b[64]), std::end(c.b[64]), 0.0f);
  for (int y = win.r0; y <= win.r1; ++y)
    for (int x = win.x0; x <= win.x1; ++x) {
      const LabPair& pair = labPairs.at(y, x);
      c.labL[c.n] = pair.dithered[0], c.labA[c.n] = pair.dithered[1], c.labB[c.n] = pair.dithered[2];
      LabDistances(lanes, pair.mixed.data(), c.b[c.n++]);
    }
  double leastSum = 0;
  Best best = seedPair(c, leastSum);
  if (c.n % 4 == 0)
    search(c, best, leastSum);
  else
    searchOneByOne(c, best);
  return {best.first, best.second};
}

}  // namespace

void pairRowGroupsFast(const PaletteTables& palette, const Plane<LabPair>& labPairs, CellPairs& pairs) {
  const CellGrid& grid = pairs.grid;
  const int cells = grid.cellsPerGroup(), all = grid.rowGroups() * cells;
  const PaletteLabSoA lanes(palette);
  parallelBands(all, 8, [&](int i0, int i1) {
    for (int i = i0; i < i1; ++i) pairs.pairs[size_t(i)] = selectCellPair(labPairs, grid.window(i / cells, i % cells), lanes);
  });
}

}  // namespace HWY_NAMESPACE
}  // namespace tavrix
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tavrix {

namespace {
// labDistance, with the same float.
float distanceTo(const float* entry, const float* lab) {
  const double dl = double(entry[0]) - lab[0], da = double(entry[1]) - lab[1], db = double(entry[2]) - lab[2];
  return distanceRoot(dl * dl + da * da + db * db);
}
}  // namespace

void encodeRowGroupFast(const PaletteTables& palette, const Plane<LabPair>& labPairs, const CellPairs& pairs, int g,
                        PrgImage& prg, Picture& preview) {
  for (int c = 0; c < pairs.grid.cellsPerGroup(); ++c) {
    const CellPair pair = pairs.at(g, c);
    const float* first = palette.lab[pair.first];
    const float* second = palette.lab[pair.second];
    encodeCell(pairs.grid, g, c, pair, prg, preview, [&](int y, int x) {
      const float* lab = labPairs.at(y, x).dithered.data();
      return !(distanceTo(first, lab) > distanceTo(second, lab));
    });
  }
}

}  // namespace tavrix
#endif  // HWY_ONCE
