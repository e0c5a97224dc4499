#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "convert/palette.h"
#include "enhance/color_range.h"
#include "enhance/hdr.h"
#include "enhance/oversaturate.h"
#include "enhance/sharpen.h"
#include "tests/stage_fixture.h"

namespace tavrix {
namespace {

using testing::StageFixture;
using testing::ulpDistance;

class ExpandHdr : public testing::EveryTier {};
class Oversaturate : public testing::EveryTier {};
class Sharpen : public testing::EveryTier {};
class ColorRange : public testing::EveryTier {};

// Runs `check(y, x)` over every pixel; it returns an empty string or what went wrong.
// Only the first failure is shown, with the number of failing pixels.
template <typename Check>
::testing::AssertionResult everyPixel(int w, int h, Check check) {
  int failures = 0;
  std::string first;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::string why = check(y, x);
      if (why.empty()) continue;
      if (failures++ == 0) first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + why;
    }
  if (failures == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << failures << " pixels fail, first " << first;
}

std::string describe(const float* v) {
  std::ostringstream o;
  o.precision(9);
  o << "(" << v[0] << ", " << v[1] << ", " << v[2] << ")";
  return o.str();
}

// 75 is the factor with no item selected (Desaturate); 100 to 200 the five levels.
Oversaturation oversaturationOf(int percent) {
  const Oversaturation o = percent == 75 ? Oversaturation::Desaturate : Oversaturation((percent - 100) / 25);
  EXPECT_EQ(oversaturatePercent(o), percent);
  return o;
}

// Runs HDR at `level` on the fixture's picture.
void expandHdrOf(StageFixture& f, Hdr level) { f.k.expandHdr(f.picture, level, f.hdrBytes, f.stretched); }

// Every pixel of HDR's result against want(y, x).
template <typename Want>
::testing::AssertionResult bytesAre(StageFixture& f, Want want) {
  return everyPixel(f.width(), f.height(), [&](int y, int x) -> std::string {
    const uint32_t v = f.stretched.at(y, x);
    const int p[3] = {redOf(v), greenOf(v), blueOf(v)};
    const std::array<int, 3> w = want(y, x);
    for (int ch = 0; ch < 3; ++ch)
      if (p[ch] != w[ch])
        return "component " + std::to_string(ch) + " is " + std::to_string(p[ch]) + ", want " + std::to_string(w[ch]);
    return "";
  });
}

// ---------------------------------------------------------------- HDR range expansion

TEST_P(ExpandHdr, UniformGreys) {
  // Local extremes equal the level: lo = 3v div 4, hi = (3v + 255) div 4.
  struct Case {
    int level;
    Hdr hdr;
    int expected;
  };
  const Case cases[] = {
      {0, Hdr::Hi, 0},     {0, Hdr::Low, 0},     {64, Hdr::Hi, 64},   {64, Hdr::Low, 64},
      {128, Hdr::Hi, 129}, {128, Hdr::Low, 128}, {200, Hdr::Hi, 202}, {200, Hdr::Low, 201},
      {255, Hdr::Hi, 255}, {255, Hdr::Low, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + ", hdr " + std::to_string(int(c.hdr)));
    StageFixture f(40, 36, GetParam());
    for (int y = 0; y < f.height(); ++y)
      for (int x = 0; x < f.width(); ++x) f.setBytes(y, x, c.level, c.level, c.level);
    expandHdrOf(f, c.hdr);
    EXPECT_TRUE(bytesAre(f, [&](int, int) { return std::array<int, 3>{c.expected, c.expected, c.expected}; }));
  }
}

TEST_P(ExpandHdr, FullRangeColoursPassUnchanged) {
  // Every pixel has a 0 and a 255 component, so lo = 0 and hi = 255 everywhere; the
  // middle components in between must come through as they are.
  const std::array<int, 3> colours[] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 255, 0},
                                        {0, 255, 255}, {255, 0, 255}, {255, 100, 0}, {30, 0, 255},
                                        {0, 255, 170}};
  const int n = int(std::size(colours));
  auto colourAt = [&](int y, int x) { return colours[(x / 3 + y / 5) % n]; };
  for (Hdr hdr : {Hdr::Low, Hdr::Hi}) {
    SCOPED_TRACE("hdr " + std::to_string(int(hdr)));
    StageFixture f(48, 40, GetParam());
    for (int y = 0; y < f.height(); ++y)
      for (int x = 0; x < f.width(); ++x) {
        auto c = colourAt(y, x);
        f.setBytes(y, x, c[0], c[1], c[2]);
      }
    expandHdrOf(f, hdr);
    EXPECT_TRUE(bytesAre(f, colourAt));
  }
}

