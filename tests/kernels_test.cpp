// The fast kernels must give the plain kernels' bytes: stage by stage on random data, and
// whole conversions of random pictures and real photos in every mode and option.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>


#include <hwy/targets.h>

#include "io/image_io.h"
#include "options/options.h"
#include "enhance/color_range.h"
#include "enhance/sharpen.h"
#include "reduce/align_grid.h"
#include "reduce/cell_pairs.h"
#include "reduce/mix_candidates.h"
#include "tests/stage_fixture.h"
#include "tests/test_support.h"

namespace tavrix {
namespace {

using testing::StageFixture;

Picture randomPicture(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  Picture p(w, h);
  // Blocks of random colours with noise: flat areas, edges and texture, as photos have.
  std::vector<uint32_t> blocks(size_t((w / 12 + 1) * (h / 9 + 1)));
  for (auto& b : blocks) b = rng() & 0xFFFFFF;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t base = blocks[size_t((y / 9) * (w / 12 + 1) + x / 12)];
      int noise = int(rng() % 9) - 4;
      auto ch = [&](int v) { return std::clamp(v + noise * int(rng() % 3), 0, 255); };
      p.at(y, x) = rgbWord(ch(redOf(base)), ch(greenOf(base)), ch(blueOf(base)));
    }
  return p;
}

// Random Lab pairs, some exactly on palette entries (ties), for the pair search and the
// encoding.
struct LabFixture {
  Picture result{320, 200};
  PrgImage prg;
  PaletteTables palette{};
  Plane<LabPair> labPairs{320, 200};
  Plane<EntryDistances> distances;
  CellPairs pairs;
  LabFixture(unsigned seed, OutputMode mode) : pairs(CellGrid{rowGroupShift(mode)}) {
    buildPaletteTables(palette, false);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> L(0, 100), ab(-60, 60);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        int kind = int(rng() % 4);
        for (int half = 0; half < 2; ++half) {
          Lab& p = labPairs.at(y, x).half(half);
          if (kind == 0) {  // exactly a palette colour, shared by neighbours: ties of whole sums
            int j = 7 + int((x / 8 + y / 2 * 3) % 121);
            std::copy_n(palette.lab[j], 3, p.begin());
          } else {
            p = {L(rng), ab(rng), ab(rng)};
          }
        }
      }
  }
  // The pair search and the encoding of every row group, as the driver runs them.
  void pairAndEncode(const Kernels& k) {
    const int groups = pairs.grid.rowGroups();
    if (const auto* t = std::get_if<ByDistanceTables>(&k.pairing)) {
      distances = Plane<EntryDistances>(320, 200);
      t->buildErrorTable(palette, labPairs, 0, distances);
      t->buildErrorTable(palette, labPairs, 1, distances);
      t->pairRowGroups(distances, pairs);
      for (int g = 0; g < groups; ++g) t->encodeRowGroup(distances, pairs, g, prg, result);
    } else {
      const ByMeasuring& m = std::get<ByMeasuring>(k.pairing);
      m.pairRowGroups(palette, labPairs, pairs);
      for (int g = 0; g < groups; ++g) m.encodeRowGroup(palette, labPairs, pairs, g, prg, result);
    }
  }
};

std::vector<Tier> fastTiers() {
  std::vector<Tier> tiers = testing::runnableTiers();
  tiers.erase(tiers.begin());  // plain
  return tiers;
}

TEST(FastKernels, CellPairsAndEncodingMatchPlain) {
  for (OutputMode mode : {OutputMode::Normal, OutputMode::Qfli, OutputMode::Dfli}) {
    SCOPED_TRACE("mode " + std::to_string(int(mode)));
    auto plain = std::make_unique<LabFixture>(10 + unsigned(mode), mode);
    plain->pairAndEncode(kernelsFor(Tier::Plain));
    for (Tier tier : fastTiers()) {
      auto fast = std::make_unique<LabFixture>(10 + unsigned(mode), mode);
      fast->pairAndEncode(kernelsFor(tier));
      EXPECT_TRUE(fast->distances.empty()) << "the fast tiers keep no whole tables";
      ASSERT_EQ(plain->pairs.pairs.size(), fast->pairs.pairs.size());
      for (size_t i = 0; i < plain->pairs.pairs.size(); ++i)
        ASSERT_EQ(plain->pairs.pairs[i], fast->pairs.pairs[i]) << tierName(tier) << " cell " << i;
      EXPECT_TRUE(plain->prg.bytes == fast->prg.bytes) << tierName(tier);
      EXPECT_TRUE(plain->result.pixels == fast->result.pixels) << tierName(tier);
    }
  }
}

