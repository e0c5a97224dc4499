#include "reduce/mix_aware.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <algorithm>
#include <vector>

#include "plus4/addresses.h"
#include "plus4/prg_image.h"
#include "tests/stage_fixture.h"

namespace tavrix {
namespace {

// Candidate lists holding `counts` (entry, how often) in order, 16 slots a list.
std::vector<std::vector<uint8_t>> listsOf(const std::vector<std::pair<int, int>>& counts) {
  std::vector<uint8_t> all;
  for (auto [entry, n] : counts) all.insert(all.end(), size_t(n), uint8_t(entry));
  EXPECT_EQ(all.size() % 16, 0u);
  std::vector<std::vector<uint8_t>> lists;
  for (size_t i = 0; i < all.size(); i += 16) lists.emplace_back(all.begin() + long(i), all.begin() + long(i) + 16);
  return lists;
}

TEST(MixAware, CellCandidates) {
  struct Case {
    const char* name;
    std::vector<int> nearest;
    std::vector<std::pair<int, int>> counts;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"one entry gets the lowest other as partner", {40, 40}, {{40, 32}}, {7, 40}},
      {"black alone pairs with 8", {7}, {{7, 16}}, {7, 8}},
      {"the 12 most frequent, equal counts by lower entry, plus every nearest entry",
       {100, 45},
       {{60, 11}, {31, 3}, {30, 3}, {32, 2}, {45, 1}, {44, 1}, {43, 1}, {42, 1}, {41, 1}, {40, 1}, {39, 1},
        {38, 1}, {37, 1}, {36, 1}, {35, 1}, {34, 1}, {33, 1}},
       {30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 45, 60, 100}},
      {"fewer than 12 entries in the lists", {9}, {{20, 8}, {21, 8}}, {9, 20, 21}},
  };
  for (const Case& c : cases) {
    const auto lists = listsOf(c.counts);
    std::vector<const uint8_t*> pointers;
    for (const auto& l : lists) pointers.push_back(l.data());
    EXPECT_EQ(cellCandidates(c.nearest, pointers), c.expected) << c.name;
  }
}

TEST(MixAware, EveryPairHasAPlaceOfItsOwn) {
  std::vector<int> seen(MixTable::kPairs, 0);
  for (int a = kFirstEntry; a <= kLastEntry; ++a)
    for (int b = a + 1; b <= kLastEntry; ++b) {
      const size_t i = MixTable::pairIndex(a, b);
      ASSERT_LT(i, seen.size()) << a << "," << b;
      ++seen[i];
    }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), MixTable::kPairs);
}

