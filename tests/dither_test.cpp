#include "reduce/dither.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "options/options.h"
#include "tests/stage_fixture.h"

namespace tavrix {
namespace {

// 320x200 planes whose plans hold a position code in every slot: entry 8 + slot, so the
// entry a dither picks tells which slot it read.
struct DitherFixture {
  PaletteTables palette{};
  Plane<Colour> mixed{320, 200};
  Plane<CandidateList> plans{320, 200};
  Plane<LabPair> labPairs{320, 200};
  DitherFixture() {
    buildPaletteTables(palette, false);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        for (int k = 0; k < 16; ++k) plans.at(y, x)[size_t(k)] = uint8_t(8 + k);
  }
  // The entry whose Lab ended in the dithered half before the 50/50 blend, or -1.
  int entryPicked(int y, int x) const {
    const LabPair& p = labPairs.at(y, x);
    for (int j = kFirstEntry; j <= kLastEntry; ++j) {
      bool same = true;
      for (int c = 0; c < 3; ++c) same &= p.dithered[c] == float(0.5 * palette.lab[j][c] + 0.5 * p.mixed[c]);
      if (same) return j;
    }
    return -1;
  }
  // The slot whose entry it was.
  int slotPicked(int y, int x) const {
    const int j = entryPicked(y, x);
    return j >= 8 && j < 24 ? j - 8 : -1;
  }
};

// The Lab pairs as the conversion makes them under `dither`, with the tier's kernels.
class BuildLabPairs : public testing::EveryTier {
 protected:
  void build(DitherFixture& f, Dither dither, Random& random, const Plane<uint8_t>* gridEntries = nullptr) {
    const Kernels& k = kernelsFor(GetParam());
    k.mixedLab(f.mixed, f.labPairs);
    const DitherChoices choices{f.plans, gridEntries};
    switch (dither) {
      case Dither::FloydSteinberg: k.floydSteinberg(f.palette, f.mixed, f.labPairs); break;
      case Dither::Pattern: patternDither(f.palette, choices, f.labPairs); break;
      case Dither::Random: randomDither(f.palette, choices, random, f.labPairs); break;
      default: k.noDither(f.mixed, f.labPairs);
    }
    k.blendLabPairs(f.labPairs);
  }
};

TEST_P(BuildLabPairs, PatternPositions) {
  DitherFixture f;
  Random random(1);
  build(f, Dither::Pattern, random);
  struct {
    int y, x, slot;
  } cases[] = {{0, 0, 0}, {0, 1, 8}, {1, 0, 12}, {1, 1, 4}, {0, 4, 0}, {4, 5, 8}, {3, 3, 5}, {199, 318, 13}};
  for (const auto& c : cases) EXPECT_EQ(f.slotPicked(c.y, c.x), c.slot) << "row " << c.y << ", column " << c.x;
}

TEST_P(BuildLabPairs, GridEntriesStandForTheFirstChoice) {
  // In a picture cut from 327x207 the grid alignment's entry replaces the darkest candidate:
  // where the pattern takes slot 0 it gives that entry, elsewhere the plan's.
  DitherFixture f;
  Plane<uint8_t> gridEntries(320, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) gridEntries.at(y, x) = uint8_t(100 + (x + y) % 20);
  Random random(1);
  build(f, Dither::Pattern, random, &gridEntries);
  struct {
    int y, x, entry;
  } cases[] = {{0, 0, 100}, {0, 4, 104}, {4, 4, 108}, {0, 1, 8 + 8}, {3, 3, 8 + 5}, {196, 316, 100 + 512 % 20}};
  for (const auto& c : cases) EXPECT_EQ(f.entryPicked(c.y, c.x), c.entry) << "row " << c.y << ", column " << c.x;
}

TEST_P(BuildLabPairs, RandomPicksOwnCandidatesAndDependsOnTheSeed) {
  DitherFixture a, b, c;
  Random ra(42), rb(42), rc(43);
  build(a, Dither::Random, ra);
  build(b, Dither::Random, rb);
  build(c, Dither::Random, rc);
  EXPECT_EQ(a.labPairs.values, b.labPairs.values);
  EXPECT_NE(a.labPairs.values, c.labPairs.values);
  int histogram[16] = {};
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      int k = a.slotPicked(y, x);
      ASSERT_GE(k, 0);
      ++histogram[k];
    }
  for (int k = 0; k < 16; ++k) EXPECT_GT(histogram[k], 3000) << k;  // 4000 expected each
}

TEST_P(BuildLabPairs, NoDitherGivesEqualHalves) {
  // A dither selector without an item converts as "No dither".
  ConversionSettings none;
  option("dither").setNoItem(none);
  for (Dither dither : {Dither::None, none.dither}) {
    DitherFixture f;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) f.mixed.at(y, x) = {float(x) / 320, float(y) / 200, 0.5f};
    Random random(1);
    build(f, dither, random);
    for (int y = 0; y < 200; y += 7)
      for (int x = 0; x < 320; x += 5) ASSERT_EQ(f.labPairs.at(y, x).dithered, f.labPairs.at(y, x).mixed);
  }
}