TEST_P(ExpandHdr, StretchBetweenLocalExtremes) {
  // Uniform (200, 100, 50): local max 200, min 50, so lo = 37 and hi = 213.
  // Hi: (s - 37) * 255 div 176; Low averages that with s.
  struct Case {
    Hdr hdr;
    std::array<int, 3> expected;
  };
  const Case cases[] = {{Hdr::Hi, {236, 91, 18}}, {Hdr::Low, {218, 95, 34}}};
  for (const auto& c : cases) {
    SCOPED_TRACE("hdr " + std::to_string(int(c.hdr)));
    StageFixture f(36, 36, GetParam());
    for (int y = 0; y < f.height(); ++y)
      for (int x = 0; x < f.width(); ++x) f.setBytes(y, x, 200, 100, 50);
    expandHdrOf(f, c.hdr);
    EXPECT_TRUE(bytesAre(f, [&](int, int) { return c.expected; }));
  }
}

TEST_P(ExpandHdr, LocalExtremesNeverPassThePixelsOwn) {
  // One grey 128 pixel in a black or white field. The window means alone would give
  // the field's level; bounded by the pixel's own extremes they give hi = 159 (on
  // black) or lo = 96 (on white). The field itself stays as it is.
  struct Case {
    int field;
    Hdr hdr;
    int expected;
  };
  const Case cases[] = {
      {0, Hdr::Hi, 205}, {0, Hdr::Low, 166}, {255, Hdr::Hi, 51}, {255, Hdr::Low, 89},
  };
  const int px = 20, py = 22;
  for (const auto& c : cases) {
    SCOPED_TRACE("field " + std::to_string(c.field) + ", hdr " + std::to_string(int(c.hdr)));
    StageFixture f(48, 48, GetParam());
    for (int y = 0; y < f.height(); ++y)
      for (int x = 0; x < f.width(); ++x) f.setBytes(y, x, c.field, c.field, c.field);
    f.setBytes(py, px, 128, 128, 128);
    expandHdrOf(f, c.hdr);
    EXPECT_TRUE(bytesAre(f, [&](int y, int x) {
      const int want = (x == px && y == py) ? c.expected : c.field;
      return std::array<int, 3>{want, want, want};
    }));
  }
}

TEST_P(ExpandHdr, FirstWindowIsClippedAtEachCorner) {
  // At a corner the first window is 17 rows by 9 columns. Fill exactly that block with
  // grey 120 and put (255, 0, 0) in its far corner; everything else is black. The block's
  // means are then 121 (maxima) and 119 (minima), beyond the corner pixel's own 120; a
  // window that is shifted, unclipped or one row or column off takes in black or loses
  // the far corner and gives other values. The first means stay in meanOfMax and meanOfMin.
  const int w = 40, h = 50;
  struct Case {
    const char* name;
    int x, y;        // the corner pixel
    int farX, farY;  // the opposite corner of its window
  };
  const Case cases[] = {
      {"top-left", 0, 0, 8, 16},
      {"top-right", w - 1, 0, w - 9, 16},
      {"bottom-left", 0, h - 1, 8, h - 17},
      {"bottom-right", w - 1, h - 1, w - 9, h - 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StageFixture f(w, h, GetParam());
    const int x0 = std::min(c.x, c.farX), x1 = std::max(c.x, c.farX);
    const int y0 = std::min(c.y, c.farY), y1 = std::max(c.y, c.farY);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) f.setBytes(y, x, 120, 120, 120);
    f.setBytes(c.farY, c.farX, 255, 0, 0);
    expandHdrOf(f, Hdr::Hi);
    EXPECT_EQ(f.hdrBytes.at(c.y, c.x).meanOfMax, 121);
    EXPECT_EQ(f.hdrBytes.at(c.y, c.x).meanOfMin, 119);
  }
}

