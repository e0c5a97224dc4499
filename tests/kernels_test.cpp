// The fast kernels must give the plain kernels' bytes: stage by stage on random data, and
// whole conversions of random pictures and real photos in every mode and option.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "app/io/image_io.h"
#include "app/options.h"
#include "tests/test_support.h"

namespace tavrix {
namespace {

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

// A state holding random Lab colours, some exactly on palette entries (ties), for the pair
// search and the encoding.
struct LabFixture {
  Picture result{320, 200};
  PrgImage prg;
  ConversionState s;
  LabFixture(unsigned seed, OutputMode mode) {
    s.result = &result;
    s.prg = &prg;
    s.settings.mode = mode;
    s.rowGroupShift = rowGroupShift(mode);
    s.labPairs.allocate(320, 200);
    buildPaletteTables(s.palette, false);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> L(0, 100), ab(-60, 60);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        int kind = int(rng() % 4);
        for (int half = 0; half < 2; ++half) {
          float* p = s.labPairs.half(y, x, half);
          if (kind == 0) {  // exactly a palette colour, shared by neighbours: ties of whole sums
            int j = 7 + int((x / 8 + y / 2 * 3) % 121);
            for (int c = 0; c < 3; ++c) p[c] = s.palette.lab[j][c];
          } else {
            p[0] = L(rng), p[1] = ab(rng), p[2] = ab(rng);
          }
        }
      }
  }
  // The pair search and the encoding of every row group, as the driver runs them.
  void pairAndEncode(const Kernels& k) {
    if (k.buildErrorTable) {
      s.errors.allocate(320, 200);
      k.buildErrorTable(s, 0);
      k.buildErrorTable(s, 1);
    }
    k.pairRowGroups(s);
    for (int g = 0; g < s.rowGroups(); ++g) k.encodeRowGroup(s, g);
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
      EXPECT_TRUE(fast->s.errors.empty()) << "the fast tiers keep no ErrorTable";
      ASSERT_EQ(plain->s.cellPairs.size(), fast->s.cellPairs.size());
      for (size_t i = 0; i < plain->s.cellPairs.size(); ++i)
        ASSERT_EQ(plain->s.cellPairs[i], fast->s.cellPairs[i]) << tierName(tier) << " cell " << i;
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
  auto run = [&](Tier tier, const std::vector<float>& colours) {
    auto f = std::make_unique<LabFixture>(1, OutputMode::Dfli);
    f->s.settings.dither = Dither::FloydSteinberg;
    f->s.work.allocate(320, 200);
    f->s.candidates.allocate(320, 200);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        for (int c = 0; c < 3; ++c) f->s.work.working(y, x)[c] = colours[(size_t(y) * 320 + x) * 3 + c];
    Random random(1);
    kernelsFor(tier).buildLabPairs(f->s, random);
    return f;
  };
  for (int round = 0; round < 6; ++round) {
    std::vector<float> colours(320 * 200 * 3);
    for (float& c : colours) c = unit(rng);
    auto plain = run(Tier::Plain, colours);
    for (Tier tier : fastTiers()) {
      auto fast = run(tier, colours);
      ASSERT_TRUE(plain->s.labPairs.v == fast->s.labPairs.v) << tierName(tier) << " round " << round;
      ASSERT_TRUE(plain->s.work.v == fast->s.work.v) << tierName(tier) << " round " << round;
    }
  }
}

TEST(FastKernels, MixAwareDitherMatchesPlain) {
  // Random colours, some exactly on palette entries (ties of whole sums) and some outside
  // 0..1, random candidate lists, and in XS-DFLI random line shifts.
  auto run = [](Tier tier, OutputMode mode, unsigned seed) {
    auto f = std::make_unique<LabFixture>(seed, mode);
    f->s.settings.dither = Dither::MixAware;
    f->s.work.allocate(320, 200);
    f->s.candidates.allocate(320, 200);
    f->s.sourceBytes.allocate(320, 200);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-0.1f, 1.1f);
    f->s.lineShift.assign(200, 0);
    if (mode == OutputMode::XsDfli)
      for (auto& shift : f->s.lineShift) shift = int32_t(rng() % 8);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        float* v = f->s.work.working(y, x);
        const int entry = 7 + int(rng() % 121);
        if (rng() % 3 == 0)
          std::copy_n(f->s.palette.display(x / 8 % 2 ? entry : 7 + (y / 8 * 5) % 121), 3, v);
        else
          v[0] = unit(rng), v[1] = unit(rng), v[2] = unit(rng);
        for (int k = 0; k < 16; ++k) f->s.candidates.list(y, x)[k] = uint8_t(k < 8 ? entry : 7 + rng() % 121);
      }
    const Kernels& k = kernelsFor(tier);
    k.buildMixTable(f->s);
    k.mixAwareRowGroups(f->s);
    return f;
  };
  for (OutputMode mode : {OutputMode::Normal, OutputMode::Qfli, OutputMode::Dfli, OutputMode::XsDfli}) {
    const unsigned seed = 30 + unsigned(mode);
    auto plain = run(Tier::Plain, mode, seed);
    for (Tier tier : fastTiers()) {
      auto fast = run(tier, mode, seed);
      for (size_t i = 0; i < plain->s.cellPairs.size(); ++i)
        ASSERT_EQ(plain->s.cellPairs[i], fast->s.cellPairs[i]) << tierName(tier) << " mode " << int(mode) << " cell " << i;
      EXPECT_TRUE(plain->s.sourceBytes.v == fast->s.sourceBytes.v) << tierName(tier) << " mode " << int(mode);
      EXPECT_TRUE(plain->s.work.v == fast->s.work.v) << tierName(tier) << " mode " << int(mode);
    }
  }
}

