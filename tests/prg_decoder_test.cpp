// Decoding a .prg back into the picture the Plus/4 shows: the round trip against the preview
// in every mode, the TED's reading of bits and nibbles at literal addresses, and the files
// that must be refused.
#include "plus4/prg_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "io/image_io.h"
#include "convert/palette.h"
#include "plus4/raster_routine.h"
#include "tests/test_support.h"

namespace tavrix {
namespace {

std::vector<uint8_t> fileOf(const PrgImage& prg) { return {prg.bytes.begin(), prg.bytes.begin() + prg.length}; }

int byteAt(const std::vector<uint8_t>& file, int address) { return file[size_t(address - 0x1000 + 2)]; }

std::vector<uint8_t> withByte(std::vector<uint8_t> file, int address, uint8_t value) {
  file[size_t(address - 0x1000 + 2)] = value;
  return file;
}

std::string hex(int value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "$%0*X", digits, unsigned(value));
  return text;
}

std::vector<uint8_t> cut(const std::vector<uint8_t>& file, size_t size) { return {file.begin(), file.begin() + size}; }

std::vector<uint8_t> randomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = uint8_t(random());
  return bytes;
}

uint32_t white() { return displayColor(1 * 8 + 7); }

// A finished program of `mode` whose picture bytes are all zero: a fixture to poke bytes into.
PrgImage blankProgram(OutputMode mode) {
  PrgImage prg;
  assemblePrgImage(prg, mode);
  if (mode == OutputMode::XsDfli) {
    const std::vector<int32_t> noShift(200, 0);
    writeRasterRoutine(prg, noShift);
  }
  finishPrgImage(prg, mode);
  return prg;
}

// One converted picture per mode, made once: the fixture of the refusal cases.
const std::vector<uint8_t>& converted(OutputMode mode) {
  static std::vector<uint8_t> files[4];
  std::vector<uint8_t>& file = files[int(mode)];
  if (file.empty()) {
    ConversionSettings settings;
    settings.mode = mode;
    file = fileOf(testing::convertPicture(testing::syntheticPicture(320, 200), settings).prgImage);
  }
  return file;
}

struct RoundTripCase {
  OutputMode mode;
  const char* picture;  // "synthetic" or a file in tests/data
  Dither dither;
};

// Decoding gives the preview itself, but for what XS-DFLI's shifts move in from the left:
// the Plus/4 shows the background colour there, the preview the pixels pushed past the
// right edge, which the wrapped decoding gives back too.
TEST(PrgDecoder, RoundTripGivesThePreviewInEveryMode) {
  const Picture photo = loadPicture(TAVRIX_TEST_DATA "/chelsea.png");  // framed by the conversion
  const Picture synthetic = testing::syntheticPicture(320, 200, 3);
  const RoundTripCase kCases[] = {
      {OutputMode::Normal, "synthetic", Dither::None},     {OutputMode::Normal, "chelsea", Dither::FloydSteinberg},
      {OutputMode::Qfli, "synthetic", Dither::Pattern},    {OutputMode::Qfli, "chelsea", Dither::None},
      {OutputMode::Dfli, "synthetic", Dither::Random},     {OutputMode::Dfli, "chelsea", Dither::FloydSteinberg},
      {OutputMode::XsDfli, "synthetic", Dither::None},     {OutputMode::XsDfli, "chelsea", Dither::FloydSteinberg},
  };
  for (const RoundTripCase& c : kCases) {
    SCOPED_TRACE(std::string(modeName(c.mode)) + " " + c.picture);
    ConversionSettings settings;
    settings.mode = c.mode;
    settings.dither = c.dither;
    const ConversionOutput out = testing::convertPicture(c.picture[0] == 's' ? synthetic : photo, settings);
    const std::vector<uint8_t> file = fileOf(out.prgImage);
    const Picture& preview = *out.resultImage;

    const DecodedPrg wrapped = decodePrg(file, ShiftedInColumns::Wrapped);
    EXPECT_EQ(wrapped.mode, c.mode);
    ASSERT_EQ(wrapped.picture.width, 320);
    ASSERT_EQ(wrapped.picture.height, 200);
    EXPECT_TRUE(wrapped.picture.pixels == preview.pixels);

    const DecodedPrg shown = decodePrg(file);
    EXPECT_EQ(shown.mode, c.mode);
    // What it read makes the same program again, by the encoder's functions.
    EXPECT_TRUE(fileOf(rebuildPrg(shown.contents)) == file);
    int backgroundPixels = 0, shiftedRows = 0;
    for (int y = 0; y < 200; ++y) {
      const int shift = c.mode == OutputMode::XsDfli ? byteAt(file, lineShiftAddress(y)) - 8 : 0;
      ASSERT_GE(shift, 0);
      ASSERT_LE(shift, 7);
      shiftedRows += shift > 0;
      for (int x = 0; x < 320; ++x) {
        if (x < shift) {
          ASSERT_EQ(shown.picture.at(y, x), white()) << x << "," << y;
          backgroundPixels += preview.at(y, x) != white();
        } else {
          ASSERT_EQ(shown.picture.at(y, x), preview.at(y, x)) << x << "," << y;
        }
      }
    }
    // A photo's lines are shifted, and what shows there is not the preview's colour.
    if (c.mode == OutputMode::XsDfli) {
      EXPECT_GT(shiftedRows, 50);
      EXPECT_GT(backgroundPixels, 100);
    }
  }
}

