#pragma once
// A hand-built ConversionState for running single stages on small pictures.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "convert/hwy_tiers.h"
#include "convert/palette.h"
#include "convert/picture.h"
#include "convert/state.h"
#include "driver/kernels.h"
#include "tests/test_support.h"

namespace tavrix::testing {

// Owns the picture whose size every stage reads, and the state that points at it; `k` is the
// tier's stage table.
struct StageFixture {
  Picture picture;
  ConversionState s;
  const Kernels& k;

  StageFixture(int w, int h, const ConversionSettings& settings, Tier tier) : picture(w, h), k(kernelsFor(tier)) {
    s.settings = settings;
    s.rowGroupShift = rowGroupShift(settings.mode);
    s.result = &picture;
    s.sourceBytes.allocate(w, h);
    s.work.allocate(w, h);
    s.candidates.allocate(w, h);
    buildPaletteTables(s.palette, false);
  }
  StageFixture(const StageFixture&) = delete;
  StageFixture& operator=(const StageFixture&) = delete;

  int width() const { return picture.width; }
  int height() const { return picture.height; }

  void setBytes(int y, int x, int r, int g, int b) {
    uint8_t* p = s.sourceBytes.rgb(y, x);
    p[0] = uint8_t(r);
    p[1] = uint8_t(g);
    p[2] = uint8_t(b);
  }
  // The colour as oversaturation hands it on: working, target and unsharpened alike.
  void setColour(int y, int x, float r, float g, float b) {
    for (float* p : {s.work.working(y, x), s.work.target(y, x), s.work.unsharpened(y, x)}) {
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
  }
};

// Stage tests run once with each tier this processor runs; all must give the same results.
class EveryTier : public ::testing::TestWithParam<Tier> {};
#define TAVRIX_EVERY_TIER(Suite) \
  INSTANTIATE_TEST_SUITE_P(Tiers, Suite, ::testing::ValuesIn(::tavrix::testing::runnableTiers()), \
                           ::tavrix::testing::tierTestName)

// A step of a stage in each fast tier, {avx512, avx2, portable}, for tests that run a step
// alone: the functions a Highway kernel file compiled per target (nullptr where this build
// lacks the tier).
#if TAVRIX_BUILDS_AVX3
#define TAVRIX_AVX3_STEP(fn) &N_AVX3::fn
#else
#define TAVRIX_AVX3_STEP(fn) nullptr
#endif
#if TAVRIX_BUILDS_AVX2
#define TAVRIX_AVX2_STEP(fn) &N_AVX2::fn
#else
#define TAVRIX_AVX2_STEP(fn) nullptr
#endif
#define TAVRIX_TIER_STEPS(fn) {TAVRIX_AVX3_STEP(fn), TAVRIX_AVX2_STEP(fn), &N_EMU128::fn}

template <class Fn>
struct TierSteps {
  Fn avx512, avx2, portable;
};
// The step of `tier`: `plain`, or that fast tier's.
template <class Fn>
Fn stepOfTier(Tier tier, Fn plain, TierSteps<std::type_identity_t<Fn>> fast) {
  switch (tier) {
    case Tier::Plain: return plain;
    case Tier::Avx512: return fast.avx512;
    case Tier::Avx2: return fast.avx2;
    case Tier::Portable: return fast.portable;
  }
  return plain;
}

// How many representable floats lie between a and b.
inline int64_t ulpDistance(float a, float b) {
  auto ordered = [](float f) {
    const int32_t i = std::bit_cast<int32_t>(f);
    return i < 0 ? -int64_t(i & 0x7fffffff) : int64_t(i);
  };
  return std::llabs(ordered(a) - ordered(b));
}

}  // namespace tavrix::testing