ConversionSettings with(int mode, int dither, int oversat = 0, int sharpen = 0, int range = 0, int hdr = 0,
                        int colormap = 0) {
  SelectorIndices i;
  i.outputMode = mode;
  i.dither = dither;
  i.oversaturate = oversat;
  i.sharpen = sharpen;
  i.colorRange = range;
  i.hdr = hdr;
  i.colormap = colormap;
  return settingsFromSelectors(i);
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
  struct Case {
    const char* name;
    CropFit crop;
    ConversionSettings settings;
  };
  const Case cases[] = {
      {"normal, photo", CropFit::Crop320x200, with(0, 0)},
      {"qfli, pattern, relative", CropFit::Fit320x200, with(1, 2, 0, 0, 0, 0, 1)},
      {"dfli, floyd-steinberg, low options", CropFit::Fit327x207, with(2, 1, 1, 1, 1, 1)},
      {"xs-dfli, random, every option highest", CropFit::Crop327x207, with(3, 3, 4, 2, 2, 2)},
      {"xs-dfli, floyd-steinberg, mid options, relative", CropFit::Crop320x200, with(3, 1, 2, 2, 1, 1, 1)},
      {"no item selected", CropFit::Fit320x200, with(-1, -1, -1, -1, -1, -1, -1)},
      {"normal, mix-aware", CropFit::Crop320x200, with(0, 4)},
      {"qfli, mix-aware, relative", CropFit::Crop320x200, with(1, 4, 0, 0, 0, 0, 1)},
      {"dfli, mix-aware, low options", CropFit::Fit327x207, with(2, 4, 1, 1, 1, 1)},
      {"xs-dfli, mix-aware, every option highest", CropFit::Crop327x207, with(3, 4, 4, 2, 2, 2)},
  };
  for (const auto& c : cases) expectSameBytes(prescale(photo, c.crop), c.settings, std::string("chelsea: ") + c.name);
  expectSameBytes(prescale(rocket, CropFit::Crop327x207), with(3, 1, 4, 2, 2, 2), "rocket: xs-dfli, everything");
  expectSameBytes(prescale(rocket, CropFit::Crop320x200), with(3, 4), "rocket: xs-dfli, mix-aware");
  expectSameBytes(prescale(rocket, CropFit::Crop320x200), with(0, 4), "rocket: normal, mix-aware");
  for (unsigned seed : {3u, 4u}) {
    expectSameBytes(randomPicture(320, 200, seed), with(int(seed) % 4, 1, 3, 2, 2, 2), "random " + std::to_string(seed));
    expectSameBytes(randomPicture(327, 207, seed), with(3, 2, 4, 1, 1, 2), "random wide " + std::to_string(seed));
    expectSameBytes(randomPicture(320, 200, seed), with(int(seed) % 4, 4), "random, mix-aware " + std::to_string(seed));
  }
}

}  // namespace
}  // namespace tavrix