struct PixelCase {
  OutputMode mode;
  int x, y;
  int luminance, colour, bitmap;  // the addresses the TED reads for that pixel
  int shift;                      // XS-DFLI: the line's scroll
};

// A cell's two colours at the addresses the Plus/4 reads them from, written by hand: bit 1
// shows the colour byte's high nibble with the luminance byte's low one, bit 0 the others;
// the luminance has three bits.
TEST(PrgDecoder, ReadsBitsAndNibblesWhereTheTedDoes) {
  const PixelCase kCases[] = {
      {OutputMode::Normal, 0, 0, 0x1800, 0x1C00, 0x2000, 0},
      {OutputMode::Normal, 318, 199, 0x1BE7, 0x1FE7, 0x3F3F, 0},  // last cell, last row
      {OutputMode::Qfli, 8, 5, 0x6801, 0x6C01, 0x400D, 0},       // rows 4-7: the second set
      {OutputMode::Qfli, 16, 9, 0x602A, 0x642A, 0x4151, 0},       // rows 8-11: the first set, row 1
      {OutputMode::Dfli, 16, 13, 0x702A, 0x742A, 0x4155, 0},      // rows 12-13: the third set
      {OutputMode::Dfli, 80, 198, 0x7BCA, 0x7FCA, 0x5E56, 0},     // rows 198-199: the fourth
      {OutputMode::XsDfli, 19, 13, 0x702A, 0x742A, 0x4155, 3},    // stored at x 16, shown at 19
  };
  for (const PixelCase& c : kCases) {
    SCOPED_TRACE(std::string(modeName(c.mode)) + " " + std::to_string(c.x) + "," + std::to_string(c.y));
    PrgImage prg = blankProgram(c.mode);
    if (c.shift > 0) prg.at(lineShiftAddress(c.y)) = uint8_t(8 + c.shift);
    prg.at(c.colour) = 0x3C;
    prg.at(c.luminance) = 0xDA;  // bits 3 and 7 are not luminance
    const int stored = c.x - c.shift;
    prg.at(c.bitmap) = uint8_t(0x80 >> (stored & 7));  // this pixel bit 1, its right neighbour bit 0
    const DecodedPrg d = decodePrg(fileOf(prg));
    EXPECT_EQ(d.mode, c.mode);
    // The bytes read, in the contents' own order (cell by cell, row or row group by row),
    // are those written by hand, and write the same program again.
    const size_t cell = size_t(stored / 8), group = size_t(c.y >> rowGroupShift(c.mode));
    EXPECT_EQ(d.contents.bitmap.size(), 8000u);
    EXPECT_EQ(d.contents.luminance.size(), size_t(40 * (200 >> rowGroupShift(c.mode))));
    EXPECT_EQ(d.contents.bitmap[size_t(c.y) * 40 + cell], 0x80 >> (stored & 7));
    EXPECT_EQ(d.contents.colour[group * 40 + cell], 0x3C);
    EXPECT_EQ(d.contents.luminance[group * 40 + cell], 0xDA);
    EXPECT_EQ(d.contents.lineShift[size_t(c.y)], c.shift);
    EXPECT_TRUE(fileOf(rebuildPrg(d.contents)) == fileOf(prg));
    EXPECT_EQ(d.picture.at(c.y, c.x), displayColor(3 * 8 + 2));
    EXPECT_EQ(d.picture.at(c.y, c.x + 1), displayColor(12 * 8 + 5));
    if (c.shift > 0) {
      for (int x = 0; x < c.shift; ++x) EXPECT_EQ(d.picture.at(c.y, x), white()) << x;
      EXPECT_EQ(d.picture.at(c.y - 1, 0), displayColor(0));  // the row above is not shifted
    }
  }
}

struct Refusal {
  const char* what;
  std::vector<uint8_t> file;
  std::string message;
};