TEST(FastKernels, FloydSteinbergOnTwoCoresMatchesScanOrder) {
  // The two-core wavefront must add every neighbour's error in the scan order's sequence;
  // a race or a wrong wait shows as a different byte somewhere, sooner or later.
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> unit(-0.05f, 1.05f);
  struct Run {
    PaletteTables palette{};
    Plane<Colour> mixed{320, 200};
    Plane<LabPair> labPairs{320, 200};
  };
  auto run = [&](Tier tier, const std::vector<float>& colours) {
    auto f = std::make_unique<Run>();
    buildPaletteTables(f->palette, false);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        for (int c = 0; c < 3; ++c) f->mixed.at(y, x)[size_t(c)] = colours[(size_t(y) * 320 + x) * 3 + c];
    const Kernels& k = kernelsFor(tier);
    k.mixedLab(f->mixed, f->labPairs);
    k.floydSteinberg(f->palette, f->mixed, f->labPairs);
    k.blendLabPairs(f->labPairs);
    return f;
  };
  for (int round = 0; round < 6; ++round) {
    std::vector<float> colours(320 * 200 * 3);
    for (float& c : colours) c = unit(rng);
    auto plain = run(Tier::Plain, colours);
    for (Tier tier : fastTiers()) {
      auto fast = run(tier, colours);
      ASSERT_TRUE(plain->labPairs.values == fast->labPairs.values) << tierName(tier) << " round " << round;
      ASSERT_TRUE(plain->mixed.values == fast->mixed.values) << tierName(tier) << " round " << round;
    }
  }
}

TEST(FastKernels, MixAwareDitherMatchesPlain) {
  // Random colours, some exactly on palette entries (ties of whole sums) and some outside
  // 0..1, random plans, in XS-DFLI random line shifts, and for every third picture random
  // grid entries.
  struct Run {
    PaletteTables palette{};
    Plane<Colour> mixed{320, 200};
    Plane<CandidateList> plans{320, 200};
    Plane<uint8_t> gridEntries{320, 200};
    Plane<uint8_t> shown{320, 200};
    LineShifts shifts{};
    CellPairs pairs;
    explicit Run(OutputMode mode) : pairs(CellGrid{rowGroupShift(mode)}) { buildPaletteTables(palette, false); }
  };
  auto run = [](Tier tier, OutputMode mode, unsigned seed) {
    auto f = std::make_unique<Run>(mode);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-0.1f, 1.1f);
    if (mode == OutputMode::XsDfli)
      for (auto& shift : f->shifts) shift = int32_t(rng() % 8);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        Colour& v = f->mixed.at(y, x);
        const int entry = 7 + int(rng() % 121);
        if (rng() % 3 == 0)
          std::copy_n(f->palette.display(x / 8 % 2 ? entry : 7 + (y / 8 * 5) % 121), 3, v.begin());
        else
          v = {unit(rng), unit(rng), unit(rng)};
        for (int k = 0; k < 16; ++k) f->plans.at(y, x)[size_t(k)] = uint8_t(k < 8 ? entry : 7 + rng() % 121);
        f->gridEntries.at(y, x) = uint8_t(7 + rng() % 121);
      }
    const Kernels& k = kernelsFor(tier);
    const DitherChoices choices{f->plans, seed % 3 == 0 ? &f->gridEntries : nullptr};
    k.mixAwareRowGroups(*k.buildMixTable(f->palette), f->palette,
                        {choices, mode == OutputMode::XsDfli ? &f->shifts : nullptr, f->mixed, f->pairs, f->shown});
    return f;
  };
  for (OutputMode mode : {OutputMode::Normal, OutputMode::Qfli, OutputMode::Dfli, OutputMode::XsDfli}) {
    const unsigned seed = 30 + unsigned(mode);
    auto plain = run(Tier::Plain, mode, seed);
    for (Tier tier : fastTiers()) {
      auto fast = run(tier, mode, seed);
      for (size_t i = 0; i < plain->pairs.pairs.size(); ++i)
        ASSERT_EQ(plain->pairs.pairs[i], fast->pairs.pairs[i]) << tierName(tier) << " mode " << int(mode) << " cell " << i;
      EXPECT_TRUE(plain->shown.values == fast->shown.values) << tierName(tier) << " mode " << int(mode);
      EXPECT_TRUE(plain->mixed.values == fast->mixed.values) << tierName(tier) << " mode " << int(mode);
    }
  }
}