TEST(MixAware, MixTableAndPixelCost) {
  PaletteTables palette;
  buildPaletteTables(palette, false);
  MixTable t(palette);
  t.fill(palette, 40, 41);
  const MixTable::Mix& m = t.mix(40, 90);
  // The ends are the entries themselves, where mixing costs nothing.
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ((c == 0 ? m.l : c == 1 ? m.a : m.b)[0], t.lw[40][c]);
    EXPECT_EQ((c == 0 ? m.l : c == 1 ? m.a : m.b)[16], t.lw[90][c]);
  }
  EXPECT_EQ(m.spread[0], 0.0f);
  EXPECT_EQ(m.spread[16], 0.0f);
  // The spread weighs lightness half as much as the (already weighted) colour.
  const double dl = double(t.lw[40][0]) - t.lw[90][0], da = double(t.lw[40][1]) - t.lw[90][1],
               db = double(t.lw[40][2]) - t.lw[90][2];
  EXPECT_EQ(m.spread[8], float(0.3 * 0.25 * (0.5 * dl * dl + da * da + db * db)));
  EXPECT_EQ(m.spread[4], float(0.3 * 0.25 * 0.75 * (0.5 * dl * dl + da * da + db * db)));
  EXPECT_EQ(pixelCost(m, t.lw[40]), 0.0);
  EXPECT_EQ(pixelCost(m, t.lw[90]), 0.0);
  // Half and half: the Lab of the mean linear colour, with a and b times 0.3.
  float half[3];
  for (int c = 0; c < 3; ++c) half[c] = float(0.5 * palette.display(40)[c] + 0.5 * palette.display(90)[c]);
  const auto lw = weightedLab(half);
  EXPECT_EQ(m.l[8], lw[0]);
  EXPECT_EQ(m.a[8], lw[1]);
  EXPECT_EQ(m.b[8], 0.3f * linearToLab(half[0], half[1], half[2])[2]);
  EXPECT_EQ(m.l[8], linearToLab(half[0], half[1], half[2])[0]);
  // A pixel anywhere costs the least, over the 17 mixes, of the root of its distance plus the
  // spread.
  const float v[3] = {41.5f, -3.25f, 7.0f};
  double least = INFINITY;
  for (int k = 0; k < 17; ++k) {
    const float step[3] = {m.l[k], m.a[k], m.b[k]};
    least = std::min(least, std::sqrt(squaredDistance(v, step) + m.spread[k]));
  }
  EXPECT_EQ(pixelCost(m, v), least);
  // The clamp: colours outside 0..1 count as their nearest colour inside.
  const float over[3] = {1.5f, -0.25f, 0.5f}, clamped[3] = {1.0f, 0.0f, 0.5f};
  EXPECT_EQ(weightedLab(over), weightedLab(clamped));
}

class MixAwareStages : public testing::EveryTier {};

// Every pixel the displayed colour of `entry`, every candidate list full of `lists`.
void fill(testing::StageFixture& f, int entry, const std::vector<uint8_t>& lists) {
  for (int y = 0; y < f.height(); ++y)
    for (int x = 0; x < f.width(); ++x) {
      const float* lin = f.s.palette.display(entry);
      std::copy_n(lin, 3, f.s.work.working(y, x));
      for (int k = 0; k < 16; ++k) f.s.candidates.list(y, x)[k] = lists[size_t(k)];
    }
}

TEST_P(MixAwareStages, FlatCellsAndTiesOfPairs) {
  for (OutputMode mode : {OutputMode::Normal, OutputMode::Qfli, OutputMode::Dfli}) {
    SCOPED_TRACE(int(mode));
    ConversionSettings settings;
    settings.mode = mode;
    settings.dither = Dither::MixAware;
    testing::StageFixture f(320, 200, settings, GetParam());
    PrgImage prg;
    f.s.prg = &prg;
    // A flat colour of entry 50 whose lists also name 20 and 30: (20, 50) and (30, 50) both
    // cost nothing, and the first in ascending order wins.
    std::vector<uint8_t> lists(16, 50);
    for (int k = 0; k < 5; ++k) lists[size_t(k)] = 20, lists[size_t(k + 5)] = 30;
    fill(f, 50, lists);
    f.k.buildMixTable(f.s);
    f.k.mixAwareRowGroups(f.s);
    for (const CellPair& p : f.s.cellPairs) ASSERT_EQ(p, (CellPair{20, 50}));
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        ASSERT_EQ(f.s.sourceBytes.shownEntry(y, x), 50);
        // Nothing to diffuse: the colour stays exactly that of entry 50.
        ASSERT_EQ(f.s.work.working(y, x)[1], f.s.palette.display(50)[1]);
      }
    for (int g = 0; g < f.s.rowGroups(); ++g) encodeShownRowGroup(f.s, g);
    const int shift = rowGroupShift(mode);
    EXPECT_EQ(prg.at(colourAddress(shift, 3, 5)), hueOf(20) << 4 | hueOf(50));
    EXPECT_EQ(prg.at(luminanceAddress(shift, 3, 5)), lumaOf(50) << 4 | lumaOf(20));
    EXPECT_EQ(prg.at(bitmapAddress(60, 100)), 0);  // every pixel shows the second colour
    EXPECT_EQ(f.picture.at(60, 100), displayColor(50));
  }
}

