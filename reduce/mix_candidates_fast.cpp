// mix_candidates_fast.cpp: bit-exact with mix_candidates.cpp; one source, compiled by Highway
// for each fast tier (convert/hwy_tiers.h).
// Lanes = 16, 8 or 4 pixels making their 16 choices side by side. A choice is taken from a
// float rank where the least is clear of the runner-up by a margin wider than the roundings
// can move either; elsewhere the lane asks the exact search, which measures every entry in
// float (lanes = entries) and then the entries within a margin of the least exactly, in
// ascending order with the plain search's strict '<'. The goal and sum updates are the plain
// double expressions, rounded once. Rows of pixels run on every core.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "reduce/mix_candidates_fast.cpp"
#include <hwy/foreach_target.h>  // re-includes this file once per tier
#include <hwy/highway.h>

#include <algorithm>
#include <cmath>

#include "convert/lanes-inl.h"
#include "convert/parallel.h"
#include "reduce/mix_candidates.h"
#include "reduce/mix_tables.h"

HWY_BEFORE_NAMESPACE();
namespace tavrix {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;
using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;
constexpr int kLanes = int(hn::MaxLanes(DF()));

// The nearest entry to one goal: float distances to every entry, then the exact search over
// those within kClearMargin of the least.
int nearest(const MatchSoA& m, const PaletteTables& palette, const float goal[3]) {
  const DF df;
  const size_t n = hn::Lanes(df);
  const VF gr = hn::Set(df, goal[0]), gg = hn::Set(df, goal[1]), gb = hn::Set(df, goal[2]);
  alignas(64) float d[128];
  VF least = hn::Set(df, INFINITY);
  for (size_t j = 0; j < 128; j += n) {
    const VF dr = hn::Sub(gr, hn::Load(df, m.r + j));
    const VF dg = hn::Sub(gg, hn::Load(df, m.g + j));
    const VF db = hn::Sub(gb, hn::Load(df, m.b + j));
    const VF dj = hn::Add(hn::Add(hn::Mul(dr, dr), hn::Mul(dg, dg)), hn::Mul(db, db));
    hn::Store(dj, df, d + j);
    least = MinOf(least, dj);
  }
  const VF t = hn::Set(df, float(double(hn::GetLane(hn::MinOfLanes(df, least))) * kClearMargin + 1e-30));
  uint64_t near[2] = {0, 0};
  for (size_t j = 0; j < 128; j += n) near[j >> 6] |= MaskBits(df, hn::Le(hn::Load(df, d + j), t)) << (j & 63);
  return nearestExact(palette, goal, near[0], near[1]);
}

// For every lane: the least value seen, where it was seen, and the second least (equal to
// the least when two are equal), so that a float search can tell whether its winner is
// clear of the runner-up. Several runs merge into one.
struct Least {
  VF best, second;
  VI index;
  explicit Least(int none) : best(hn::Set(DF(), INFINITY)), second(best), index(hn::Set(DI(), none)) {}
  HWY_INLINE void add(VF d, int j) {
    const auto lt = hn::Lt(d, best);
    second = hn::IfThenElse(lt, best, MinOf(second, d));
    best = hn::IfThenElse(lt, d, best);
    index = hn::IfThenElse(hn::RebindMask(DI(), lt), hn::Set(DI(), j), index);
  }
  HWY_INLINE void merge(const Least& o) {
    const auto lt = hn::Lt(o.best, best);
    second = MinOf(MinOf(second, o.second), MaxOf(best, o.best));
    best = hn::IfThenElse(lt, o.best, best);
    index = hn::IfThenElse(hn::RebindMask(DI(), lt), o.index, index);
  }
};

// |m_j|^2 - 2 g.m_j for every lane's goal. A multiply-add is fused where the tier has one;
// either way its error is far inside the margin of the clear test.
HWY_INLINE VF rank(const MixTables& tb, VF gr, VF gg, VF gb, int j) {
  const DF df;
  return hn::MulAdd(gr, hn::Set(df, tb.nr[j]),
                    hn::MulAdd(gg, hn::Set(df, tb.ng[j]), hn::MulAdd(gb, hn::Set(df, tb.nb[j]), hn::Set(df, tb.m2[j]))));
}

void mixLanes(const MixTables& tb, const MatchSoA& soa, const PaletteTables& palette, const float target[3][kLanes],
              uint8_t order[kLanes][16], float sum[3][kLanes]) {
  const DF df;
  const DI di;
  const int lanes = int(hn::Lanes(df));
  const VF tr = hn::Load(df, target[0]), tg = hn::Load(df, target[1]), tbl = hn::Load(df, target[2]);
  VF gr = tr, gg = tg, gb = tbl;
  VF sr = hn::Zero(df), sg = sr, sb = sr;
  alignas(64) float goals[3][kLanes];
  alignas(64) int32_t chosen[kLanes];
  for (int k = 0; k < 16; ++k) {
    const VF g2 = hn::Add(hn::Add(hn::Mul(gr, gr), hn::Mul(gg, gg)), hn::Mul(gb, gb));
    // A lower bound of each group's ranks: the squared distance from the goal to the group's
    // box, less |g|^2. Groups are searched nearest first, as the first lane sees them.
    VF bound[MixTables::kGroups];
    float firstLane[MixTables::kGroups];
    int visit[MixTables::kGroups];
    for (int q = 0; q < MixTables::kGroups; ++q) {
      const MixTables::Group& group = tb.groups[q];
      auto outside = [&](VF v, int c) {
        return MaxOf(MaxOf(hn::Sub(hn::Set(df, group.lo[c]), v), hn::Sub(v, hn::Set(df, group.hi[c]))), hn::Zero(df));
      };
      const VF ur = outside(gr, 0), ug = outside(gg, 1), ub = outside(gb, 2);
      bound[q] = hn::Sub(hn::Add(hn::Add(hn::Mul(ur, ur), hn::Mul(ug, ug)), hn::Mul(ub, ub)), g2);
      firstLane[q] = hn::GetLane(bound[q]);
      int at = q;
      for (; at > 0 && firstLane[visit[at - 1]] > firstLane[q]; --at) visit[at] = visit[at - 1];
      visit[at] = q;
    }
    // Two interleaved runs of a group's entries keep two comparison chains in flight. A
    // group is skipped when, in every lane, its bound lies beyond the best rank by the clear
    // test's margin: none of its entries can then be the nearest, or tie with it.
    // The clear test's margin for a least rank `best`: four times what the roundings can move
    // two ranks apart (and twice what they can move a rank and a group's bound).
    const VF spread = hn::Set(df, 2 * tb.maxM2 + 1);
    auto margin = [&](VF best) { return hn::Mul(hn::Add(hn::Add(g2, hn::Abs(best)), spread), hn::Set(df, 0x1p-18f)); };
    Least run0(kFirstEntry), run1(kFirstEntry);
    for (const int q : visit) {
      const VF best = MinOf(run0.best, run1.best);
      if (hn::AllTrue(df, hn::Gt(bound[q], hn::Add(best, margin(best))))) continue;
      const MixTables::Group& group = tb.groups[q];
      int i = 0;
      for (; i + 1 < group.n; i += 2) {
        run0.add(rank(tb, gr, gg, gb, group.entry[i]), group.entry[i]);
        run1.add(rank(tb, gr, gg, gb, group.entry[i + 1]), group.entry[i + 1]);
      }
      if (i < group.n) run0.add(rank(tb, gr, gg, gb, group.entry[i]), group.entry[i]);
    }
    run0.merge(run1);
    VI idx = run0.index;
    // Clear: the runner-up trails by more than the margin. The exact search starts from 1e10:
    // the winner's true distance, rank + |g|^2, must be below.
    const VF below = hn::Sub(hn::Set(df, 1e9f), g2);
    const auto clear = hn::And(hn::Gt(hn::Sub(run0.second, run0.best), margin(run0.best)), hn::Lt(run0.best, below));
    hn::Store(idx, di, chosen);
    if (!hn::AllTrue(df, clear)) {
      const uint64_t clearBits = MaskBits(df, clear);
      hn::Store(gr, df, goals[0]);
      hn::Store(gg, df, goals[1]);
      hn::Store(gb, df, goals[2]);
      for (int i = 0; i < lanes; ++i)
        if (!(clearBits >> i & 1)) {
          const float goal[3] = {goals[0][i], goals[1][i], goals[2][i]};
          chosen[i] = nearest(soa, palette, goal);
        }
      idx = hn::Load(di, chosen);
    }
    for (int i = 0; i < lanes; ++i) order[i][k] = uint8_t(chosen[i]);
    gr = PlusMinus(df, gr, tr, hn::GatherIndex(df, tb.mr, idx));
    gg = PlusMinus(df, gg, tg, hn::GatherIndex(df, tb.mg, idx));
    gb = PlusMinus(df, gb, tbl, hn::GatherIndex(df, tb.mb, idx));
    sr = hn::Add(sr, hn::GatherIndex(df, tb.dr, idx));  // a float sum rounds as double-then-float
    sg = hn::Add(sg, hn::GatherIndex(df, tb.dg, idx));
    sb = hn::Add(sb, hn::GatherIndex(df, tb.db, idx));
  }
  hn::Store(sr, df, sum[0]);
  hn::Store(sg, df, sum[1]);
  hn::Store(sb, df, sum[2]);
}

}  // namespace