TEST_P(ExpandHdr, SecondWindowAtTheTopLeftIs17By17) {
  // One full-height column of 255 on black at column 16: the first means are 255 on the
  // column and round(255 / 17) = 15 in the eight columns left of it, so the top-left
  // pixel's second window (columns 0..16) gives round(375 / 17) = 22. At column 17 it
  // holds only the eight 15s: round(120 / 17) = 7. A window one column narrower or wider
  // gives 8 or 21. A line of black on white tests the minima the same way; a row instead
  // of a column tests the window's height (the first means then vary with the clipped
  // heights 17..33 of the top rows).
  struct Case {
    bool row;
    int position, background;
    HdrField field;  // the second means: the local maximum on black, the minimum on white
    int expected;
  };
  const HdrField max = &HdrBytes::localMax, min = &HdrBytes::localMin;
  const Case cases[] = {
      {false, 16, 0, max, 22}, {false, 17, 0, max, 7}, {false, 16, 255, min, 233}, {false, 17, 255, min, 248},
      {true, 16, 0, max, 25},  {true, 17, 0, max, 10}, {true, 16, 255, min, 230},  {true, 17, 255, min, 245},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.row ? "row " : "column ") + std::to_string(c.position) + " on " +
                 std::to_string(c.background));
    StageFixture f(44, 40, GetParam());
    const int line = 255 - c.background;
    for (int y = 0; y < f.height(); ++y)
      for (int x = 0; x < f.width(); ++x) {
        const int v = (c.row ? y : x) == c.position ? line : c.background;
        f.setBytes(y, x, v, v, v);
      }
    expandHdrOf(f, Hdr::Hi);
    EXPECT_EQ(f.hdrBytes.at(0, 0).*c.field, c.expected);
  }
}

// ---------------------------------------------------------------- Oversaturation

// Runs oversaturation at `percent` on the fixture's picture.
void oversaturateAt(StageFixture& f, int percent) { f.k.oversaturate(f.picture, oversaturationOf(percent), f.colour); }

TEST_P(Oversaturate, FullPercentDecodesEveryByteExactly) {
  StageFixture f(256, 3, GetParam());
  auto bytesAt = [](int y, int x) {
    return std::array<int, 3>{x, (255 - x + 85 * y) & 255, (x * 37 + y * 11) & 255};
  };
  for (int y = 0; y < f.height(); ++y)
    for (int x = 0; x < f.width(); ++x) {
      auto b = bytesAt(y, x);
      f.setBytes(y, x, b[0], b[1], b[2]);
    }
  oversaturateAt(f, 100);
  EXPECT_TRUE(everyPixel(f.width(), f.height(), [&](int y, int x) -> std::string {
    const Colour& p = f.colour.at(y, x);
    auto b = bytesAt(y, x);
    for (int ch = 0; ch < 3; ++ch)
      if (p[ch] != srgbToLinear(b[ch])) return "component " + std::to_string(ch);
    return "";
  }));
}

TEST_P(Oversaturate, GreyIsUnchangedAtEveryLevel) {
  for (int percent : {75, 125, 150, 175, 200}) {
    SCOPED_TRACE("percent " + std::to_string(percent));
    StageFixture f(256, 1, GetParam());
    for (int x = 0; x < 256; ++x) f.setBytes(0, x, x, x, x);
    oversaturateAt(f, percent);
    EXPECT_TRUE(everyPixel(256, 1, [&](int, int x) -> std::string {
      const Colour& p = f.colour.at(0, x);
      for (int i = 0; i < 3; ++i)
        if (p[i] != srgbToLinear(x)) return "component " + std::to_string(i) + ": " + describe(p.data());
      return "";
    }));
  }
}

