#include "driver/converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "io/image_io.h"
#include "options/options.h"
#include "tests/test_support.h"

namespace tavrix {
namespace {

using testing::RecordingHost;

std::vector<std::string> expectedEvents(int groups, int rowsPerGroup, bool hadResult, bool errorTables) {
  std::vector<std::string> e = {"stage:Converting to color profile."};
  if (hadResult) e.push_back("preview:0");  // no picture for a moment
  e.push_back("preview:320");  // the source picture
  e.push_back("preview:320");  // the candidate preview
  e.push_back("stage:Generating conversion buffers.");
  if (errorTables) {
    e.push_back("stage:calculating error table 1");
    e.push_back("stage:calculating error table 2");
  }
  e.push_back("stage:calculating cell pairs");
  for (int g = 0; g < groups; ++g) {
    e.push_back("rows:" + std::to_string(g + 1) + "/" + std::to_string(groups));
    if ((g * rowsPerGroup) % 8 == 0) e.push_back("preview:320");
  }
  e.push_back("preview:320");  // the finished picture
  e.push_back("finished");
  return e;
}

TEST(Converter, EventsInOrder) {
  struct Case {
    OutputMode mode;
    int groups, rows;
  } cases[] = {{OutputMode::Normal, 25, 8}, {OutputMode::Qfli, 50, 4}, {OutputMode::Dfli, 100, 2}};
  auto picture = testing::syntheticPicture(320, 200);
  for (Tier tier : {Tier::Plain, fastestTier()})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(tierName(tier)) + " mode " + std::to_string(int(c.mode)));
      ConversionSettings settings;
      settings.mode = c.mode;
      RecordingHost host;
      ConversionOutput out;
      Random random(1);
      // Only the plain tier keeps whole error tables, and only it says so.
      const bool tables = tier == Tier::Plain;
      Converter(host, random, tier).run(picture, settings, out);
      EXPECT_EQ(host.events, expectedEvents(c.groups, c.rows, false, tables));
      // A second conversion first shows no picture, then the source again.
      host.events.clear();
      Converter(host, random, tier).run(picture, settings, out);
      EXPECT_EQ(host.events, expectedEvents(c.groups, c.rows, true, tables));
    }
}

// A host ends a conversion early by throwing from an event: the exception goes on to the
// caller, unreported, and the next conversion runs as ever (the fast tier's threads too).
TEST(Converter, HostStopsItByThrowing) {
  struct Stop {};
  struct StoppingHost : RecordingHost {
    std::string at;  // the event that throws
    void stageStarted(const char* caption) override {
      RecordingHost::stageStarted(caption);
      if (events.back() == at) throw Stop{};
    }
    void rowGroupsDone(int done, int total) override {
      RecordingHost::rowGroupsDone(done, total);
      if (events.back() == at) throw Stop{};
    }
  };
  const auto picture = testing::syntheticPicture(320, 200);
  ConversionSettings settings;
  settings.mode = OutputMode::Normal;
  const Tier tier = fastestTier();
  StoppingHost host;
  ConversionOutput out;
  Random random(1);
  for (const char* at : {"stage:Converting to color profile.", "stage:calculating cell pairs", "rows:3/25"}) {
    SCOPED_TRACE(at);
    host.at.clear();
    host.events.clear();
    Converter(host, random, tier).run(picture, settings, out);
    EXPECT_EQ(host.events.back(), "finished");
    EXPECT_EQ(out.prgImage.length, 12098);
    host.at = at;
    host.events.clear();
    EXPECT_THROW(Converter(host, random, tier).run(picture, settings, out), Stop);
    EXPECT_EQ(host.events.back(), at);  // neither finished nor failed
  }
}

TEST(Converter, SameInputSameBytes) {
  auto picture = testing::syntheticPicture(320, 200, 3);
  for (Dither dither : {Dither::None, Dither::FloydSteinberg, Dither::Pattern, Dither::Random, Dither::MixAware}) {
    ConversionSettings s;
    s.mode = OutputMode::XsDfli;
    s.dither = dither;
    auto a = testing::convertPicture(picture, s, 99);
    auto b = testing::convertPicture(picture, s, 99);
    EXPECT_EQ(a.prgImage.bytes, b.prgImage.bytes) << int(dither);
    EXPECT_EQ(a.resultImage->pixels, b.resultImage->pixels) << int(dither);
  }
}

TEST(Converter, ResultShowsOnlyEachCellsPairOfDisplayColours) {
  auto picture = testing::syntheticPicture(320, 200, 5);
  for (OutputMode mode : {OutputMode::Normal, OutputMode::Qfli, OutputMode::Dfli}) {
    ConversionSettings s;
    s.mode = mode;
    auto out = testing::convertPicture(picture, s);
    const Picture& r = *out.resultImage;
    ASSERT_EQ(r.width, 320);
    ASSERT_EQ(r.height, 200);
    const int rows = 1 << rowGroupShift(mode);
    for (int y0 = 0; y0 < 200; y0 += rows)
      for (int x0 = 0; x0 < 320; x0 += 8) {
        std::vector<uint32_t> colours;
        for (int y = y0; y < y0 + rows; ++y)
          for (int x = x0; x < x0 + 8; ++x)
            if (std::find(colours.begin(), colours.end(), r.at(y, x)) == colours.end()) colours.push_back(r.at(y, x));
        ASSERT_LE(colours.size(), 2u) << "mode " << int(mode) << " cell " << x0 << "," << y0;
      }
  }
}