TEST_P(BuildLabPairs, FloydSteinbergSpreadsOnlyInsideThePicture) {
  // One off-palette pixel among exact palette colours. Its error cascades right and down
  // (a cone), but must never wrap to the other side of the picture or leave it.
  struct Case {
    int y, x;
    std::vector<std::pair<int, int>> untouched;  // (y, x) where a wrapped neighbour index would land
    bool anyChange;
  } cases[] = {
      {50, 319, {{51, 0}, {52, 0}}, true},    // last column: nothing right or below-right
      {50, 0, {{50, 319}}, true},             // first column: nothing below-left
      {199, 100, {{0, 101}, {0, 99}}, true},  // last row: only to the right
      {199, 319, {}, false},                  // bottom-right: nothing at all
  };
  for (const auto& c : cases) {
    DitherFixture f;
    const float* base = f.palette.display(12);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) std::copy_n(base, 3, f.mixed.at(y, x).begin());
    f.mixed.at(c.y, c.x) = {0.3f, 0.3f, 0.3f};
    const Plane<Colour> before = f.mixed;
    Random random(1);
    build(f, Dither::FloydSteinberg, random);
    auto changed = [&](int y, int x) { return f.mixed.at(y, x) != before.at(y, x); };
    int count = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        if ((x == c.x && y == c.y) || !changed(y, x)) continue;
        ++count;
        bool inCone = (y == c.y && x > c.x) || (y > c.y && x >= c.x - (y - c.y));
        EXPECT_TRUE(inCone) << "from row " << c.y << ", column " << c.x << " to row " << y << ", column " << x;
      }
    for (auto [y, x] : c.untouched) EXPECT_FALSE(changed(y, x)) << "from row " << c.y << ", column " << c.x;
    EXPECT_EQ(count > 0, c.anyChange) << "row " << c.y << ", column " << c.x;
  }
}

TEST_P(BuildLabPairs, FloydSteinbergPassesTheUnclampedErrorWithExactFractions) {
  DitherFixture f;
  // Exact palette colours elsewhere carry no error, so the neighbours see only this pixel's.
  const float* base = f.palette.display(12);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) std::copy_n(base, 3, f.mixed.at(y, x).begin());
  f.mixed.at(10, 10) = {1.6f, 0.9f, 0.9f};  // above 1: clamped for the search, passed on whole
  Random random(1);
  build(f, Dither::FloydSteinberg, random);

  auto lab = linearToLab(1.0f, 0.9f, 0.9f);
  int p = 0;
  float best = 1e15f;
  for (int j = kFirstEntry; j <= kLastEntry; ++j) {
    float d = labDistanceSquared(lab.data(), f.palette.lab[j]);
    if (d < best) best = d, p = j;
  }
  EXPECT_EQ(f.entryPicked(10, 10), p);
  float e0 = float(1.6f - double(f.palette.display(p)[0]));
  EXPECT_GT(e0, 0.5f);  // the unclamped colour's error, not the clamped one's
  EXPECT_EQ(f.mixed.at(10, 11)[0], float(base[0] + double(e0) * 7 / 16));
  EXPECT_EQ(f.mixed.at(11, 9)[0], float(base[0] + double(e0) * 3 / 16));
}

TAVRIX_EVERY_TIER(BuildLabPairs);

}  // namespace
}  // namespace tavrix
