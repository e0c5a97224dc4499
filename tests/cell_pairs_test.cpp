#include "reduce/cell_pairs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "plus4/addresses.h"
#include "tests/test_support.h"

namespace tavrix {
namespace {

struct CellFixture {
  Picture result{320, 200};
  PrgImage prg;
  PaletteTables palette{};
  Plane<LabPair> labPairs{320, 200};
  Plane<EntryDistances> distances{320, 200};
  CellGrid grid;
  explicit CellFixture(OutputMode mode) {
    grid.shift = rowGroupShift(mode);
    buildPaletteTables(palette, false);
  }
  void setBoth(int y, int x, int entry) {
    std::copy_n(palette.lab[entry], 3, labPairs.at(y, x).dithered.begin());
    std::copy_n(palette.lab[entry], 3, labPairs.at(y, x).mixed.begin());
  }
  void setHalves(int y, int x, int dithered, int mixed) {
    std::copy_n(palette.lab[dithered], 3, labPairs.at(y, x).dithered.begin());
    std::copy_n(palette.lab[mixed], 3, labPairs.at(y, x).mixed.begin());
  }
  void tables() {
    buildErrorTable(palette, labPairs, 0, distances);
    buildErrorTable(palette, labPairs, 1, distances);
  }
  // Row group 0, every cell with `pair`.
  void encode(CellPair pair, bool fast) {
    CellPairs pairs(grid);
    std::fill(pairs.pairs.begin(), pairs.pairs.end(), pair);
    if (fast)
      encodeRowGroupFast(palette, labPairs, pairs, 0, prg, result);
    else
      encodeRowGroup(distances, pairs, 0, prg, result);
  }
};

TEST(CellPairs, UniformCells) {
  struct Case {
    int entry;
    CellPair pair;
    uint8_t bitmap, colour, luminance;
  } cases[] = {
      {7, {7, 8}, 0xFF, 0x01, 0x07},        // black: (7, 8), every pixel on bit 1
      {13, {7, 13}, 0x00, 0x01, 0x57},      // entry k > 7: (7, k), shown through bit 0
      {100, {7, 100}, 0x00, 0x0C, 0x47},
      {127, {7, 127}, 0x00, 0x0F, 0x77},
  };
  for (const auto& c : cases)
    for (bool fast : {false, true}) {
      CellFixture f(OutputMode::Normal);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) f.setBoth(y, x, c.entry);
      f.tables();
      CellPair pair = selectCellPair(f.distances, {0, 7, 0, 7});
      EXPECT_EQ(pair, c.pair) << c.entry;
      f.encode(pair, fast);
      for (int y = 0; y < 8; ++y) EXPECT_EQ(f.prg.at(0x4000 + y), c.bitmap) << c.entry << (fast ? " fast" : "");
      EXPECT_EQ(f.prg.at(0x6400), c.colour) << c.entry;
      EXPECT_EQ(f.prg.at(0x6000), c.luminance) << c.entry;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(f.result.at(y, x), displayColor(c.entry == 7 ? 7 : c.entry));
    }
}

TEST(CellPairs, SecondTableRanksAndFirstTableDecidesBits) {
  // Mixed colours (second table) say 40 and 90; dithered colours (first table) say 41 and 90.
  // The pair must come from the mixed colours; each pixel's bit from the dithered ones.
  for (bool fast : {false, true}) {
    CellFixture f(OutputMode::Dfli);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 8; ++x) f.setHalves(y, x, x < 4 ? 41 : 90, x < 4 ? 40 : 90);
    f.tables();
    CellPair pair = selectCellPair(f.distances, {0, 1, 0, 7});
    EXPECT_EQ(pair, (CellPair{40, 90}));
    f.encode(pair, fast);
    // Bit 1 (first = 40) where the dithered colour 41 lies nearer to 40 than to 90.
    const float* e = f.distances.at(0, 0).toDithered;
    ASSERT_LT(e[40], e[90]);
    EXPECT_EQ(f.prg.at(0x4000), 0xF0);
    EXPECT_EQ(f.prg.at(0x4001), 0xF0);
  }
}