void mixCandidatesFast(const PaletteTables& palette, const Plane<Colour>& target, Plane<CandidateList>& plans,
                       Plane<Colour>& mixed, Picture& preview) {
  const MatchSoA soa(palette);
  const MixTables tables(palette);
  MixPlanes out{plans, mixed, preview};
  const int w = target.width, lanes = int(hn::Lanes(DF()));
  const uint32_t call = PlanMemo::newCall();
  parallelBands(target.height, 4, [&](int y0, int y1) {
    PlanMemo& memo = PlanMemo::forThisThread();
    for (int y = y0; y < y1; ++y) {
      // The pixels no memory holds are searched a full set of lanes at a time.
      int pending[kLanes], n = 0;
      auto searchPending = [&] {
        alignas(64) float lanesOfTargets[3][kLanes], sum[3][kLanes];
        uint8_t order[kLanes][16];
        for (int i = 0; i < lanes; ++i) {
          const Colour& t = target.at(y, pending[std::min(i, n - 1)]);  // spare lanes repeat a pixel
          for (int c = 0; c < 3; ++c) lanesOfTargets[c][i] = t[c];
        }
        mixLanes(tables, soa, palette, lanesOfTargets, order, sum);
        for (int i = 0; i < n; ++i) {
          const float lane[3] = {sum[0][i], sum[1][i], sum[2][i]};
          storePlan(out, y, pending[i], finishPlan(tables, palette, order[i], lane));
          memo.keep(out, y, pending[i], call, target.at(y, pending[i]).data());
        }
        n = 0;
      };
      for (int x = 0; x < w; ++x) {
        if (memo.recall(out, y, x, call, target.at(y, x).data())) continue;
        pending[n++] = x;
        if (n == lanes) searchPending();
      }
      if (n > 0) searchPending();
    }
  });
}

}  // namespace HWY_NAMESPACE
}  // namespace tavrix
HWY_AFTER_NAMESPACE();