TEST(FastKernels, TiersRunWhereTheProcessorHasTheirInstructions) {
  // The programs ask the processor themselves; Highway's own answer (libhwy, linked into the
  // tests only) must be the same.
  EXPECT_TRUE(tierRuns(Tier::Plain));
  EXPECT_TRUE(tierRuns(Tier::Portable));
#if HWY_ARCH_X86
  const int64_t supported = hwy::SupportedTargets();
  EXPECT_EQ(tierRuns(Tier::Avx2), (supported & HWY_AVX2) != 0);
  EXPECT_EQ(tierRuns(Tier::Avx512), (supported & HWY_AVX3) != 0);
  EXPECT_EQ(fastestTier(), (supported & HWY_AVX3)   ? Tier::Avx512
                           : (supported & HWY_AVX2) ? Tier::Avx2
                                                    : Tier::Portable);
#endif
  for (Tier tier : {Tier::Avx512, Tier::Avx2})
    if (!tierRuns(tier)) {
      EXPECT_THROW(kernelsFor(tier), std::invalid_argument) << tierName(tier);
    }
}

// ------------------------------------------------- Lanes where the answer is least clear

// The tier's lanes against the plain kernel where a float pass cannot tell the winner, at
// every lane position of every tier: the picture widths leave spare lanes in every tier.

using Colour = std::array<float, 3>;

// The colour at t in 0..1 on the way from a to b, moved by `shift` in every component.
auto along(const float* a, const float* b, float shift = 0) {
  return [=](float t) {
    Colour p;
    for (int c = 0; c < 3; ++c) p[c] = float((1 - double(t)) * a[c] + double(t) * b[c] + shift);
    return p;
  };
}

// A point where entries i and j (i < j) are the same float distance away and no entry of
// first..last is nearer, found by bisection along `at`; the plain searches answer i there.
// `distance(point, k)` is the search's measure.
template <class At, class Distance>
std::optional<Colour> tiesAlong(int i, int j, At at, Distance distance, int first = kFirstEntry, int last = kLastEntry) {
  float lo = 0, hi = 1;
  for (int step = 0; step < 40; ++step) {
    const float mid = (lo + hi) / 2;
    const Colour p = at(mid);
    const float di = distance(p, i), dj = distance(p, j);
    if (di == dj) {
      for (int k = first; k <= last; ++k)
        if (distance(p, k) < di) return std::nullopt;
      return p;
    }
    (di < dj ? lo : hi) = mid;
  }
  return std::nullopt;
}

