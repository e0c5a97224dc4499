// color_range_fast.cpp: bit-exact with color_range.cpp; one source, compiled by Highway for
// each fast tier (convert/hwy_tiers.h). Lanes = 16, 8 or 4 pixels, each making its own 128
// sequential choices. A choice is taken from the float distances when the least one is
// clear of the runner-up by a margin wider than any rounding; otherwise that lane's choice
// is made by the exact search. Every update is the plain one's double expression, rounded
// once. The corner search runs in bands of rows on every core, its finds merged in scan order.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "enhance/color_range_fast.cpp"
#include <hwy/foreach_target.h>  // re-includes this file once per tier
#include <hwy/highway.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "convert/lanes-inl.h"
#include "convert/margin.h"
#include "convert/parallel.h"
#include "enhance/color_range.h"

HWY_BEFORE_NAMESPACE();
namespace tavrix {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;
using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using DU = hn::RebindToUnsigned<DF>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;
using VU = hn::Vec<DU>;
constexpr int kLanes = int(hn::MaxLanes(DF()));

struct Tables {
  alignas(64) float r[16], g[16], b[16];     // targets for the float pass; a repeated target is
  alignas(64) float tr[16], tg[16], tb[16];  // pushed far away, since the earlier one always wins
  alignas(64) float sr[16], sg[16], sb[16];
  explicit Tables(const RangeTables& t) {
    for (int j = 0; j < 16; ++j) {
      tr[j] = r[j] = t.targets[j][0];
      tg[j] = g[j] = t.targets[j][1];
      tb[j] = b[j] = t.targets[j][2];
      sr[j] = t.sources[j][0];
      sg[j] = t.sources[j][1];
      sb[j] = t.sources[j][2];
      for (int k = 0; k < j; ++k)
        if (std::memcmp(t.targets[k], t.targets[j], 3 * sizeof(float)) == 0) r[j] = g[j] = b[j] = 1e18f;
    }
  }
};

// table[idx] in each lane, for a table of 16 and idx 0..15.
HWY_INLINE VF pick(const float* table, VI idx) {
  const DF df;
  if constexpr (kLanes == 16) {
    return hn::TableLookupLanes(hn::Load(df, table), hn::IndicesFromVec(df, idx));
  } else if constexpr (kLanes == 8) {
    const DI di;
    const auto low = hn::IndicesFromVec(df, hn::And(idx, hn::Set(di, 7)));
    const auto upper = hn::RebindMask(df, hn::Gt(idx, hn::Set(di, 7)));
    return hn::IfThenElse(upper, hn::TableLookupLanes(hn::Load(df, table + 8), low),
                          hn::TableLookupLanes(hn::Load(df, table), low));
  } else {
    return hn::GatherIndex(df, table, idx);
  }
}

// The least and second least distance of every lane, with the target's number in the low
// four bits of the least one's bit pattern: non-negative floats order as their bits do, so a
// key is one integer minimum. Clearing four bits moves a distance by under 2^-19 of itself,
// well inside the margin that decides whether the float winner can be trusted.
struct LeastKeys {
  VU best, second;
  // A constructor of its own: an implicit one would be compiled without the tier's target.
  HWY_INLINE LeastKeys() : best(hn::Set(DU(), ~0u)), second(best) {}
  HWY_INLINE void add(VF d, int j) {
    const DU du;
    // (bits & ~15) | j; a NaN pattern is a huge key, never a clear least.
    const VU key = hn::OrAnd(hn::Set(du, uint32_t(j)), hn::BitCast(du, d), hn::Set(du, ~15u));
    second = hn::Min(second, hn::Max(best, key));
    best = hn::Min(best, key);
  }
  HWY_INLINE void merge(const LeastKeys& o) {
    second = hn::Min(hn::Min(second, o.second), hn::Max(best, o.best));
    best = hn::Min(best, o.best);
  }
  HWY_INLINE VI index() const { return hn::BitCast(DI(), hn::And(best, hn::Set(DU(), 15u))); }
  HWY_INLINE VF bestDistance() const { return hn::BitCast(DF(), hn::AndNot(hn::Set(DU(), 15u), best)); }
  HWY_INLINE VF secondDistance() const { return hn::BitCast(DF(), hn::AndNot(hn::Set(DU(), 15u), second)); }
};

// Float squared distances of every lane to target j. A multiply-add is fused where the tier
// has one: fewer roundings than the separate steps, and the margin covers them either way.
HWY_INLINE VF distance(const Tables& tb, VF er, VF eg, VF eb, int j) {
  const DF df;
  const VF dr = hn::Sub(er, hn::Set(df, tb.r[j]));
  const VF dg = hn::Sub(eg, hn::Set(df, tb.g[j]));
  const VF db = hn::Sub(eb, hn::Set(df, tb.b[j]));
  return hn::MulAdd(dr, dr, hn::MulAdd(dg, dg, hn::Mul(db, db)));
}

// A lane set of targets t (SoA) to their results (SoA).
void decomposeLanes(const RangeTables& tables, const Tables& tb, const float t[3][kLanes], float out[3][kLanes]) {
  const DF df;
  const DI di;
  const int lanes = int(hn::Lanes(df));
  const VF tr = hn::Load(df, t[0]), tg = hn::Load(df, t[1]), tbl = hn::Load(df, t[2]);
  VF er = tr, eg = tg, eb = tbl;
  VF ar = hn::Zero(df), ag = ar, ab = ar;
  alignas(64) float errors[3][kLanes];
  alignas(64) int32_t chosen[kLanes];
  for (int n = 0; n < 128; ++n) {
    // Two runs of eight targets keep two comparison chains in flight.
    LeastKeys run0, run1;
    for (int j = 0; j < 16; j += 2) {
      run0.add(distance(tb, er, eg, eb, j), j);
      run1.add(distance(tb, er, eg, eb, j + 1), j + 1);
    }
    run0.merge(run1);
    VI idx = run0.index();
    // Clear: the runner-up lies beyond the margin (NaN or huge distances never are clear).
    const VF best = run0.bestDistance();
    const VF limit = hn::Add(hn::Mul(best, hn::Set(df, float(kClearMargin))), hn::Set(df, 1e-30f));
    const auto clear = hn::And(hn::Gt(run0.secondDistance(), limit), hn::Lt(best, hn::Set(df, 1e9f)));
    if (!hn::AllTrue(df, clear)) {
      const uint64_t clearBits = MaskBits(df, clear);
      hn::Store(er, df, errors[0]);
      hn::Store(eg, df, errors[1]);
      hn::Store(eb, df, errors[2]);
      hn::Store(idx, di, chosen);
      for (int i = 0; i < lanes; ++i)
        if (!(clearBits >> i & 1)) {
          const float e[3] = {errors[0][i], errors[1][i], errors[2][i]};
          chosen[i] = nearestRangeTarget(tables, e);
        }
      idx = hn::Load(di, chosen);
    }
    er = PlusMinus(df, er, tr, pick(tb.tr, idx));
    eg = PlusMinus(df, eg, tg, pick(tb.tg, idx));
    eb = PlusMinus(df, eb, tbl, pick(tb.tb, idx));
    ar = hn::Add(ar, pick(tb.sr, idx));  // a float sum rounds exactly as double-then-float
    ag = hn::Add(ag, pick(tb.sg, idx));
    ab = hn::Add(ab, pick(tb.sb, idx));
  }
  const VF n = hn::Set(df, 128);
  hn::Store(hn::Div(ar, n), df, out[0]);
  hn::Store(hn::Div(ag, n), df, out[1]);
  hn::Store(hn::Div(ab, n), df, out[2]);
}

// Bands of rows on every core, then the bands' finds in scan order with the same strict '>':
// a later band's find replaces an earlier one only when strictly nearer.
RangeTables buildRangeTablesInBands(ColorRange level, const Plane<Colour>& colour) {
  constexpr int kRows = 16;
  const int bands = (colour.height + kRows - 1) / kRows;
  std::vector<std::array<std::array<float, 4>, 8>> found(static_cast<size_t>(bands));
  parallelBands(bands, 1, [&](int b0, int b1) {
    for (int b = b0; b < b1; ++b) {
      float f[8][4];
      startCorners(f);
      findCorners(colour, b * kRows, std::min(colour.height, (b + 1) * kRows), f);
      for (int k = 0; k < 8; ++k)
        for (int c = 0; c < 4; ++c) found[size_t(b)][size_t(k)][size_t(c)] = f[k][c];
    }
  });
  RangeTables tables;
  auto& targets = tables.targets;
  startCorners(targets);
  for (const auto& f : found)
    for (int k = 0; k < 8; ++k)
      if (targets[k][3] > f[size_t(k)][3])
        for (int c = 0; c < 4; ++c) targets[k][c] = f[size_t(k)][size_t(c)];
  finishRangeTables(level, tables);
  return tables;
}

}  // namespace

RangeTables stretchColorRangeFast(ColorRange level, Plane<Colour>& colour) {
  const RangeTables range = buildRangeTablesInBands(level, colour);
  const Tables tables(range);
  const int w = colour.width, lanes = int(hn::Lanes(DF()));
  parallelBands(colour.height, 4, [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x0 = 0; x0 < w; x0 += lanes) {
        const int n = std::min(lanes, w - x0);
        alignas(64) float t[3][kLanes], out[3][kLanes];
        for (int i = 0; i < lanes; ++i) {
          const Colour& p = colour.at(y, x0 + std::min(i, n - 1));  // spare lanes repeat a pixel
          for (int c = 0; c < 3; ++c) t[c][i] = p[c];
        }
        decomposeLanes(range, tables, t, out);
        for (int i = 0; i < n; ++i) colour.at(y, x0 + i) = {out[0][i], out[1][i], out[2][i]};
      }
  });
  return range;
}

}  // namespace HWY_NAMESPACE
}  // namespace tavrix
HWY_AFTER_NAMESPACE();