// 0.8 of the error, from the unclamped colour, to the neighbours inside the picture only,
// each added as old + E n / 16 in double; in XS-DFLI to the pixels shown below.
TEST_P(MixAwareStages, DiffusionAtThePictureEdges) {
  struct Case {
    const char* name;
    OutputMode mode;
    int x, y;                // the pixel given another colour, in the last row of group 0
    int shiftAbove, shiftBelow;  // line shifts of rows y and y + 1
    std::vector<std::pair<int, int>> below;  // (column, n/16) in row y + 1
  };
  const Case cases[] = {
      {"last column", OutputMode::Dfli, 319, 1, 0, 0, {{318, 3}, {319, 5}}},
      {"last row", OutputMode::Dfli, 319, 199, 0, 0, {}},
      {"xs-dfli: shifted rows", OutputMode::XsDfli, 319, 1, 0, 3, {{315, 3}, {316, 5}, {317, 1}}},
      {"xs-dfli: a shift wraps", OutputMode::XsDfli, 319, 1, 2, 0, {{0, 3}, {1, 5}, {2, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConversionSettings settings;
    settings.mode = c.mode;
    settings.dither = Dither::MixAware;
    testing::StageFixture f(320, 200, settings, GetParam());
    fill(f, 7, std::vector<uint8_t>(16, 7));
    f.s.lineShift.assign(200, 0);
    f.s.lineShift[size_t(c.y)] = c.shiftAbove;
    if (c.y < 199) f.s.lineShift[size_t(c.y + 1)] = c.shiftBelow;
    const float colour[3] = {1.25f, 0.5f, -0.125f};  // unclamped
    std::copy_n(colour, 3, f.s.work.working(c.y, c.x));
    f.k.buildMixTable(f.s);
    const int group = c.y >> f.s.rowGroupShift;
    f.s.cellPairs.assign(size_t(f.s.rowGroups() * 40), CellPair{7, 127});
    diffuseRowGroup(f.s, group);
    const int shown = f.s.sourceBytes.shownEntry(c.y, c.x);
    ASSERT_EQ(shown, 127);  // white: nearer than black
    float e[3];
    for (int k = 0; k < 3; ++k) e[k] = float(0.8 * (double(colour[k]) - f.s.palette.display(127)[k]));
    const float* black = f.s.palette.display(7);
    for (int y = std::max(c.y - 1, 0); y <= std::min(c.y + 1, 199); ++y)
      for (int x = 0; x < 320; ++x) {
        if (y == c.y && x == c.x) continue;
        int n = 0;
        for (auto [column, weight] : c.below)
          if (y == c.y + 1 && x == column) n = weight;
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(f.s.work.working(y, x)[k], n ? float(double(black[k]) + double(e[k]) * n / 16) : black[k])
              << x << "," << y;
      }
  }
}

TEST_P(MixAwareStages, DiffusionKeepsAFlatGreysMean) {
  // A dark grey between two palette greys: without the diffusion every pixel would show the
  // nearer one.
  ConversionSettings settings;
  settings.mode = OutputMode::Dfli;
  settings.dither = Dither::MixAware;
  testing::StageFixture f(320, 200, settings, GetParam());
  const float grey = float(0.4 * f.s.palette.display(11)[0] + 0.6 * f.s.palette.display(12)[0]);
  std::vector<uint8_t> lists(16, 11);
  for (int k = 8; k < 16; ++k) lists[size_t(k)] = 12;
  fill(f, 11, lists);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) std::fill_n(f.s.work.working(y, x), 3, grey);
  f.k.buildMixTable(f.s);
  f.k.mixAwareRowGroups(f.s);
  double shownSum = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) shownSum += f.s.palette.display(f.s.sourceBytes.shownEntry(y, x))[0];
  EXPECT_NEAR(shownSum / 64000, grey, 0.003 * grey);
}

TAVRIX_EVERY_TIER(MixAwareStages);

}  // namespace
}  // namespace tavrix
