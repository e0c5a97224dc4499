// mix_aware_fast.cpp: bit-exact with mix_aware.cpp. A cell's pair sums its pixels' costs in
// the same row-major order with the same double arithmetic; a pair stops as soon as its
// partial sum exceeds the best sum so far, which it could then never reach, since costs are
// never negative. A good first guess makes that bite early, and ties go to the earlier pair,
// as in the ascending scan. The cells of a row group run on every core; the groups, and the
// diffusion within each, run in order.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "convert/parallel.h"
#include "reduce/cell_pairs.h"
#include "reduce/mix_aware.h"

namespace tavrix {

namespace {

struct Pixels {
  int n = 0;
  float lw[64][3];
};

int nearestEntryFast(const MixTable& t, const float* lw) {
  double best = INFINITY;
  int nearest = kFirstEntry;
  for (int j = kFirstEntry; j <= kLastEntry; ++j) {
    // A lightness difference alone at least as large as the best distance rules j out.
    const double dl = double(lw[0]) - t.lw[j][0];
    if (dl * dl >= best) continue;
    const double d = squaredDistance(lw, t.lw[j]);
    if (d < best) {
      best = d;
      nearest = j;
    }
  }
  return nearest;
}

// The least term of a box of steps can be no smaller than this: each component's distance to
// the box's range rounds to no more than its distance to any step in it, and the squares, the
// sums in their order and the least spread keep that.
double boxBound(const MixTable::Mix& m, int box, const float* v) {
  double d[3];
  for (int c = 0; c < 3; ++c)
    d[c] = v[c] < m.lo[box][c] ? double(m.lo[box][c]) - v[c] : v[c] > m.hi[box][c] ? double(v[c]) - m.hi[box][c] : 0;
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + m.leastSpread[box];
}

// pixelCost, measuring only the boxes whose bound lies below the least term found so far.
double pixelCostPruned(const MixTable::Mix& m, const float* v) {
  double bound[MixTable::kBoxes];
  int order[MixTable::kBoxes];
  for (int box = 0; box < MixTable::kBoxes; ++box) {
    bound[box] = boxBound(m, box, v);
    int at = box;
    for (; at > 0 && bound[order[at - 1]] > bound[box]; --at) order[at] = order[at - 1];
    order[at] = box;
  }
  const double vl = v[0], va = v[1], vb = v[2];
  double least = INFINITY;
  for (int box : order) {
    if (bound[box] >= least) break;  // every term of this box and the next is >= least
    for (int k = 4 * box; k <= 4 * box + 4; ++k) {
      const double dl = vl - m.l[k], da = va - m.a[k], db = vb - m.b[k];
      const double term = dl * dl + da * da + db * db + m.spread[k];
      least = term < least ? term : least;
    }
  }
  return std::sqrt(least);
}

// No more than pixelCost: the root of the distance to the bounds of all 17 mixes (the least
// spread is 0, at both ends).
double pixelBound(const MixTable::Mix& m, const float* v) {
  double d[3];
  for (int c = 0; c < 3; ++c)
    d[c] = v[c] < m.allLo[c] ? double(m.allLo[c]) - v[c] : v[c] > m.allHi[c] ? double(v[c]) - m.allHi[c] : 0;
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The sum of the pixels' costs in row-major order, or infinity once a partial sum exceeds
// `best`.
double pairCost(const MixTable::Mix& m, const Pixels& px, double best) {
  double sum = 0;
  for (int p = 0; p < px.n; ++p) {
    sum += pixelCostPruned(m, px.lw[p]);
    if (sum > best) return INFINITY;
  }
  return sum;
}

struct PairBound {
  double bound;  // summed in the order the cost is: never above the pair's cost
  int i, j;
};

CellPair selectMixPairFast(const ConversionState& s, int g, int c) {
  const MixTable& t = *s.mixTable;
  const CellWindow win = cellWindow(s, g, c);
  Pixels px;
  std::vector<int> nearest;
  std::vector<const uint8_t*> lists;
  for (int y = win.r0; y <= win.r1; ++y)
    for (int x = win.x0; x <= win.x1; ++x) {
      const auto lw = weightedLab(s.work.working(y, x));
      std::copy(lw.begin(), lw.end(), px.lw[px.n]);
      nearest.push_back(nearestEntryFast(t, px.lw[px.n]));
      lists.push_back(s.candidates.list(y, x));
      ++px.n;
    }
  const std::vector<int> cand = cellCandidates(nearest, lists);
  const int n = int(cand.size());

  // The pairs by their bounds: the likely winners first, and the search ends at the first
  // pair whose bound exceeds the best cost.
  std::vector<PairBound> pairs;
  pairs.reserve(size_t(n * (n - 1) / 2));
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const MixTable::Mix& m = t.mix(cand[size_t(i)], cand[size_t(j)]);
      double bound = 0;
      for (int p = 0; p < px.n; ++p) bound += pixelBound(m, px.lw[p]);
      pairs.push_back({bound, i, j});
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

void buildMixTableFast(ConversionState& s) {
  // The table depends only on the display palette, the same in every conversion.
  static std::once_flag once;
  static std::shared_ptr<const MixTable> table;
  std::call_once(once, [&] {
    auto t = std::make_shared<MixTable>(s.palette);
    parallelBands(kLastEntry - kFirstEntry, 4,
                  [&](int a0, int a1) { t->fill(s.palette, kFirstEntry + a0, kFirstEntry + a1); });
    table = std::move(t);
  });
  s.mixTable = table;
}

void mixAwareRowGroupsFast(ConversionState& s) {
  const int cells = s.cellsPerGroup();
  s.cellPairs.assign(size_t(s.rowGroups() * cells), CellPair{});
  for (int g = 0; g < s.rowGroups(); ++g) {
    parallelBands(cells, 1, [&](int c0, int c1) {
      for (int c = c0; c < c1; ++c) s.cellPair(g, c) = selectMixPairFast(s, g, c);
    });
    diffuseRowGroup(s, g);  // each pixel takes the error of the ones before it: in scan order
  }
}

}  // namespace tavrix