// What a window's selectors give with no item selected: the options table's values for no item.
TEST(Converter, NoItemSelectedInEverySelector) {
  auto picture = testing::syntheticPicture(320, 200);
  ConversionSettings s;
  for (const Option& o : options()) o.setNoItem(s);
  EXPECT_EQ(s, (ConversionSettings{.mode = OutputMode::NormalWithoutViewer, .oversaturation = Oversaturation::Desaturate}));
  EXPECT_EQ(oversaturatePercent(s.oversaturation), 75);
  RecordingHost host;
  ConversionOutput out;
  Random random(1);
  Converter(host, random, fastestTier()).run(picture, s, out);
  // 8-row groups, Normal layout at $4000/$6000, no routine, no relocation, the whole image.
  EXPECT_EQ(out.prgImage.length, 28674);
  EXPECT_EQ(out.prgImage.at(0x1007), 0x38);  // still the SYS line
  EXPECT_EQ(out.prgImage.at(0x2000), 0);
  EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "rows:25/25"), 1);
  ConversionSettings normal = s;
  normal.mode = OutputMode::Normal;
  auto relocated = testing::convertPicture(picture, normal);
  // The same cells as Normal, before its relocation to $1800/$2000.
  for (int i = 0; i < 0x800; ++i) ASSERT_EQ(out.prgImage.at(0x6000 + i), relocated.prgImage.at(0x1800 + i)) << i;
  for (int i = 0; i < 8000; ++i) ASSERT_EQ(out.prgImage.at(0x4000 + i), relocated.prgImage.at(0x2000 + i)) << i;
}

TEST(Converter, WideSourceIsCutTo320x200) {
  auto picture = testing::syntheticPicture(327, 207);
  RecordingHost host;
  ConversionSettings settings;
  settings.mode = OutputMode::Qfli;
  ConversionOutput out;
  Random random(1);
  Converter(host, random, fastestTier()).run(picture, settings, out);
  EXPECT_EQ(out.resultImage->width, 320);
  EXPECT_EQ(out.resultImage->height, 200);
  EXPECT_EQ(out.prgImage.length, 24554);
  ASSERT_GE(host.events.size(), 3u);
  EXPECT_EQ(host.events[1], "preview:327");  // the source, before the cut
  EXPECT_EQ(host.events[2], "preview:320");
  EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "rows:50/50"), 1);
}

TEST(Converter, RefusesOtherSizesUntouched) {
  for (auto size : {std::pair{0, 0}, std::pair{321, 200}, std::pair{320, 207}}) {
    RecordingHost host;
    ConversionOutput out;
    Random random(1);
    Picture p(size.first, size.second);
    EXPECT_THROW(Converter(host, random, fastestTier()).run(p, {}, out), std::invalid_argument);
    ASSERT_EQ(host.events.size(), 1u);  // only the failure
    EXPECT_EQ(host.events[0].rfind("failed:", 0), 0u);
    EXPECT_FALSE(out.resultImage.has_value());
  }
}


TEST(Converter, EveryModeAndCropWithEveryOptionHighest) {
  // A real photo through every output mode and crop/fit choice, every option at its highest
  // level: a program of the mode's length and a 320x200 picture of TED colours only.
  const Picture photo = loadPicture(TAVRIX_TEST_DATA "/rocket.jpg");
  const std::map<std::string_view, int> lengths = {{"normal", 12098}, {"qfli", 24554}, {"dfli", 28650}, {"xs-dfli", 28650}};
  for (const Choice& crop : option("crop").choices) {
    ConversionSettings highest{.oversaturation = Oversaturation::Max, .sharpening = Sharpening::Hi, .hdr = Hdr::Hi,
                               .colorRange = ColorRange::Maximum, .colormap = Colormap::Relative};
    option("crop").set(highest, crop);
    const Picture source = prescale(photo, highest.crop);
    ASSERT_EQ(source.width, crop.word.substr(0, 3) == "320" ? 320 : 327);
    for (const Choice& mode : option("mode").choices) {
      for (const Choice& dither : option("dither").choices) {
        option("mode").set(highest, mode);
        option("dither").set(highest, dither);
        ConversionOutput out = testing::convertPicture(source, highest);
        const std::string what = std::string(crop.word) + " " + std::string(mode.word) + " " + std::string(dither.word);
        EXPECT_EQ(out.prgImage.length, lengths.at(mode.word)) << what;
        ASSERT_EQ(out.resultImage->width, 320) << what;
        ASSERT_EQ(out.resultImage->height, 200) << what;
        std::set<uint32_t> shown(out.resultImage->pixels.begin(), out.resultImage->pixels.end());
        for (uint32_t c : shown) {
          bool inPalette = false;
          for (int j = kFirstEntry; j <= kLastEntry; ++j) inPalette |= displayColor(j) == c;
          ASSERT_TRUE(inPalette) << what << std::hex << " colour " << c;
        }
        EXPECT_GT(shown.size(), 8u) << what;  // a picture, not a blank screen
      }
    }
  }
}

}  // namespace
}  // namespace tavrix
