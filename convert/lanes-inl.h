// Lane helpers of the fast kernels that must answer alike on every tier: float conversion,
// minimum and maximum as x86 gives them, the error-carrying update, mask bits. Included after
// hwy/foreach_target.h, once per target (hence the toggling guard instead of #pragma once).
#if defined(TAVRIX_CONVERT_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TAVRIX_CONVERT_LANES_INL_H_
#undef TAVRIX_CONVERT_LANES_INL_H_
#else
#define TAVRIX_CONVERT_LANES_INL_H_
#endif

#include <hwy/highway.h>

#include <cstdint>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace tavrix {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// float(v) in each lane, rounded once as a C++ conversion (and the x86 instruction) rounds
// it. Highway's emulated DemoteTo clamps doubles beyond the float range to the largest float,
// where the plain kernels get infinity.
template <class DF, class VD>
HWY_INLINE hn::VFromD<DF> ToFloat(DF df, VD v) {
#if HWY_TARGET == HWY_EMU128
  const hn::Rebind<double, DF> dd;
  constexpr size_t kN = hn::MaxLanes(dd);
  alignas(16) double in[kN];
  alignas(16) float out[kN];
  hn::Store(v, dd, in);
  for (size_t i = 0; i < kN; ++i) out[i] = float(in[i]);
  return hn::Load(df, out);
#else
  return hn::DemoteTo(df, v);
#endif
}

// a < b ? a : b and a > b ? a : b in each lane: the x86 instructions' answers, b where either
// is NaN, on every tier. Highway's emulated Min and Max prefer a number to a NaN, and their
// test of every lane for one keeps the compiler from vectorising them.
template <class V>
HWY_INLINE V MinOf(V a, V b) {
#if HWY_TARGET == HWY_EMU128
  return hn::IfThenElse(hn::Lt(a, b), a, b);
#else
  return hn::Min(a, b);
#endif
}
template <class V>
HWY_INLINE V MaxOf(V a, V b) {
#if HWY_TARGET == HWY_EMU128
  return hn::IfThenElse(hn::Gt(a, b), a, b);
#else
  return hn::Max(a, b);
#endif
}

// float((double(a) + b) - c) in every lane: the error-carrying update of a goal or an error
// vector, evaluated as the plain kernels do, rounded once.
template <class DF>
HWY_INLINE hn::VFromD<DF> PlusMinus(DF df, hn::VFromD<DF> a, hn::VFromD<DF> b, hn::VFromD<DF> c) {
  const hn::Half<DF> dh;
  const hn::Rebind<double, decltype(dh)> dd;
  auto half = [&](auto x, auto y, auto z) {
    return ToFloat(dh, hn::Sub(hn::Add(hn::PromoteTo(dd, x), hn::PromoteTo(dd, y)), hn::PromoteTo(dd, z)));
  };
  return hn::Combine(df, half(hn::UpperHalf(dh, a), hn::UpperHalf(dh, b), hn::UpperHalf(dh, c)),
                     half(hn::LowerHalf(dh, a), hn::LowerHalf(dh, b), hn::LowerHalf(dh, c)));
}

// The mask's lanes as bits, lane 0 lowest (at most 64 lanes).
template <class D>
HWY_INLINE uint64_t MaskBits(D d, hn::Mask<D> m) {
  uint8_t bytes[8] = {};
  hn::StoreMaskBits(d, m, bytes);
  uint64_t bits;
  std::memcpy(&bits, bytes, 8);
  return bits;
}

}  // namespace HWY_NAMESPACE
}  // namespace tavrix
HWY_AFTER_NAMESPACE();

#endif  // include guard
