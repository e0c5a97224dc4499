// Lab distances to palette entries for the fast kernels, per target: bit-exact with
// labDistance and labDistanceSquared, and searches that give the plain loops' entry (strict
// '<' from the start value, entries 7..127 ascending, the lowest index winning ties).
// Included after hwy/foreach_target.h, once per target (hence the toggling guard).
#if defined(TAVRIX_CONVERT_LAB_DISTANCES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TAVRIX_CONVERT_LAB_DISTANCES_INL_H_
#undef TAVRIX_CONVERT_LAB_DISTANCES_INL_H_
#else
#define TAVRIX_CONVERT_LAB_DISTANCES_INL_H_
#endif

#include <hwy/highway.h>

#include <cmath>

#include "convert/lab_distances.h"
#include "convert/lanes-inl.h"
#include "convert/nearest.h"

HWY_BEFORE_NAMESPACE();
namespace tavrix {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// out[i] = distanceRoot(sum[i]) for each lane.
template <class DD>
HWY_INLINE void Roots(DD, hn::VFromD<DD> sum, float* HWY_RESTRICT out) {
  const hn::Rebind<float, DD> df;
  hn::StoreU(ToFloat(df, hn::Sqrt(sum)), df, out);
}

// out[j] = labDistance(entry j, lab) for every entry 0..127 (7..127 are the ones used);
// lanes = entries.
inline void LabDistances(const PaletteLabSoA& pal, const float* lab, float* HWY_RESTRICT out) {
  const hn::ScalableTag<double> dd;
  const auto ql = hn::Set(dd, lab[0]), qa = hn::Set(dd, lab[1]), qb = hn::Set(dd, lab[2]);
  for (size_t j = 0; j < 128; j += hn::Lanes(dd)) {
    const auto dl = hn::Sub(hn::Load(dd, pal.l + j), ql);
    const auto da = hn::Sub(hn::Load(dd, pal.a + j), qa);
    const auto db = hn::Sub(hn::Load(dd, pal.b + j), qb);
    Roots(dd, hn::Add(hn::Add(hn::Mul(dl, dl), hn::Mul(da, da)), hn::Mul(db, db)), out + j);
  }
}

// The first entry 7..127 of least v[j] strictly below `start`, else `none`: the least value
// (NaN counting as infinity, which the plain loop's strict '<' never takes), then its first
// position. v holds 128 entries.
inline int FirstLeast(const float* HWY_RESTRICT v, float start, int none) {
  const hn::ScalableTag<float> df;
  const hn::RebindToSigned<decltype(df)> di;
  const size_t n = hn::Lanes(df);
  const auto inf = hn::Set(df, INFINITY);
  const auto beforeFirst = hn::Set(di, kFirstEntry - 1);
  auto least = inf;
  for (size_t j = 0; j < 128; j += n) {
    const auto x = hn::Load(df, v + j);
    const auto used = hn::RebindMask(df, hn::Gt(hn::Iota(di, int(j)), beforeFirst));
    least = MinOf(least, hn::IfThenElse(hn::AndNot(hn::IsNaN(x), used), x, inf));
  }
  const float m = hn::GetLane(hn::MinOfLanes(df, least));
  if (!(m < start)) return none;
  const auto mv = hn::Set(df, m);
  for (size_t j = 0; j < 128; j += n) {
    const auto used = hn::RebindMask(df, hn::Gt(hn::Iota(di, int(j)), beforeFirst));
    const intptr_t hit = hn::FindFirstTrue(df, hn::And(hn::Eq(hn::Load(df, v + j), mv), used));
    if (hit >= 0) return int(j) + int(hit);
  }
  return none;
}

// The entry the plain search finds over labDistance (root) or labDistanceSquared to `lab`,
// from `start` with its strict '<', else `none`. Lanes = entries, ranked in float by
// |p|^2 - 2 q.p, which orders them as |q - p|^2 does. Each rank is off by at most 7 roundings
// of 2 max|p|^2 + |q|^2 (fused or not), so two ranks' errors differ by less than 2^-20 of
// that: every entry within 2^-18 of it above the least rank is measured exactly, in
// ascending order, and no other can reach the least, not even as a tie.
inline int NearestLab(const PaletteLabSoA& pal, const float* lab, bool root, float start, int none) {
  auto exact = [&](int j) {
    const double dl = pal.l[j] - lab[0], da = pal.a[j] - lab[1], db = pal.b[j] - lab[2];
    const double sum = dl * dl + da * da + db * db;
    return root ? distanceRoot(sum) : float(sum);
  };
  const hn::ScalableTag<float> df;
  const size_t n = hn::Lanes(df);
  const auto ql = hn::Set(df, lab[0]), qa = hn::Set(df, lab[1]), qb = hn::Set(df, lab[2]);
  alignas(64) float rank[128];
  auto least = hn::Set(df, INFINITY);
  for (size_t j = 0; j < 128; j += n) {
    const auto r = hn::MulAdd(ql, hn::Load(df, pal.nl + j),
                              hn::MulAdd(qa, hn::Load(df, pal.na + j),
                                         hn::MulAdd(qb, hn::Load(df, pal.nb + j), hn::Load(df, pal.p2 + j))));
    hn::Store(r, df, rank + j);
    least = MinOf(least, r);
  }
  const double q2 = double(lab[0]) * lab[0] + double(lab[1]) * lab[1] + double(lab[2]) * lab[2];
  const float m = hn::GetLane(hn::MinOfLanes(df, least));
  const double tolerance = (2.0 * pal.maxP2 + q2 + std::fabs(m) + 1) * 0x1p-18;
  // The plain search's rule, over the entries the ranks leave, in ascending order.
  NearestSoFar<float> nearest{start, none};
  auto consider = [&](int j) { nearest.consider(j, exact(j)); };
  if (!(tolerance < 1e30)) {  // NaN or huge: the plain search itself
    for (int j = kFirstEntry; j <= kLastEntry; ++j) consider(j);
    return nearest.chosen;
  }
  const auto limit = hn::Set(df, float(m + tolerance));
  for (size_t j0 = 0; j0 < 128; j0 += n)
    for (uint64_t hit = MaskBits(df, hn::Le(hn::Load(df, rank + j0), limit)); hit; hit &= hit - 1) {
      const int j = int(j0) + __builtin_ctzll(hit);
      if (j >= kFirstEntry) consider(j);
    }
  return nearest.chosen;
}

}  // namespace HWY_NAMESPACE
}  // namespace tavrix
HWY_AFTER_NAMESPACE();

#endif  // include guard
