// mix_aware_fast.cpp: bit-exact with mix_aware.cpp; one source, compiled by Highway for each
// fast tier (convert/hwy_tiers.h). Lanes = pixels of a cell, as doubles: each lane takes the
// least of its 17 terms, each term computed as the plain loop does (the least of a set does not
// depend on the order it is met in), and the lanes' roots are then summed one by one in
// row-major order. A pair stops as soon as its partial sum exceeds the best sum so far, which
// it could then never reach, since costs are never negative. A good first guess makes that
// bite early, and ties go to the earlier pair, as in the ascending scan. The cells of a row
// group run on every core; the groups, and the diffusion within each, run in order.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "reduce/mix_aware_fast.cpp"
#include <hwy/foreach_target.h>  // re-includes this file once per tier
#include <hwy/highway.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "convert/nearest.h"
#include "convert/parallel.h"
#include "reduce/mix_aware.h"

HWY_BEFORE_NAMESPACE();
namespace tavrix {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;
using DD = hn::ScalableTag<double>;
constexpr size_t kLanes = hn::MaxLanes(DD());

// A cell's pixels' Lw, row by row, one array a component; the lanes past the last pixel hold
// copies of pixel 0 and are never summed.
struct Pixels {
  int n = 0;
  alignas(64) double l[64 + kLanes], a[64 + kLanes], b[64 + kLanes];
  float lw[64][3];
};
int nearestEntryFast(const MixTable& t, const float* lw) {
  NearestSoFar<double> nearest{INFINITY, kFirstEntry};
  for (int j = kFirstEntry; j <= kLastEntry; ++j) {
    // A lightness difference alone at least as large as the best distance rules j out.
    const double dl = double(lw[0]) - t.lw[j][0];
    if (dl * dl >= nearest.best) continue;
    nearest.consider(j, squaredDistance(lw, t.lw[j]));
  }
  return nearest.chosen;
}

// Each lane's pixelCost for pixels p..p+lanes-1, into out.
void pixelCosts(const MixTable::Mix& m, const Pixels& px, int p, double* out) {
  const DD dd;
  const auto vl = hn::Load(dd, px.l + p), va = hn::Load(dd, px.a + p), vb = hn::Load(dd, px.b + p);
  auto least = hn::Set(dd, INFINITY);
  for (int k = 0; k < MixTable::kSteps; ++k) {
    const auto dl = hn::Sub(vl, hn::Set(dd, double(m.l[k])));
    const auto da = hn::Sub(va, hn::Set(dd, double(m.a[k])));
    const auto db = hn::Sub(vb, hn::Set(dd, double(m.b[k])));
    // ((dl^2 + da^2) + db^2) + spread, with no contraction: the plain term.
    const auto term = hn::Add(hn::Add(hn::Add(hn::Mul(dl, dl), hn::Mul(da, da)), hn::Mul(db, db)),
                              hn::Set(dd, double(m.spread[k])));
    least = hn::Min(least, term);
  }
  hn::Store(hn::Sqrt(least), dd, out);
}

// No more than each lane's pixelCost: the root of the distance to the bounds of all 17 mixes
// (the least spread is 0, at both ends). Each component's distance to the range is the
// plain difference of the end it lies beyond, or 0 inside.
void pixelBounds(const MixTable::Mix& m, const Pixels& px, int p, double* out) {
  const DD dd;
  const auto zero = hn::Zero(dd);
  auto outside = [&](const double* v, int c) {
    const auto x = hn::Load(dd, v + p);
    return hn::Max(hn::Max(hn::Sub(hn::Set(dd, double(m.allLo[c])), x), hn::Sub(x, hn::Set(dd, double(m.allHi[c])))),
                   zero);
  };
  const auto dl = outside(px.l, 0), da = outside(px.a, 1), db = outside(px.b, 2);
  hn::Store(hn::Sqrt(hn::Add(hn::Add(hn::Mul(dl, dl), hn::Mul(da, da)), hn::Mul(db, db))), dd, out);
}

// The sum of the pixels' costs in row-major order, or infinity once a partial sum exceeds
// `best`.
double pairCost(const MixTable::Mix& m, const Pixels& px, double best) {
  alignas(64) double cost[kLanes];
  double sum = 0;
  for (int p = 0; p < px.n; p += int(kLanes)) {
    pixelCosts(m, px, p, cost);
    for (int q = 0; q < int(kLanes) && p + q < px.n; ++q) {
      sum += cost[q];
      if (sum > best) return INFINITY;
    }
  }
  return sum;
}

// The sum of the pixels' bounds in row-major order.
double pairBound(const MixTable::Mix& m, const Pixels& px) {
  alignas(64) double bound[kLanes];
  double sum = 0;
  for (int p = 0; p < px.n; p += int(kLanes)) {
    pixelBounds(m, px, p, bound);
    for (int q = 0; q < int(kLanes) && p + q < px.n; ++q) sum += bound[q];
  }
  return sum;
}

struct PairBound {
  double bound;  // summed in the order the cost is: never above the pair's cost
  int i, j;
};

CellPair selectMixPairFast(const MixTable& t, const MixAwarePlanes& planes, int g, int c) {
  const CellWindow win = planes.pairs.grid.window(g, c);
  Pixels px;
  std::vector<int> nearest;
  std::vector<CandidateList> lists;
  for (int y = win.r0; y <= win.r1; ++y)
    for (int x = win.x0; x <= win.x1; ++x) {
      const auto lw = weightedLab(planes.mixed.at(y, x).data());
      std::copy(lw.begin(), lw.end(), px.lw[px.n]);
      px.l[px.n] = lw[0], px.a[px.n] = lw[1], px.b[px.n] = lw[2];
      nearest.push_back(nearestEntryFast(t, px.lw[px.n]));
      lists.push_back(planes.choices.list(y, x));
      ++px.n;
    }
  for (size_t q = 0; q < kLanes; ++q) px.l[px.n + q] = px.l[0], px.a[px.n + q] = px.a[0], px.b[px.n + q] = px.b[0];
  const std::vector<int> cand = cellCandidates(nearest, lists);
  const int n = int(cand.size());

  // The pairs by their bounds: the likely winners first, and the search ends at the first
  // pair whose bound exceeds the best cost.
  std::vector<PairBound> pairs;
  pairs.reserve(size_t(n * (n - 1) / 2));
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const MixTable::Mix& m = t.mix(cand[size_t(i)], cand[size_t(j)]);
      pairs.push_back({pairBound(m, px), i, j});
    }
  std::sort(pairs.begin(), pairs.end(), [](const PairBound& x, const PairBound& y) {
    return x.bound != y.bound ? x.bound < y.bound : x.i != y.i ? x.i < y.i : x.j < y.j;
  });
  double best = INFINITY;
  int bestI = 0, bestJ = 0;
  for (const PairBound& p : pairs) {
    if (p.bound > best) break;
    const double cost = pairCost(t.mix(cand[size_t(p.i)], cand[size_t(p.j)]), px, best);
    // Equal sums: the pair met first in ascending order wins.
    if (cost < best || (cost == best && (p.i < bestI || (p.i == bestI && p.j < bestJ)))) {
      best = cost;
      bestI = p.i;
      bestJ = p.j;
    }
  }
  return {cand[size_t(bestI)], cand[size_t(bestJ)]};
}

}  // namespace

void mixAwareRowGroupsFast(const MixTable& table, const PaletteTables& palette, MixAwarePlanes planes) {
  const CellGrid& grid = planes.pairs.grid;
  const int cells = grid.cellsPerGroup();
  for (int g = 0; g < grid.rowGroups(); ++g) {
    parallelBands(cells, 1, [&](int c0, int c1) {
      for (int c = c0; c < c1; ++c) planes.pairs.at(g, c) = selectMixPairFast(table, planes, g, c);
    });
    diffuseRowGroup(table, palette, planes, g);  // each pixel takes the error of the ones before it: in scan order
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace tavrix
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tavrix {

std::shared_ptr<const MixTable> buildMixTableFast(const PaletteTables& palette) {
  // The table depends only on the display palette, the same in every conversion.
  static std::once_flag once;
  static std::shared_ptr<const MixTable> table;
  std::call_once(once, [&] {
    auto t = std::make_shared<MixTable>(palette);
    parallelBands(kLastEntry - kFirstEntry, 4,
                  [&](int a0, int a1) { t->fill(palette, kFirstEntry + a0, kFirstEntry + a1); });
    table = std::move(t);
  });
  return table;
}

}  // namespace tavrix
#endif  // HWY_ONCE