TEST(FastKernels, MixingTargetsAtLaneBoundariesAndExtremes) {
  using Make = std::function<void(std::mt19937&, const PaletteTables&, float*)>;
  auto uniform = [](float lo, float hi) -> Make {
    return [=](std::mt19937& rng, const PaletteTables&, float* t) {
      std::uniform_real_distribution<float> d(lo, hi);
      for (int c = 0; c < 3; ++c) t[c] = d(rng);
    };
  };
  struct Kind {
    const char* name;
    Make make;
  };
  PaletteTables palette;
  buildPaletteTables(palette, false);
  std::vector<Colour> ties;
  auto distance = [&](const Colour& g, int k) { return rgbDistanceSquared(g.data(), palette.match(k)); };
  for (int i = kFirstEntry; i <= kLastEntry; ++i)
    for (int j = i + 1; j <= kLastEntry; ++j)
      if (auto p = tiesAlong(i, j, along(palette.match(i), palette.match(j)), distance)) ties.push_back(*p);
  ASSERT_GT(ties.size(), 20u);
  const Kind kinds[] = {
      {"inside the cube", uniform(0, 1)},
      {"outside the cube", uniform(-0.6f, 1.6f)},
      // Goals with |g|^2 beyond 1e9 are never clear; beyond the exact search's 1e10, entry 7.
      {"far away", uniform(-3e4f, 3e4f)},
      {"beyond every entry", uniform(1e5f, 2e5f)},
      {"a palette colour",
       [](std::mt19937& rng, const PaletteTables& p, float* t) {
         const float* m = p.match(kFirstEntry + int(rng() % 121));
         for (int c = 0; c < 3; ++c) t[c] = m[c];
       }},
      // Exactly as far from two entries as floats tell, and nearer to no other: the float
      // pass cannot tell, and the lower entry wins.
      {"tied between two entries",
       [&](std::mt19937& rng, const PaletteTables&, float* t) { std::copy_n(ties[rng() % ties.size()].data(), 3, t); }},
  };
  // 37 columns: no lane count divides them.
  struct Run {
    PaletteTables palette{};
    Plane<Colour> target{37, 8}, mixed{37, 8};
    Plane<CandidateList> plans{37, 8};
    Picture preview{37, 8};
    Run() { buildPaletteTables(palette, false); }
    void mix(const Kernels& k) { k.mixCandidates(palette, target, plans, mixed, preview); }
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    auto plain = std::make_unique<Run>();
    std::mt19937 rng(9);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 37; ++x) kind.make(rng, plain->palette, plain->target.at(y, x).data());
    plain->mix(kernelsFor(Tier::Plain));
    for (Tier tier : fastTiers()) {
      auto fast = std::make_unique<Run>();
      fast->target = plain->target;
      fast->mix(kernelsFor(tier));
      EXPECT_TRUE(plain->plans.values == fast->plans.values) << tierName(tier);
      EXPECT_TRUE(plain->mixed.values == fast->mixed.values) << tierName(tier);
      EXPECT_TRUE(plain->preview.pixels == fast->preview.pixels) << tierName(tier);
    }
  }
}

TEST(FastKernels, RepeatedMixingTargetsUnderEachColormapInTurn) {
  // Five colours repeated over the picture, so the fast tiers take most plans from their
  // memory of earlier pixels; the colormap changes between calls, and with it every plan.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::array<std::array<float, 3>, 5> colours;
  for (auto& c : colours)
    for (float& v : c) v = unit(rng);
  struct Run {
    PaletteTables palette{};
    Plane<Colour> target{37, 8}, mixed{37, 8};
    Plane<CandidateList> plans{37, 8};
    Picture preview{37, 8};
    explicit Run(bool relative, const std::array<std::array<float, 3>, 5>& colours) {
      buildPaletteTables(palette, relative);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 37; ++x) target.at(y, x) = colours[size_t(x * 3 + y) % 5];
    }
    void mix(const Kernels& k) { k.mixCandidates(palette, target, plans, mixed, preview); }
  };
  BufferVector<CandidateList> absoluteLists;
  for (bool relative : {false, true, false, true}) {
    SCOPED_TRACE(relative ? "relative" : "absolute");
    Run plain(relative, colours);
    plain.mix(kernelsFor(Tier::Plain));
    if (!relative) absoluteLists = plain.plans.values;
    for (Tier tier : fastTiers()) {
      Run fast(relative, colours);
      fast.mix(kernelsFor(tier));
      EXPECT_TRUE(plain.plans.values == fast.plans.values) << tierName(tier);
      EXPECT_TRUE(plain.mixed.values == fast.mixed.values) << tierName(tier);
      EXPECT_TRUE(plain.preview.pixels == fast.preview.pixels) << tierName(tier);
    }
    if (relative) {
      ASSERT_FALSE(plain.plans.values == absoluteLists);  // the colormaps do differ here
    }
  }
}

