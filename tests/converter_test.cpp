#include "driver/converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "convert/stop.h"
#include "frame/frame.h"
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
    EXPECT_EQ(host.events.back(), "preview:320");
    EXPECT_EQ(out.prgImage.length, 12098);
    host.at = at;
    host.events.clear();
    EXPECT_THROW(Converter(host, random, tier).run(picture, settings, out), Stop);
    EXPECT_EQ(host.events.back(), at);  // nothing after it
  }
}

// A stop requested of the caller's StopScope ends a conversion within the stage that runs: the
// plain pair search, which takes seconds, stops at its next row group.
TEST(Converter, StopEndsALongStageWithinIt) {
  using Clock = std::chrono::steady_clock;
  struct StoppingHost : RecordingHost {
    StopRequest* stop = nullptr;
    Clock::time_point requested;
    void stageStarted(const char* caption) override {
      RecordingHost::stageStarted(caption);
      if (stop && events.back() == "stage:calculating cell pairs") {
        requested = Clock::now();
        stop->request();
      }
    }
  };
  const auto picture = testing::syntheticPicture(320, 200);
  const ConversionSettings settings{.mode = OutputMode::Normal};
  Random random(1);
  ConversionOutput out;
  StoppingHost host;
  Converter whole(host, random, Tier::Plain);
  Clock::time_point stepEnded, pairsStarted;
  double pairsMs = 0;
  whole.setStageObserver([&](const char* name) {
    const Clock::time_point now = Clock::now();
    if (std::string(name) == "cell pairs") pairsMs = std::chrono::duration<double, std::milli>(now - stepEnded).count();
    stepEnded = now;
  });
  whole.run(picture, settings, out);
  ASSERT_GT(pairsMs, 0);

  StopRequest stop;
  host.stop = &stop;
  host.events.clear();
  double stoppedMs = -1;
  {
    const StopScope scope(stop);
    try {
      Converter(host, random, Tier::Plain).run(picture, settings, out);
    } catch (const Stopped&) {
      stoppedMs = std::chrono::duration<double, std::milli>(Clock::now() - host.requested).count();
    }
  }
  ASSERT_GE(stoppedMs, 0) << "the conversion ran to its end";
  EXPECT_EQ(host.events.back(), "stage:calculating cell pairs");
  EXPECT_LT(stoppedMs, pairsMs / 4) << "the pair search took " << pairsMs << " ms whole";
  // Outside the scope nothing stops: the next conversion runs to its end.
  host.stop = nullptr;
  Converter(host, random, fastestTier()).run(picture, settings, out);
  EXPECT_EQ(out.prgImage.length, 12098);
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
  const ConversionSettings settings{.crop = CropFit::Crop327x207, .mode = OutputMode::Qfli};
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

TEST(Converter, RefusesAPictureWithoutPixelsUntouched) {
  for (auto size : {std::pair{0, 0}, std::pair{0, 200}, std::pair{320, 0}}) {
    RecordingHost host;
    ConversionOutput out;
    Random random(1);
    Picture p(size.first, size.second);
    EXPECT_THROW(Converter(host, random, fastestTier()).run(p, {}, out), std::invalid_argument);
    EXPECT_TRUE(host.events.empty());
    EXPECT_FALSE(out.resultImage.has_value());
  }
}

// The converter frames any picture by the crop/fit choice; one of the framed size is taken as
// it is, moved in when handed over.
TEST(Converter, FramesAnyPicture) {
  struct Case {
    int width, height;
    CropFit crop;
    int framedWidth;  // the first preview's
  };
  const Case cases[] = {{321, 200, CropFit::Crop320x200, 320}, {320, 207, CropFit::Fit320x200, 320},
                        {40, 900, CropFit::Crop327x207, 327},  {327, 207, CropFit::Fit327x207, 327},
                        {320, 200, CropFit::Crop327x207, 327}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const ConversionSettings settings{.crop = c.crop, .mode = OutputMode::Qfli};
    Picture picture = testing::syntheticPicture(c.width, c.height);
    const Pixels pixels = picture.pixels;
    RecordingHost host;
    ConversionOutput out;
    Random random(1);
    Converter(host, random, fastestTier()).run(std::move(picture), settings, out);
    ASSERT_GE(host.events.size(), 2u);
    EXPECT_EQ(host.events[1], "preview:" + std::to_string(c.framedWidth));
    EXPECT_EQ(out.resultImage->width, 320);
    EXPECT_EQ(out.prgImage.length, 24554);
    EXPECT_TRUE(picture.pixels.empty()) << "the picture handed over is released once framed";
    // The same picture by reference gives the same bytes.
    Picture again(c.width, c.height);
    again.pixels = pixels;
    const ConversionOutput byReference = testing::convertPicture(again, settings, 1);
    EXPECT_EQ(byReference.prgImage.bytes, out.prgImage.bytes);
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
    Picture source;
    framePicture(photo, framingOf(highest), source);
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