TEST_P(Oversaturate, SeventyFivePercentMovesAQuarterTowardLuminance) {
  // No selected item reads as 75 percent: k = 0.75 stays inside the cube.
  const std::array<int, 3> bytes[] = {{255, 0, 0}, {10, 200, 90}, {255, 255, 0}, {0, 0, 255}, {128, 64, 32}};
  const int n = int(std::size(bytes));
  StageFixture f(n, 1, GetParam());
  for (int x = 0; x < n; ++x) f.setBytes(0, x, bytes[x][0], bytes[x][1], bytes[x][2]);
  oversaturateAt(f, 75);
  for (int x = 0; x < n; ++x) {
    SCOPED_TRACE("pixel " + std::to_string(x));
    double c[3];
    for (int ch = 0; ch < 3; ++ch) c[ch] = srgbToLinear(bytes[x][ch]);
    const double y = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
    const Colour& p = f.colour.at(0, x);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR(p[ch], c[ch] + (y - c[ch]) / 4, 1e-6) << "component " << ch;
      EXPECT_GE(p[ch], 0.0f);
      EXPECT_LE(p[ch], 1.0f);
    }
  }
}

TEST_P(Oversaturate, ZeroByteKeepsThePixelAtEveryLevel) {
  // The zero component is pushed below 0, and the pull back to 0 undoes the whole push.
  const std::array<int, 3> bytes[] = {{0, 100, 200}, {255, 0, 30}, {12, 40, 0}, {0, 0, 77}, {0, 255, 255}, {1, 0, 255}};
  const int n = int(std::size(bytes));
  for (int percent : {125, 150, 175, 200}) {
    SCOPED_TRACE("percent " + std::to_string(percent));
    StageFixture f(n, 1, GetParam());
    for (int x = 0; x < n; ++x) f.setBytes(0, x, bytes[x][0], bytes[x][1], bytes[x][2]);
    oversaturateAt(f, percent);
    EXPECT_TRUE(everyPixel(n, 1, [&](int, int x) -> std::string {
      const Colour& p = f.colour.at(0, x);
      for (int i = 0; i < 3; ++i)
        if (p[i] != srgbToLinear(bytes[x][i])) return "component " + std::to_string(i) + ": " + describe(p.data());
      return "";
    }));
  }
}

TEST(OversaturatePixel, ComponentAtOneKeepsThePixel) {
  const std::array<float, 3> colours[] = {{1, 0, 0}, {1, 0.5f, 0.2f}, {0.3f, 1, 0.6f}};
  for (float k : {1.25f, 1.5f, 1.75f, 2.0f})
    for (const auto& c : colours) {
      float out[3];
      oversaturatePixel(c.data(), k, out);
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(out[ch], c[ch]) << "k " << k << " " << describe(c.data());
    }
}

TEST(OversaturatePixel, PushAndPullBack) {
  struct Case {
    std::array<float, 3> in;
    float k;
    std::array<double, 3> expected;
    double tolerance;
  };
  const Case cases[] = {
      // Inside the cube: 2c - Y and 1.5c - 0.5Y, with Y = 0.30315.
      {{0.5f, 0.25f, 0.25f}, 2.0f, {0.69685, 0.19685, 0.19685}, 2e-6},
      {{0.5f, 0.25f, 0.25f}, 1.5f, {0.598425, 0.223425, 0.223425}, 2e-6},
      // Pushed above 1, then blended back to the surface; every k past the surface agrees.
      {{0.8f, 0.2f, 0.2f}, 2.0f, {1.0, 0.146, 0.146}, 5e-6},
      {{0.8f, 0.2f, 0.2f}, 1.5f, {1.0, 0.146, 0.146}, 5e-6},
      // Pushed below 0, then blended back until the smallest component is 0.
      {{0.3f, 0.02f, 0.3f}, 2.0f, {0.350225, 0.0, 0.350225}, 2e-6},
  };
  for (const auto& c : cases) {
    float out[3];
    oversaturatePixel(c.in.data(), c.k, out);
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(out[ch], c.expected[ch], c.tolerance) << describe(c.in.data()) << " k " << c.k << " component " << ch;
  }
}

