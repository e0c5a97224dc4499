#include "reduce/align_grid.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/stage_fixture.h"

namespace tavrix {
namespace {

using testing::StageFixture;

class AlignCellGrid : public testing::EveryTier {};

// The stage's steps in the tier under test.
void storeNearest(StageFixture& f) {
  testing::stepOfTier(f.k.tier, storeNearestEntries, TAVRIX_TIER_STEPS(storeNearestEntriesFast))(f.palette, f.mixed,
                                                                                                  f.plans, f.gridEntries);
}
GridOffset offsetOf(StageFixture& f) {
  return (f.k.tier == Tier::Plain ? searchGridOffset : searchGridOffsetFast)(f.gridEntries);
}
void align(StageFixture& f) { f.k.alignCellGrid(f.palette, f.mixed, f.plans, f.gridEntries, f.picture); }

constexpr int kWide = 327, kTall = 207;

// Three entries with clearly different displayed colours.
constexpr int kEntries[3] = {42, 100, 61};

using EntryAt = std::function<int(int y, int x)>;

// The mixed colour of every pixel is the displayed colour of entryAt(y, x), so that entry
// is its nearest one.
void fillMixedColours(StageFixture& f, const EntryAt& entryAt) {
  for (int y = 0; y < f.height(); ++y)
    for (int x = 0; x < f.width(); ++x) std::copy_n(f.palette.display(entryAt(y, x)), 3, f.mixed.at(y, x).begin());
}

TEST_P(AlignCellGrid, NearestEntryByLabDistanceFromTheMixedColour) {
  StageFixture f(kWide, kTall, GetParam());
  std::vector<std::pair<std::array<float, 3>, int>> cases;
  // Every usable entry's own displayed colour finds that entry.
  for (int j = kFirstEntry; j <= kLastEntry; ++j) {
    const float* d = f.palette.display(j);
    cases.push_back({{d[0], d[1], d[2]}, j});
  }
  // Here the nearest by Lab (20, 48) is not the nearest by RGB (21, 104).
  cases.push_back({{0.5f, 0.1f, 0.1f}, 20});
  cases.push_back({{0.0f, 0.0f, 0.1f}, 48});
  // Black matches entries 0..7 alike; the search starts at 7.
  cases.push_back({{0.0f, 0.0f, 0.0f}, 7});
  ASSERT_LE(cases.size(), size_t(kWide));

  for (size_t i = 0; i < cases.size(); ++i) {
    f.mixed.at(0, int(i)) = cases[i].first;
    f.setColour(0, int(i), 1.0f, 1.0f, 1.0f);  // the target colour must not be what is matched
    for (int k = 0; k < 16; ++k) f.plans.at(0, int(i))[size_t(k)] = uint8_t(90 + k);
  }
  storeNearest(f);
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(f.gridEntries.at(0, int(i)), cases[i].second) << "case " << i;
    for (int k = 0; k < 16; ++k) EXPECT_EQ(f.plans.at(0, int(i))[size_t(k)], 90 + k) << "case " << i << " slot " << k;
  }
}

TEST_P(AlignCellGrid, OffsetWithFewestColoursPerCell) {
  struct Case {
    const char* name;
    EntryAt entryAt;
    int dx, dy;
  };
  const Case cases[] = {
      // Every offset counts one entry per cell: the first offset stays.
      {"uniform", [](int, int) { return kEntries[0]; }, 0, 0},
      // Stripes 8 wide beginning at columns 3, 11, 19, ...
      {"vertical stripes", [](int, int x) { return kEntries[((x + 5) / 8) % 3]; }, 3, 0},
      // Bands 8 tall beginning at rows 6, 14, 22, ...
      {"horizontal bands", [](int y, int) { return kEntries[((y + 2) / 8) % 3]; }, 0, 6},
      // 8x8 blocks beginning at row 5, column 3.
      {"blocks", [](int y, int x) { return kEntries[((x + 5) / 8 + (y + 3) / 8) % 3]; }, 3, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StageFixture f(kWide, kTall, GetParam());
    fillMixedColours(f, c.entryAt);
    storeNearest(f);
    const GridOffset o = offsetOf(f);
    EXPECT_EQ(o.dx, c.dx);
    EXPECT_EQ(o.dy, c.dy);
  }
}

TEST_P(AlignCellGrid, TiesGoToTheSmallerDyThenDx) {
  // One entry everywhere except a few single pixels of another near the edges; each adds
  // one colour to a cell at the offsets whose window contains it. Together they leave
  // exactly (5, 2) and (1, 6) without any: the smaller dy wins although its dx is larger.
  // An extra pixel seen only at dx >= 5, dy <= 2 leaves (1, 6) alone at the minimum,
  // which shows that the two really tie.
  const std::vector<std::pair<int, int>> base = {
      {325, 100},  // dx >= 6
      {0, 100},    // dx == 0
      {150, 206},  // dy == 7
      {150, 1},    // dy <= 1
      {321, 202},  // dx >= 2 and dy >= 3
      {4, 5},      // dx <= 4 and dy <= 5
  };
  struct Case {
    std::vector<std::pair<int, int>> pixels;
    int dx, dy;
  };
  std::vector<std::pair<int, int>> withExtra = base;
  withExtra.push_back({324, 2});
  const Case cases[] = {{base, 5, 2}, {withExtra, 1, 6}};
  for (const auto& c : cases) {
    StageFixture f(kWide, kTall, GetParam());
    for (int y = 0; y < kTall; ++y)
      for (int x = 0; x < kWide; ++x) f.gridEntries.at(y, x) = uint8_t(kEntries[0]);
    for (auto [x, y] : c.pixels) f.gridEntries.at(y, x) = uint8_t(kEntries[1]);
    const GridOffset o = offsetOf(f);
    EXPECT_EQ(o.dx, c.dx) << c.pixels.size() << " pixels";
    EXPECT_EQ(o.dy, c.dy) << c.pixels.size() << " pixels";
  }
}

TEST_P(AlignCellGrid, UniformPictureKeepsTheTopLeftWindow) {
  StageFixture f(kWide, kTall, GetParam());
  fillMixedColours(f, [](int, int) { return kEntries[1]; });
  for (int y = 0; y < kTall; ++y)
    for (int x = 0; x < kWide; ++x) f.picture.at(y, x) = rgbWord(x & 255, y, x >> 8);
  align(f);
  ASSERT_EQ(f.picture.width, 320);
  ASSERT_EQ(f.picture.height, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(f.picture.at(y, x), rgbWord(x & 255, y, x >> 8)) << x << ", " << y;
}

TEST_P(AlignCellGrid, CutMovesEveryPlaneOfTheWindow) {
  // Blocks beginning at row 5, column 3 select that offset; every pixel of every plane
  // carries values of its own, so a pixel left behind or moved from the wrong place shows.
  const int dx = 3, dy = 5;
  auto entryAt = [](int y, int x) { return kEntries[((x + 5) / 8 + (y + 3) / 8) % 3]; };
  StageFixture f(kWide, kTall, GetParam());
  for (int y = 0; y < kTall; ++y)
    for (int x = 0; x < kWide; ++x) {
      const float* d = f.palette.display(entryAt(y, x));
      // A tiny per-pixel offset that leaves the nearest entry as it is.
      for (int c = 0; c < 3; ++c) f.mixed.at(y, x)[size_t(c)] = d[c] + 1e-6f * float(x % 8 + 8 * (y % 8));
      for (int k = 0; k < 16; ++k) f.plans.at(y, x)[size_t(k)] = uint8_t(x * 7 + y * 13 + k);
      f.picture.at(y, x) = rgbWord(x & 255, y, x >> 8);
    }
  const Plane<Colour> mixed = f.mixed;
  const Plane<CandidateList> plans = f.plans;
  const Picture preview = f.picture;

  align(f);

  for (const auto& [name, width, height] : {std::tuple{"preview", f.picture.width, f.picture.height},
                                            std::tuple{"mixed colours", f.mixed.width, f.mixed.height},
                                            std::tuple{"plans", f.plans.width, f.plans.height},
                                            std::tuple{"grid entries", f.gridEntries.width, f.gridEntries.height}}) {
    EXPECT_EQ(width, 320) << name;
    EXPECT_EQ(height, 200) << name;
  }
  int bad = 0;
  for (int y = 0; y < 200 && bad < 5; ++y)
    for (int x = 0; x < 320 && bad < 5; ++x) {
      const std::string where = "row " + std::to_string(y) + ", column " + std::to_string(x);
      const int sx = x + dx, sy = y + dy;
      if (f.picture.at(y, x) != preview.at(sy, sx)) {
        ++bad;
        ADD_FAILURE() << "preview at " << where;
      }
      if (f.mixed.at(y, x) != mixed.at(sy, sx)) {
        ++bad;
        ADD_FAILURE() << "mixed colour at " << where;
      }
      if (f.plans.at(y, x) != plans.at(sy, sx)) {
        ++bad;
        ADD_FAILURE() << "plan at " << where;
      }
      if (f.gridEntries.at(y, x) != entryAt(sy, sx)) {
        ++bad;
        ADD_FAILURE() << "grid entry at " << where << " is " << int(f.gridEntries.at(y, x));
      }
    }
}

TAVRIX_EVERY_TIER(AlignCellGrid);

}  // namespace
}  // namespace tavrix