// Every file tavrix did not write as it stands is refused with one line telling what it is.
TEST(PrgDecoder, RefusesEveryOtherFile) {
  const std::vector<uint8_t>& normal = converted(OutputMode::Normal);
  const std::vector<uint8_t>& qfli = converted(OutputMode::Qfli);
  const std::vector<uint8_t>& dfli = converted(OutputMode::Dfli);
  const std::vector<uint8_t>& xs = converted(OutputMode::XsDfli);
  const int shift7 = byteAt(xs, lineShiftAddress(7)), shift0 = byteAt(xs, lineShiftAddress(0));

  // 10 PRINT"HELLO", as BASIC 3.5 saves it.
  const std::vector<uint8_t> basic = {0x01, 0x10, 0x0F, 0x10, 0x0A, 0x00, 0x99, 0x22, 0x48,
                                      0x45, 0x4C, 0x4C, 0x4F, 0x22, 0x00, 0x00, 0x00};
  // Machine code at $C000: LDA #$00, STA $FF19, RTS.
  const std::vector<uint8_t> machineCode = {0x00, 0xC0, 0xA9, 0x00, 0x8D, 0x19, 0xFF, 0x60};
  std::vector<uint8_t> sysProgram = dfli;  // tavrix's BASIC line, other code at $2000
  for (int a = 0x2000; a < 0x2070; ++a) sysProgram[size_t(a - 0x1000 + 2)] = uint8_t(0xEA);
  std::vector<uint8_t> randomAt1000 = randomBytes(28650, 2);
  randomAt1000[0] = 0x00, randomAt1000[1] = 0x10;
  std::vector<uint8_t> graphic2 = withByte(normal, 0x1007, 0x32);  // 10 GRAPHIC 2
  std::vector<uint8_t> longer = qfli;
  longer.insert(longer.end(), 300, 0);
  PrgImage unviewable;  // a conversion with no mode: the whole image, no viewer
  assemblePrgImage(unviewable, OutputMode::NormalWithoutViewer);
  finishPrgImage(unviewable, OutputMode::NormalWithoutViewer);

  const Refusal kCases[] = {
      {"empty", {}, "empty file"},
      {"one byte", {0x00}, "1 byte, too short for a Plus/4 program"},
      {"random bytes", randomBytes(5000, 1), "a program that loads at $EB25, not a picture made by tavrix"},
      {"random bytes at $1000", randomAt1000, "a program that loads at $1000 but does not begin as tavrix's pictures do"},
      {"more than 64 KB", std::vector<uint8_t>(70000, 0x10), "more than 65,538 bytes, longer than any Plus/4 program"},
      {"BASIC program", basic, "a BASIC program (it loads at $1001), not a picture made by tavrix"},
      {"machine code", machineCode, "a program that loads at $C000, not a picture made by tavrix"},
      {"other code after tavrix's line", sysProgram,
       "begins as tavrix's pictures do, but its code at $2000 is none of tavrix's viewers"},
      {"no mode", fileOf(unviewable), "begins as tavrix's pictures do, but its code at $2000 is none of tavrix's viewers"},
      {"GRAPHIC 2", graphic2, "a program that loads at $1000 but does not begin as tavrix's pictures do"},
      {"cut DFLI", cut(dfli, 20000), "a tavrix DFLI picture cut short: 20,000 of its 28,650 bytes"},
      {"cut XS-DFLI", cut(xs, 28649), "a tavrix XS-DFLI picture cut short: 28,649 of its 28,650 bytes"},
      {"cut Normal", cut(normal, 4096), "a tavrix Normal picture cut short: 4,096 of its 12,098 bytes"},
      {"cut before the viewer", cut(qfli, 100), "cut short: 100 bytes, too few to tell which tavrix picture it was"},
      {"bytes appended", longer, "a tavrix QFLI picture with 300 bytes too many (24,854 where it has 24,554)"},
      {"QFLI viewer altered", withByte(qfli, 0x2030, 0x12),
       "begins as tavrix's pictures do, but its code at $2000 is none of tavrix's viewers"},
      {"DFLI gap between attribute rows", withByte(dfli, 0x63E8, 0x01),
       "an altered tavrix DFLI picture: $63E8 holds $01 where tavrix writes $00"},
      {"Normal after its BASIC line", withByte(normal, 0x1400, 0xFF),
       "an altered tavrix Normal picture: $1400 holds $FF where tavrix writes $00"},
      {"QFLI after its viewer", withByte(qfli, 0x3000, 0x4C),
       "an altered tavrix QFLI picture: $3000 holds $4C where tavrix writes $00"},
      {"XS-DFLI scroll out of 8-15", withByte(xs, lineShiftAddress(7), uint8_t(shift7 + 0x10)),
       "an altered tavrix XS-DFLI picture: " + hex(lineShiftAddress(7), 4) + " holds " + hex(shift7 + 0x10, 2) +
           " where tavrix writes " + hex(shift7, 2)},
      // Row 0's value is also held where piece 0 stands for no row; the two must agree.
      {"XS-DFLI first row's copies differ", withByte(xs, 0x2026, uint8_t(shift0 ^ 1)),
       "an altered tavrix XS-DFLI picture: $2026 holds " + hex(shift0 ^ 1, 2) + " where tavrix writes " + hex(shift0, 2)},
      {"XS-DFLI attribute base", withByte(xs, 0x20B6, 0x60),  // piece 5's $FF14
       "an altered tavrix XS-DFLI picture: $20B6 holds $60 where tavrix writes $70"},
  };
  for (const Refusal& c : kCases) {
    SCOPED_TRACE(c.what);
    try {
      decodePrg(c.file);
      ADD_FAILURE() << "decoded";
    } catch (const NotTavrixPicture& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // Each case differs from a file that decodes in the one way it names.
  for (OutputMode mode : {OutputMode::Normal, OutputMode::Qfli, OutputMode::Dfli, OutputMode::XsDfli})
    EXPECT_EQ(decodePrg(converted(mode)).mode, mode);
}

}  // namespace
}  // namespace tavrix