// Every blend starts from the components as stored, in float: GCC 12 at -O3 once started the
// second blend from the unrounded doubles, an ulp off for these pixels.
TEST(OversaturatePixel, BlendsFromTheStoredFloats) {
  struct Case {
    std::array<float, 3> in;
    float k;
  };
  const Case cases[] = {
      {{0x1.c8127cp-1f, 0x1.55971cp+0f, 0x1.ee1576p-1f}, 1.25f},
      {{0x1.c005fcp+0f, 0x1.c005fcp+0f, 0x1.17d0e8p-1f}, 0.75f},
      {{0x1.1d2e4ep+1f, 0x1.c6b58cp-1f, 0x1.ed66ecp-2f}, 1.25f},
      {{0x1.bd8108p+0f, 0x1.3b1b76p-1f, 0x1.87f412p-2f}, 2.0f},
      {{0x1.818182p-4f, 0x1.29292ap-1f, 0x1.e90234p-1f}, 2.0f},
      {{0x1.212122p-2f, 0x1.111112p-2f, 0x1.be13ccp-1f}, 1.25f},
      {{0x1.9e2ccap-4f, 0x1.4ab358p+1f, 0x1.270ceep-1f}, 2.0f},
  };
  for (const auto& c : cases) {
    const float r = c.in[0], g = c.in[1], b = c.in[2];
    // The formula step by step, each stored value forced through a float.
    volatile float y = float(0.2126 * r + 0.7152 * g + 0.0722 * b);
    volatile float p[3];
    for (int ch = 0; ch < 3; ++ch) p[ch] = float(double(c.in[ch]) * c.k - double(y) * (double(c.k) - 1));
    const float hi = std::max({float(p[0]), float(p[1]), float(p[2])});
    if (hi > 1) {
      const float m = std::max({r, g, b});
      const volatile float t = float((1 - double(m)) / (double(hi) - m));
      for (int ch = 0; ch < 3; ++ch) p[ch] = float(double(p[ch]) * t + double(c.in[ch]) * (1 - double(t)));
    }
    const float lo = std::min({float(p[0]), float(p[1]), float(p[2])});
    if (lo < 0) {
      const float n = std::min({r, g, b});
      const volatile float t = float(double(n) / (double(n) - lo));
      for (int ch = 0; ch < 3; ++ch) p[ch] = float(double(p[ch]) * t + double(c.in[ch]) * (1 - double(t)));
    }
    float out[3];
    oversaturatePixel(c.in.data(), c.k, out);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(out[ch], p[ch]) << describe(c.in.data()) << " k " << c.k << " component " << ch;
  }
}

// ---------------------------------------------------------------- Sharpening

TEST(BoxPass, WindowsAreClippedNotShifted) {
  // On a linear ramp the mean of a window is the ramp at the window's centre, so the
  // clipped corner window (3x3) and edge windows give values a shifted 5x5 cannot.
  Plane<Colour> ramp(12, 10), means(12, 10);
  for (int y = 0; y < ramp.height; ++y)
    for (int x = 0; x < ramp.width; ++x)
      for (int ch = 0; ch < 3; ++ch) ramp.at(y, x)[ch] = float(x + 100 * y + 1000 * ch);
  const Plane<Colour> before = ramp;
  boxPass(ramp, means);
  struct Case {
    int y, x;
    float expected;  // for component 0
  };
  const Case cases[] = {
      {0, 0, 101},    // columns 0..2, rows 0..2
      {0, 1, 101.5},  // columns 0..3
      {5, 0, 501},    // columns 0..2, rows 3..7
      {9, 11, 810},   // columns 9..11, rows 7..9
      {8, 10, 759.5}, // columns 8..11, rows 6..9
      {4, 5, 405},    // the full 5x5
  };
  for (const auto& c : cases)
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_EQ(means.at(c.y, c.x)[ch], c.expected + 1000 * ch) << "row " << c.y << ", column " << c.x << " component " << ch;
  EXPECT_TRUE(ramp.values == before.values) << "the pass changed its source";
}

TEST_P(Sharpen, UniformPictureStaysWithinRounding) {
  const float colour[3] = {0.3f, 0.55f, 0.8f};
  for (Sharpening level : {Sharpening::None, Sharpening::Low, Sharpening::Hi}) {
    SCOPED_TRACE("sharpen " + std::to_string(int(level)));
    StageFixture f(24, 20, GetParam());
    for (int y = 0; y < f.height(); ++y)
      for (int x = 0; x < f.width(); ++x) f.setColour(y, x, colour[0], colour[1], colour[2]);
    f.k.sharpen(level, f.colour);
    EXPECT_TRUE(everyPixel(f.width(), f.height(), [&](int y, int x) -> std::string {
      const Colour& p = f.colour.at(y, x);
      for (int ch = 0; ch < 3; ++ch)
        if (ulpDistance(p[ch], colour[ch]) > 4) return "sharpened to " + describe(p.data());
      return "";
    }));
  }
}