TEST(CellPairs, EqualDistanceShowsTheFirstColour) {
  // In the plain encoding, as the tables say.
  CellFixture f(OutputMode::Dfli);
  f.tables();
  float* e = f.distances.at(0, 3).toDithered;
  e[20] = e[30] = 5.0f;
  f.encode({20, 30}, false);
  EXPECT_EQ(f.prg.at(0x4000) & 0x10, 0x10);  // pixel 3 is bit 4
  EXPECT_EQ(f.result.at(0, 3), displayColor(20));
  // The fast encoding measures the distances itself: with one entry as both colours of the
  // pair, every pixel lies at the same distance from both and must show the first.
  CellFixture g(OutputMode::Dfli);
  g.setBoth(0, 3, 90);
  g.encode({20, 20}, true);
  EXPECT_EQ(g.prg.at(0x4000), 0xFF);
}

TEST(CellPairs, TiesOfBothSumsKeepTheFirstPair) {
  // Two pixels, entries 50 and 60, in both halves: (50, 60) scores u = t = 0 and no later
  // pair beats it; an earlier pair cannot reach 0.
  CellFixture f(OutputMode::Dfli);
  for (int x = 0; x < 8; ++x) f.setBoth(0, x, 50), f.setBoth(1, x, 60);
  f.tables();
  EXPECT_EQ(selectCellPair(f.distances, {0, 1, 0, 7}), (CellPair{50, 60}));
}

TEST(CellPairs, LayoutAddresses) {
  struct Case {
    int shift, group, cell, luminance, colour;
  } cases[] = {
      {3, 0, 0, 0x6000, 0x6400},  {3, 24, 39, 0x63E7, 0x67E7},  // Normal, before relocation
      {2, 1, 0, 0x6800, 0x6C00},  {2, 1, 5, 0x6805, 0x6C05},    // QFLI: rows 4-7
      {2, 2, 0, 0x6028, 0x6428},  {2, 49, 39, 0x6BE7, 0x6FE7},  // rows 8-11; the last cell
      {1, 99, 39, 0x7BE7, 0x7FE7}, {1, 1, 0, 0x6800, 0x6C00},   // DFLI, XS-DFLI
      {1, 2, 0, 0x7000, 0x7400},  {1, 4, 0, 0x6028, 0x6428},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(luminanceAddress(c.shift, c.group, c.cell), c.luminance) << c.shift << " " << c.group;
    EXPECT_EQ(colourAddress(c.shift, c.group, c.cell), c.colour) << c.shift << " " << c.group;
  }
  EXPECT_EQ(bitmapAddress(0, 0), 0x4000);
  EXPECT_EQ(bitmapAddress(0, 8), 0x4008);
  EXPECT_EQ(bitmapAddress(7, 0), 0x4007);
  EXPECT_EQ(bitmapAddress(8, 0), 0x4140);
  EXPECT_EQ(bitmapAddress(199, 319), 0x5F3F);
}

TEST(CellPairs, ErrorTablesHoldDistancesToEachHalf) {
  CellFixture f(OutputMode::Dfli);
  f.setHalves(3, 4, 30, 90);
  f.tables();
  const float* first = f.distances.at(3, 4).toDithered;
  const float* second = f.distances.at(3, 4).toMixed;
  EXPECT_EQ(first[30], 0.0f);
  EXPECT_EQ(second[90], 0.0f);
  EXPECT_EQ(first[90], labDistance(f.palette.lab[90], f.palette.lab[30]));
  EXPECT_EQ(second[7], labDistance(f.palette.lab[7], f.palette.lab[90]));
  for (int j = 0; j < kFirstEntry; ++j) EXPECT_EQ(first[j], 0.0f);  // never written
}

}  // namespace
}  // namespace tavrix
