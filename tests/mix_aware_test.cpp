#include "reduce/mix_aware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "plus4/addresses.h"
#include "plus4/prg_image.h"
#include "driver/kernels.h"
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
    std::vector<CandidateList> lists;
    for (const auto& l : listsOf(c.counts)) {
      CandidateList list;
      std::copy_n(l.begin(), 16, list.begin());
      lists.push_back(list);
    }
    EXPECT_EQ(cellCandidates(c.nearest, lists), c.expected) << c.name;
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

// The mix-aware dither's planes for a 320x200 picture in `mode`.
struct MixFixture {
  const Kernels& k;
  PaletteTables palette{};
  Plane<Colour> mixed{320, 200};
  Plane<CandidateList> plans{320, 200};
  CellPairs pairs;
  Plane<uint8_t> shown{320, 200};
  LineShifts shifts{};
  bool xs;
  std::shared_ptr<const MixTable> table;
  MixFixture(OutputMode mode, Tier tier) : k(kernelsFor(tier)), pairs(CellGrid{rowGroupShift(mode)}), xs(mode == OutputMode::XsDfli) {
    buildPaletteTables(palette, false);
    table = k.buildMixTable(palette);
  }
  // Every pixel the displayed colour of `entry`, every plan full of `lists`.
  void fill(int entry, const std::vector<uint8_t>& lists) {
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        std::copy_n(palette.display(entry), 3, mixed.at(y, x).begin());
        std::copy_n(lists.begin(), 16, plans.at(y, x).begin());
      }
  }
  MixAwarePlanes planes(const DitherChoices& choices) { return {choices, xs ? &shifts : nullptr, mixed, pairs, shown}; }
  void run() {
    const DitherChoices choices{plans};
    k.mixAwareRowGroups(*table, palette, planes(choices));
  }
};

TEST_P(MixAwareStages, FlatCellsAndTiesOfPairs) {
  for (OutputMode mode : {OutputMode::Normal, OutputMode::Qfli, OutputMode::Dfli}) {
    SCOPED_TRACE(int(mode));
    MixFixture f(mode, GetParam());
    PrgImage prg;
    Picture picture(320, 200);
    // A flat colour of entry 50 whose lists also name 20 and 30: (20, 50) and (30, 50) both
    // cost nothing, and the first in ascending order wins.
    std::vector<uint8_t> lists(16, 50);
    for (int k = 0; k < 5; ++k) lists[size_t(k)] = 20, lists[size_t(k + 5)] = 30;
    f.fill(50, lists);
    f.run();
    for (const CellPair& p : f.pairs.pairs) ASSERT_EQ(p, (CellPair{20, 50}));
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        ASSERT_EQ(f.shown.at(y, x), 50);
        // Nothing to diffuse: the colour stays exactly that of entry 50.
        ASSERT_EQ(f.mixed.at(y, x)[1], f.palette.display(50)[1]);
      }
    for (int g = 0; g < f.pairs.grid.rowGroups(); ++g) encodeShownRowGroup(f.shown, f.pairs, g, prg, picture);
    const int shift = rowGroupShift(mode);
    EXPECT_EQ(prg.at(colourAddress(shift, 3, 5)), hueOf(20) << 4 | hueOf(50));
    EXPECT_EQ(prg.at(luminanceAddress(shift, 3, 5)), lumaOf(50) << 4 | lumaOf(20));
    EXPECT_EQ(prg.at(bitmapAddress(60, 100)), 0);  // every pixel shows the second colour
    EXPECT_EQ(picture.at(60, 100), displayColor(50));
  }
}

TEST_P(MixAwareStages, GridEntriesCountAsTheFirstCandidate) {
  // A flat colour of entry 20 whose plans name 20 alone: its cells pair 20 with the lowest
  // other entry, 7. With grid entries of 60, which stand for each plan's first entry, 60 is a
  // candidate too, and the only partner.
  MixFixture with(OutputMode::Dfli, GetParam()), without(OutputMode::Dfli, GetParam());
  for (MixFixture* f : {&with, &without}) f->fill(20, std::vector<uint8_t>(16, 20));
  Plane<uint8_t> gridEntries(320, 200);
  std::fill(gridEntries.values.begin(), gridEntries.values.end(), uint8_t(60));
  const DitherChoices choices{with.plans, &gridEntries};
  with.k.mixAwareRowGroups(*with.table, with.palette, with.planes(choices));
  without.run();
  for (const CellPair& p : with.pairs.pairs) ASSERT_EQ(p, (CellPair{20, 60}));
  for (const CellPair& p : without.pairs.pairs) ASSERT_EQ(p, (CellPair{7, 20}));
}