TEST_P(Sharpen, NoSharpenKeepsTheOversaturatedColourBitForBit) {
  // The conversion leaves the stage out without sharpening, which holds only because this does.
  StageFixture f(30, 20, GetParam());
  for (int y = 0; y < f.height(); ++y)
    for (int x = 0; x < f.width(); ++x) f.setBytes(y, x, (x * 53 + y) & 255, (x * 7 + y * 31) & 255, (y * 97) & 255);
  f.k.oversaturate(f.picture, oversaturationOf(150), f.colour);
  const Plane<Colour> before = f.colour;
  f.k.sharpen(Sharpening::None, f.colour);
  EXPECT_TRUE(everyPixel(f.width(), f.height(), [&](int y, int x) -> std::string {
    const Colour& p = f.colour.at(y, x);
    const Colour& q = before.at(y, x);
    for (int ch = 0; ch < 3; ++ch)
      if (std::bit_cast<uint32_t>(p[ch]) != std::bit_cast<uint32_t>(q[ch])) return "changed to " + describe(p.data());
    return "";
  }));
}

TEST_P(Sharpen, VerticalStep) {
  // 0.2 in columns 0..31, 0.6 from column 32. The four box passes make a 17-tap kernel
  // of weight 85/625 at its centre, so the blur at column 31 is 0.2 + 0.4 * 270/625.
  struct Case {
    Sharpening level;
    double lastLeft, firstRight;
  };
  const Case cases[] = {{Sharpening::Hi, 0.0704, 0.7296}, {Sharpening::Low, 0.1352, 0.6648}};
  const int w = 64, h = 40, step = 32;
  for (const auto& c : cases) {
    SCOPED_TRACE("sharpen " + std::to_string(int(c.level)));
    StageFixture f(w, h, GetParam());
    auto level = [&](int x) { return x < step ? 0.2f : 0.6f; };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) f.setColour(y, x, level(x), level(x), level(x));
    f.k.sharpen(c.level, f.colour);
    for (int y = 10; y < h - 10; ++y) {
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(f.colour.at(y, step - 1)[ch], c.lastLeft, 1e-5) << "row " << y;
        EXPECT_NEAR(f.colour.at(y, step)[ch], c.firstRight, 1e-5) << "row " << y;
      }
    }
    // Column 24 is eight columns from the step and still reached; column 23 is not.
    const int row = h / 2;
    EXPECT_TRUE(everyPixel(w, 1, [&](int, int x) -> std::string {
      const float v = f.colour.at(row, x)[0];
      const int distance = x < step ? step - x : x - (step - 1);
      if (distance > 8 && ulpDistance(v, level(x)) > 4) return "changed to " + std::to_string(v);
      if (distance <= 8 && std::fabs(v - level(x)) < 1e-4) return "unchanged at " + std::to_string(v);
      return "";
    }));
  }
}

TEST_P(Sharpen, ThinBrightLineIsClamped) {
  // A one-pixel line of 0.8 on black: 2v - blur exceeds 1 on the line and falls below 0
  // beside it, so the line ends at (3 + 0.8) / 4 and its neighbours at 0.
  struct Case {
    Sharpening level;
    float line;
  };
  const Case cases[] = {{Sharpening::Hi, 0.95f}, {Sharpening::Low, (0.95f + 0.8f) / 2}};
  const int w = 64, h = 40, column = 32;
  for (const auto& c : cases) {
    SCOPED_TRACE("sharpen " + std::to_string(int(c.level)));
    StageFixture f(w, h, GetParam());
    for (int y = 0; y < h; ++y) f.setColour(y, column, 0.8f, 0.8f, 0.8f);
    f.k.sharpen(c.level, f.colour);
    for (int y : {5, 20, 34}) {
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(f.colour.at(y, column)[ch], c.line, 1e-6) << "row " << y;
        EXPECT_EQ(f.colour.at(y, column - 1)[ch], 0.0f) << "row " << y;
        EXPECT_EQ(f.colour.at(y, column + 1)[ch], 0.0f) << "row " << y;
      }
    }
  }
}