TEST(FastKernels, CellsDecidedByTheFirstTableAlone) {
  // Every third cell's mixed colours are all one palette entry: every pair that holds it
  // sums to 0 in the second table, and the first table alone decides among those pairs.
  for (OutputMode mode : {OutputMode::Normal, OutputMode::Qfli, OutputMode::Dfli}) {
    SCOPED_TRACE("mode " + std::to_string(int(mode)));
    auto fixture = [&] {
      auto f = std::make_unique<LabFixture>(20 + unsigned(mode), mode);
      const CellGrid& grid = f->pairs.grid;
      for (int g = 0; g < grid.rowGroups(); ++g)
        for (int c = g % 3; c < grid.cellsPerGroup(); c += 3) {
          const CellWindow win = grid.window(g, c);
          for (int y = win.r0; y <= win.r1; ++y)
            for (int x = win.x0; x <= win.x1; ++x)
              std::copy_n(f->palette.lab[kFirstEntry + (5 * c + g) % 121], 3, f->labPairs.at(y, x).mixed.begin());
        }
      return f;
    };
    auto plain = fixture();
    plain->pairAndEncode(kernelsFor(Tier::Plain));
    const CellGrid& grid = plain->pairs.grid;
    for (int g = 0; g < grid.rowGroups(); ++g)
      for (int c = g % 3; c < grid.cellsPerGroup(); c += 3) {
        const int entry = kFirstEntry + (5 * c + g) % 121;
        const CellPair pair = plain->pairs.at(g, c);
        ASSERT_TRUE(pair.first == entry || pair.second == entry) << "cell " << g << ", " << c;
      }
    for (Tier tier : fastTiers()) {
      auto fast = fixture();
      fast->pairAndEncode(kernelsFor(tier));
      for (size_t i = 0; i < plain->pairs.pairs.size(); ++i)
        ASSERT_EQ(plain->pairs.pairs[i], fast->pairs.pairs[i]) << tierName(tier) << " cell " << i;
      EXPECT_TRUE(plain->prg.bytes == fast->prg.bytes) << tierName(tier);
    }
  }
}

TEST(FastKernels, ColourRangeLanesWithUnclearWinners) {
  // One exact primary makes every range target its corner or half of it. Then thousands of
  // colours where two targets tie as floats, nearer than the others (a float pass orders a
  // few of them the wrong way round), black and half-black (one target twice) and colours
  // next to black, with a random colour in every fifth pixel: clear and unclear lanes side
  // by side, at every lane position.
  float targets[16][3];
  for (int k = 0; k < 16; ++k)
    for (int c = 0; c < 3; ++c) targets[k][c] = k < 8 ? kCubeCorners[k][c] : float(kCubeCorners[k - 8][c] * kHalfLevel);
  auto distance = [&](const Colour& e, int k) { return rgbDistanceSquared(e.data(), targets[k]); };
  std::vector<Colour> in = {{1, 0, 0}, {0, 0, 0}, {1e-7f, 0, 1e-7f}, {0.02f, 0.01f, 0}};
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> unit(-0.1f, 1.1f);
  for (int i = 0; i < 16; ++i)
    for (int j = i + 1; j < 16; ++j)
      for (int s = 0; s < 343; ++s) {
        // The segment between the two targets, moved within +-0.05 by 343 steps.
        const Colour shift = {float(s % 7 - 3) * 0.013f, float(s / 7 % 7 - 3) * 0.017f, float(s / 49 - 3) * 0.011f};
        auto at = [&](float t) {
          Colour p = along(targets[i], targets[j])(t);
          for (int c = 0; c < 3; ++c) p[c] = float(double(p[c]) + shift[c]);
          return p;
        };
        if (auto p = tiesAlong(i, j, at, distance, 0, 15)) in.push_back(*p);
        if (in.size() % 5 == 0) in.push_back({unit(rng), unit(rng), unit(rng)});
      }
  ASSERT_GT(in.size(), 9000u);
  const int w = 37, h = int(in.size() + w - 1) / w;  // no lane count divides 37
  auto run = [&](Tier tier, RangeTables& tables) {
    auto f = std::make_unique<StageFixture>(w, h, tier);
    for (size_t i = 0; i < size_t(w * h); ++i) {
      const Colour& c = in[std::min(i, in.size() - 1)];
      f->setColour(int(i) / w, int(i) % w, c[0], c[1], c[2]);
    }
    tables = f->k.stretchColorRange(ColorRange::Maximum, f->colour);
    return f;
  };
  RangeTables plainTables, fastTables;
  const auto plain = run(Tier::Plain, plainTables);
  for (int k = 0; k < 16; ++k)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(plainTables.targets[k][c], targets[k][c]) << "target " << k;
  for (Tier tier : fastTiers()) {
    const auto fast = run(tier, fastTables);
    EXPECT_TRUE(plain->colour.values == fast->colour.values) << tierName(tier);
    for (int k = 0; k < 16; ++k)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(plainTables.sources[k][c], fastTables.sources[k][c]) << "source " << k;
  }
}