// 0.8 of the error, from the unclamped colour, to the neighbours inside the picture only,
// each added as old + E n / 16 in double; in XS-DFLI to the pixels shown below.
TEST_P(MixAwareStages, DiffusionAtThePictureEdges) {
  struct Case {
    const char* name;
    OutputMode mode;
    int y, x;                // the pixel given another colour, in the last row of group 0
    int shiftAbove, shiftBelow;  // line shifts of rows y and y + 1
    std::vector<std::pair<int, int>> below;  // (column, n/16) in row y + 1
  };
  const Case cases[] = {
      {"last column", OutputMode::Dfli, 1, 319, 0, 0, {{318, 3}, {319, 5}}},
      {"last row", OutputMode::Dfli, 199, 319, 0, 0, {}},
      {"xs-dfli: shifted rows", OutputMode::XsDfli, 1, 319, 0, 3, {{315, 3}, {316, 5}, {317, 1}}},
      {"xs-dfli: a shift wraps", OutputMode::XsDfli, 1, 319, 2, 0, {{0, 3}, {1, 5}, {2, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MixFixture f(c.mode, GetParam());
    f.fill(7, std::vector<uint8_t>(16, 7));
    f.shifts[size_t(c.y)] = c.shiftAbove;
    if (c.y < 199) f.shifts[size_t(c.y + 1)] = c.shiftBelow;
    const float colour[3] = {1.25f, 0.5f, -0.125f};  // unclamped
    std::copy_n(colour, 3, f.mixed.at(c.y, c.x).begin());
    const int group = c.y >> f.pairs.grid.shift;
    std::fill(f.pairs.pairs.begin(), f.pairs.pairs.end(), CellPair{7, 127});
    const DitherChoices choices{f.plans};
    MixAwarePlanes planes = f.planes(choices);
    diffuseRowGroup(*f.table, f.palette, planes, group);
    const int shown = f.shown.at(c.y, c.x);
    ASSERT_EQ(shown, 127);  // white: nearer than black
    float e[3];
    for (int k = 0; k < 3; ++k) e[k] = float(0.8 * (double(colour[k]) - f.palette.display(127)[k]));
    const float* black = f.palette.display(7);
    for (int y = std::max(c.y - 1, 0); y <= std::min(c.y + 1, 199); ++y)
      for (int x = 0; x < 320; ++x) {
        if (y == c.y && x == c.x) continue;
        int n = 0;
        for (auto [column, weight] : c.below)
          if (y == c.y + 1 && x == column) n = weight;
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(f.mixed.at(y, x)[size_t(k)], n ? float(double(black[k]) + double(e[k]) * n / 16) : black[k])
              << "row " << y << ", column " << x;
      }
  }
}

TEST_P(MixAwareStages, DiffusionKeepsAFlatGreysMean) {
  // A dark grey between two palette greys: without the diffusion every pixel would show the
  // nearer one.
  MixFixture f(OutputMode::Dfli, GetParam());
  const float grey = float(0.4 * f.palette.display(11)[0] + 0.6 * f.palette.display(12)[0]);
  std::vector<uint8_t> lists(16, 11);
  for (int k = 8; k < 16; ++k) lists[size_t(k)] = 12;
  f.fill(11, lists);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) f.mixed.at(y, x) = {grey, grey, grey};
  f.run();
  double shownSum = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) shownSum += f.palette.display(f.shown.at(y, x))[0];
  EXPECT_NEAR(shownSum / 64000, grey, 0.003 * grey);
}

TAVRIX_EVERY_TIER(MixAwareStages);

}  // namespace
}  // namespace tavrix