// ---------------------------------------------------------------- Input colour range

// Puts `colours` into the fixture's colours in scan order.
void setTargets(StageFixture& f, const std::vector<std::array<float, 3>>& colours) {
  for (size_t i = 0; i < colours.size(); ++i) {
    const int x = int(i) % f.width(), y = int(i) / f.width();
    f.setColour(y, x, colours[i][0], colours[i][1], colours[i][2]);
  }
}

TEST_P(ColorRange, ExactPrimaryMakesEveryTargetItsCorner) {
  const std::vector<std::array<float, 3>> colours = {
      {1, 0, 0}, {0.5f, 0.5f, 0.5f}, {0.1f, 0.1f, 0.1f}, {0, 1, 1}, {0.3f, 0.6f, 0.2f}, {0.9f, 0.9f, 0.85f},
  };
  for (tavrix::ColorRange level : {tavrix::ColorRange::High, tavrix::ColorRange::Maximum}) {
    SCOPED_TRACE("colorRange " + std::to_string(int(level)));
    StageFixture f(3, 2, GetParam());
    setTargets(f, colours);
    const RangeTables t = f.k.stretchColorRange(level, f.colour);
    for (int k = 0; k < 8; ++k)
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(t.targets[k][ch], kCubeCorners[k][ch]) << "target " << k;
        EXPECT_EQ(t.targets[k + 8][ch], float(kCubeCorners[k][ch] * kHalfLevel)) << "target " << k + 8;
        EXPECT_EQ(t.sources[k][ch], kCubeCorners[k][ch]) << "source " << k;
        EXPECT_EQ(t.sources[k + 8][ch], float(kCubeCorners[k][ch] * kHalfLevel)) << "source " << k + 8;
      }

    struct Expect {
      int y, x;
      std::array<double, 3> colour;
      double tolerance;
    };
    const Expect expects[] = {
        {0, 0, {1, 0, 0}, 0},
        {0, 1, {0.49975, 0.49975, 0.49975}, 1e-5},
        {0, 2, {0.10065, 0.10065, 0.10065}, 1e-5},
        {1, 0, {0, 1, 1}, 0},
    };
    for (const auto& e : expects) {
      const Colour& p = f.colour.at(e.y, e.x);
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(p[ch], e.colour[ch], e.tolerance) << "row " << e.y << ", column " << e.x << " component " << ch;
    }
  }
}

// The eight corners squeezed into 0.1..0.8, then greys between.
std::vector<std::array<float, 3>> compressedCorners() {
  std::vector<std::array<float, 3>> colours;
  for (int k = 0; k < 8; ++k)
    colours.push_back({0.1f + 0.7f * kCubeCorners[k][0], 0.1f + 0.7f * kCubeCorners[k][1],
                       0.1f + 0.7f * kCubeCorners[k][2]});
  for (float g : {0.3f, 0.45f, 0.6f, 0.7f}) colours.push_back({g, g, g});
  return colours;
}

TEST_P(ColorRange, FoundColoursArePulledByTheChromaticRadius) {
  // Red, green and blue lie 0.06 from their corners: that is R. Black (0.03) is nearer
  // than R and stays; cyan, magenta, yellow (0.09) move a third of the way; white (0.12)
  // half of it.
  StageFixture f(4, 3, GetParam());
  setTargets(f, compressedCorners());
  const RangeTables t = f.k.stretchColorRange(tavrix::ColorRange::Maximum, f.colour);
  const double third = 0.8 * 2 / 3 + 1.0 / 3, low = 0.1 * 2 / 3;
  const std::array<double, 3> expected[8] = {
      {0.1, 0.1, 0.1},    {0.1, 0.1, 0.8},     {0.1, 0.8, 0.1},     {low, third, third},
      {0.8, 0.1, 0.1},    {third, low, third}, {third, third, low}, {0.9, 0.9, 0.9},
  };
  for (int k = 0; k < 8; ++k)
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(t.targets[k][ch], expected[k][ch], 1e-6) << "corner " << k;
  EXPECT_NEAR(expected[6][0], 0.8667, 1e-4);
  EXPECT_NEAR(expected[6][2], 0.0667, 1e-4);
}