TEST(FastKernels, SharpeningClippedEdgesAtLaneBoundaries) {
  // Every width from 5 to 40: the clipped columns meet the last full lane set of every tier
  // and every remainder. Values of very different size make the order of every sum show.
  for (int w = 5; w <= 40; ++w) {
    std::mt19937 rng(static_cast<unsigned>(w));
    std::uniform_real_distribution<float> unit(-0.2f, 1.2f);
    std::vector<float> colours(size_t(w) * 6 * 3);
    for (float& c : colours) c = rng() % 5 == 0 ? unit(rng) * 1e4f : unit(rng);
    auto run = [&](Tier tier, Sharpening level) {
      auto f = std::make_unique<StageFixture>(w, 6, tier);
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < w; ++x) {
          const float* c = &colours[(size_t(y) * size_t(w) + size_t(x)) * 3];
          f->setColour(y, x, c[0], c[1], c[2]);
        }
      f->k.sharpen(level, f->colour);
      return f;
    };
    for (Sharpening level : {Sharpening::Low, Sharpening::Hi}) {
      const auto plain = run(Tier::Plain, level);
      for (Tier tier : fastTiers()) {
        const auto fast = run(tier, level);
        EXPECT_TRUE(plain->colour.values == fast->colour.values) << tierName(tier) << " width " << w << " level " << int(level);
      }
    }
  }
}

TEST(FastKernels, NearestEntriesAtExactTies) {
  PaletteTables palette;
  buildPaletteTables(palette, false);
  // Lab colours for the XS-DFLI nearest entries (labDistance), linear colours for the grid
  // alignment's (labDistanceSquared of their Lab).
  std::vector<Colour> lab, linear;
  for (int i = kFirstEntry; i <= kLastEntry; ++i)
    for (int j = i + 1; j <= kLastEntry; ++j) {
      if (auto p = tiesAlong(i, j, along(palette.lab[i], palette.lab[j]),
                             [&](const Colour& q, int k) { return labDistance(palette.lab[k], q.data()); }))
        lab.push_back(*p);
      for (float shift : {0.0f, 1e-3f, -2e-3f, 5e-3f})
        if (auto p = tiesAlong(i, j, along(palette.display(i), palette.display(j), shift), [&](const Colour& q, int k) {
              return labDistanceSquared(linearToLab(q[0], q[1], q[2]).data(), palette.lab[k]);
            }))
          linear.push_back(*p);
    }
  EXPECT_GT(lab.size(), 50u);
  EXPECT_GT(linear.size(), 20u);
  // Colours no entry is near: none below the searches' start, NaN, infinity.
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  for (const Colour& c : {Colour{1e13f, 0, 0}, Colour{nan, 0, 0}, Colour{0, inf, 0}, Colour{-inf, 0, 0},
                          Colour{5e5f, -3e5f, 1e5f}, Colour{0, 0, 0}})
    lab.push_back(c);
  for (const Colour& c : {Colour{1e20f, 1e20f, 1e20f}, Colour{-1e20f, 0, 0}, Colour{nan, nan, nan},
                          Colour{inf, 0, 0}, Colour{1e12f, 0, 5e11f}, Colour{0, 0, 0}})
    linear.push_back(c);

  auto run = [&](Tier tier) {
    auto f = std::make_unique<StageFixture>(320, 200, tier);
    Plane<LabPair> labPairs(320, 200);
    Plane<uint8_t> shiftEntries(320, 200);
    for (size_t i = 0; i < lab.size(); ++i) labPairs.at(int(i) / 320, int(i) % 320).mixed = lab[i];
    for (size_t i = 0; i < linear.size(); ++i) {
      f->mixed.at(int(i) / 320, int(i) % 320) = linear[i];
      f->plans.at(int(i) / 320, int(i) % 320)[0] = 3;  // standing where no entry is below the start
    }
    f->k.findNearestEntries(f->palette, labPairs, shiftEntries);
    testing::stepOfTier(tier, storeNearestEntries, TAVRIX_TIER_STEPS(storeNearestEntriesFast))(f->palette, f->mixed,
                                                                                                f->plans, f->gridEntries);
    return std::pair{std::move(f), std::move(shiftEntries)};
  };
  const auto plain = run(Tier::Plain);
  const size_t nanColour = linear.size() - 4;  // {nan, nan, nan}: no entry is nearer than 1e14
  ASSERT_TRUE(std::isnan(linear[nanColour][0]));
  EXPECT_EQ(plain.first->gridEntries.at(int(nanColour) / 320, int(nanColour) % 320), 3);
  for (Tier tier : fastTiers()) {
    const auto fast = run(tier);
    for (size_t i = 0; i < lab.size(); ++i)
      EXPECT_EQ(int(plain.second.at(int(i) / 320, int(i) % 320)), int(fast.second.at(int(i) / 320, int(i) % 320)))
          << tierName(tier) << ", Lab colour " << i;
    for (size_t i = 0; i < linear.size(); ++i)
      EXPECT_EQ(int(plain.first->gridEntries.at(int(i) / 320, int(i) % 320)),
                int(fast.first->gridEntries.at(int(i) / 320, int(i) % 320)))
          << tierName(tier) << ", linear colour " << i;
  }
}

