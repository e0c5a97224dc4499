#pragma once
// Planes for running single stages on small pictures, under each tier.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "convert/hwy_tiers.h"
#include "convert/palette.h"
#include "convert/picture.h"
#include "convert/pixels.h"
#include "convert/plane.h"
#include "driver/kernels.h"
#include "tests/test_support.h"

namespace tavrix::testing {

// The planes of the stages up to the grid alignment, all w x h; `k` is the tier's stage
// table.
struct StageFixture {
  const Kernels& k;
  PaletteTables palette{};
  Picture picture;  // the framed picture, and later the preview
  Plane<HdrBytes> hdrBytes;
  Picture stretched;
  Plane<Colour> colour;
  Plane<CandidateList> plans;
  Plane<Colour> mixed;
  Plane<uint8_t> gridEntries;

  StageFixture(int w, int h, Tier tier)
      : k(kernelsFor(tier)), picture(w, h), hdrBytes(w, h), stretched(w, h), colour(w, h), plans(w, h), mixed(w, h),
        gridEntries(w, h) {
    buildPaletteTables(palette, false);
  }
  StageFixture(const StageFixture&) = delete;
  StageFixture& operator=(const StageFixture&) = delete;

  int width() const { return picture.width; }
  int height() const { return picture.height; }

  void setBytes(int y, int x, int r, int g, int b) { picture.at(y, x) = rgbWord(r, g, b); }
  void setColour(int y, int x, float r, float g, float b) { colour.at(y, x) = {r, g, b}; }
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