TEST_P(ColorRange, CompressedPictureIsSpreadToTheCube) {
  struct Case {
    tavrix::ColorRange level;
    std::array<float, 3> in;
    std::array<double, 3> out;
    double tolerance;
  };
  const Case cases[] = {
      {tavrix::ColorRange::Maximum, {0.8f, 0.1f, 0.1f}, {1, 0, 0}, 0},
      {tavrix::ColorRange::Maximum, {0.1f, 0.1f, 0.1f}, {0, 0, 0}, 0},
      {tavrix::ColorRange::Maximum, {0.8f, 0.8f, 0.8f}, {0.886, 0.886, 0.886}, 5e-4},
      {tavrix::ColorRange::High, {0.8f, 0.1f, 0.1f}, {0.886, 0.058, 0.058}, 5e-4},
  };
  for (tavrix::ColorRange level : {tavrix::ColorRange::High, tavrix::ColorRange::Maximum}) {
    SCOPED_TRACE("colorRange " + std::to_string(int(level)));
    const auto colours = compressedCorners();
    StageFixture f(4, 3, GetParam());
    setTargets(f, colours);
    f.k.stretchColorRange(level, f.colour);
    for (const auto& c : cases) {
      if (c.level != level) continue;
      size_t i = 0;
      while (colours[i] != c.in) ++i;
      const Colour& p = f.colour.at(int(i) / f.width(), int(i) % f.width());
      for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(p[ch], c.out[ch], c.tolerance) << describe(c.in.data()) << " component " << ch;
    }
  }
}

TEST_P(ColorRange, FirstPixelInScanOrderWinsATie) {
  // Both colours lie exactly 0.140625 from red, nearer than any other chromatic corner is
  // to anything here, so red's found colour is not pulled. (row 0, column 1) comes before
  // (row 1, column 0) when rows are scanned first.
  const std::array<float, 3> a = {0.75f, 0.25f, 0.125f}, b = {0.75f, 0.125f, 0.25f}, grey = {0.5f, 0.5f, 0.5f};
  struct Case {
    std::array<float, 3> atRow0Column1, atRow1Column0;
  };
  const Case cases[] = {{a, b}, {b, a}};
  for (const auto& c : cases) {
    StageFixture f(2, 2, GetParam());
    setTargets(f, {grey, c.atRow0Column1, c.atRow1Column0, grey});
    const RangeTables t = f.k.stretchColorRange(tavrix::ColorRange::Maximum, f.colour);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(t.targets[4][ch], c.atRow0Column1[ch]) << "component " << ch;
  }
}

TEST_P(ColorRange, NegativeComponentsClippedButDistanceKept) {
  // (-0.125, 0, 0.75) is blue's found colour: stored as (0, 0, 0.75) with the distance of
  // the unclipped colour, 0.078125, which is R. Red's found colour (0.75, 0.25, 0),
  // 0.125 away, is pulled by o = 0.625; with the clipped distance (0.0625) it would be 0.5.
  StageFixture f(2, 1, GetParam());
  setTargets(f, {{-0.125f, 0, 0.75f}, {0.75f, 0.25f, 0}});
  const RangeTables t = f.k.stretchColorRange(tavrix::ColorRange::Maximum, f.colour);
  const float blue[3] = {0, 0, 0.75f}, red[3] = {0.84375f, 0.15625f, 0};
  for (int ch = 0; ch < 3; ++ch) {
    EXPECT_EQ(t.targets[1][ch], blue[ch]) << "blue, component " << ch;
    EXPECT_EQ(t.targets[4][ch], red[ch]) << "red, component " << ch;
  }
}

TAVRIX_EVERY_TIER(ExpandHdr);
TAVRIX_EVERY_TIER(Oversaturate);
TAVRIX_EVERY_TIER(Sharpen);
TAVRIX_EVERY_TIER(ColorRange);

}  // namespace
}  // namespace tavrix