// Every fast tier against the plain one, whole conversions.
void expectSameBytes(const Picture& source, const ConversionSettings& settings, const std::string& what) {
  auto run = [&](Tier tier) {
    Host host;
    ConversionOutput out;
    Random random(5);
    Converter(host, random, tier).run(source, settings, out);
    return out;
  };
  const ConversionOutput plain = run(Tier::Plain);
  for (Tier tier : fastTiers()) {
    const ConversionOutput fast = run(tier);
    EXPECT_EQ(plain.prgImage.length, fast.prgImage.length) << what << ", " << tierName(tier);
    EXPECT_TRUE(plain.prgImage.bytes == fast.prgImage.bytes) << what << ", " << tierName(tier);
    EXPECT_TRUE(plain.resultImage->pixels == fast.resultImage->pixels) << what << ", " << tierName(tier);
  }
}

TEST(FastKernels, WholeConversionsMatchPlain) {
  const Picture photo = loadPicture(TAVRIX_TEST_DATA "/chelsea.png");
  const Picture rocket = loadPicture(TAVRIX_TEST_DATA "/rocket.jpg");
  const Picture random3 = randomPicture(320, 200, 3), random4 = randomPicture(320, 200, 4);
  const Picture wide3 = randomPicture(327, 207, 3), wide4 = randomPicture(327, 207, 4);
  using S = ConversionSettings;
  struct Case {
    const char* name;
    const Picture& picture;
    ConversionSettings settings;
  };
  const Case cases[] = {
      {"chelsea: normal", photo, {.mode = OutputMode::Normal}},
      {"chelsea: qfli, pattern, relative, 320x200 fit", photo,
       {.crop = CropFit::Fit320x200, .mode = OutputMode::Qfli, .dither = Dither::Pattern, .colormap = Colormap::Relative}},
      {"chelsea: dfli, floyd-steinberg, low options, 327x207 fit", photo,
       {.crop = CropFit::Fit327x207, .mode = OutputMode::Dfli, .dither = Dither::FloydSteinberg,
        .oversaturation = Oversaturation::Low, .sharpening = Sharpening::Low, .hdr = Hdr::Low, .colorRange = ColorRange::High}},
      {"chelsea: xs-dfli, random, every option highest, 327x207 crop", photo,
       {.crop = CropFit::Crop327x207, .mode = OutputMode::XsDfli, .dither = Dither::Random,
        .oversaturation = Oversaturation::Max, .sharpening = Sharpening::Hi, .hdr = Hdr::Hi, .colorRange = ColorRange::Maximum}},
      {"chelsea: xs-dfli, floyd-steinberg, mid options, relative", photo,
       {.mode = OutputMode::XsDfli, .dither = Dither::FloydSteinberg, .oversaturation = Oversaturation::Mid,
        .sharpening = Sharpening::Hi, .hdr = Hdr::Low, .colorRange = ColorRange::High, .colormap = Colormap::Relative}},
      {"chelsea: without a mode, desaturated, 320x200 fit", photo,
       {.crop = CropFit::Fit320x200, .mode = OutputMode::NormalWithoutViewer, .oversaturation = Oversaturation::Desaturate}},
      {"chelsea: normal, mix-aware", photo, {.mode = OutputMode::Normal, .dither = Dither::MixAware}},
      {"chelsea: qfli, mix-aware, relative", photo,
       {.mode = OutputMode::Qfli, .dither = Dither::MixAware, .colormap = Colormap::Relative}},
      {"chelsea: dfli, mix-aware, low options, 327x207 fit", photo,
       {.crop = CropFit::Fit327x207, .mode = OutputMode::Dfli, .dither = Dither::MixAware,
        .oversaturation = Oversaturation::Low, .sharpening = Sharpening::Low, .hdr = Hdr::Low, .colorRange = ColorRange::High}},
      {"chelsea: xs-dfli, mix-aware, every option highest, 327x207 crop", photo,
       {.crop = CropFit::Crop327x207, .mode = OutputMode::XsDfli, .dither = Dither::MixAware,
        .oversaturation = Oversaturation::Max, .sharpening = Sharpening::Hi, .hdr = Hdr::Hi, .colorRange = ColorRange::Maximum}},
      {"rocket: xs-dfli, floyd-steinberg, every option highest, 327x207 crop", rocket,
       {.crop = CropFit::Crop327x207, .mode = OutputMode::XsDfli, .dither = Dither::FloydSteinberg,
        .oversaturation = Oversaturation::Max, .sharpening = Sharpening::Hi, .hdr = Hdr::Hi, .colorRange = ColorRange::Maximum}},
      {"rocket: xs-dfli, mix-aware", rocket, {.mode = OutputMode::XsDfli, .dither = Dither::MixAware}},
      {"rocket: normal, mix-aware", rocket, {.mode = OutputMode::Normal, .dither = Dither::MixAware}},
      {"random 3: xs-dfli, floyd-steinberg, hi options", random3,
       {.mode = OutputMode::XsDfli, .dither = Dither::FloydSteinberg, .oversaturation = Oversaturation::Hi,
        .sharpening = Sharpening::Hi, .hdr = Hdr::Hi, .colorRange = ColorRange::Maximum}},
      {"random 4: normal, floyd-steinberg, hi options", random4,
       {.mode = OutputMode::Normal, .dither = Dither::FloydSteinberg, .oversaturation = Oversaturation::Hi,
        .sharpening = Sharpening::Hi, .hdr = Hdr::Hi, .colorRange = ColorRange::Maximum}},
      {"random 3, 327x207: xs-dfli, pattern", wide3, S{.crop = CropFit::Crop327x207, .mode = OutputMode::XsDfli,
        .dither = Dither::Pattern, .oversaturation = Oversaturation::Max, .sharpening = Sharpening::Low, .hdr = Hdr::Hi,
        .colorRange = ColorRange::High}},
      {"random 4, 327x207: xs-dfli, pattern", wide4, S{.crop = CropFit::Crop327x207, .mode = OutputMode::XsDfli,
        .dither = Dither::Pattern, .oversaturation = Oversaturation::Max, .sharpening = Sharpening::Low, .hdr = Hdr::Hi,
        .colorRange = ColorRange::High}},
      {"random 3: xs-dfli, mix-aware", random3, {.mode = OutputMode::XsDfli, .dither = Dither::MixAware}},
      {"random 4: normal, mix-aware", random4, {.mode = OutputMode::Normal, .dither = Dither::MixAware}},
  };
  for (const Case& c : cases) expectSameBytes(c.picture, c.settings, c.name);
}

}  // namespace
}  // namespace tavrix
