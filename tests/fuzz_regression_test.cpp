// Inputs with which the fuzzers (fuzz/) found faults, each fed the same way again (pictures:
// load from memory, frame, convert; disks: the writer, then the reader) and held to the
// outcome it must have; and the picture fuzzer's option bytes. The settings fuzzer's findings
// are the window's (tests/gui).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

#include "frame/frame.h"
#include "fuzz/fuzz_input.h"
#include "io/image_io.h"
#include "options/options.h"
#include "plus4/disk_image.h"
#include "plus4/disk_reader.h"
#include "tests/test_support.h"

namespace tavrix {
namespace {

constexpr uint32_t kDark = 0x3C3C3C, kLight = 0xC8C8C8;

// A file of w x h grey pixels, 60 in the first half of its long side and 200 in the rest, in
// `format` as Qt writes it (the PPM reader stops at 32767 pixels a side; TIFF and BMP do not).
std::string halvedGreyFile(int w, int h, const char* format) {
  QImage image(w, h, QImage::Format_Grayscale8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.scanLine(y)[x] = (w > h ? x < w / 2 : y < h / 2) ? 60 : 200;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (!writer.write(image)) ADD_FAILURE() << "Qt cannot write " << format << ": " << writer.errorString().toStdString();
  return bytes.toStdString();
}

Picture loadBytes(const std::string& file, const std::string& name) {
  return loadPictureFromMemory(reinterpret_cast<const uint8_t*>(file.data()), file.size(), name);
}

// Found as a TIFF of 1x2,000,000: a crop of a picture this thin draws it 2.6e9 canvas pixels
// high, which the drawing rectangle's ints could not hold, and framing refused the picture.
// A crop must show its middle, like any other picture's.
TEST(FuzzRegression, ExtremelyThinPicturesAreCroppedToTheirMiddle) {
  struct Case {
    const char* format;
    int w, h, crop;
    bool tall;
    int firstLight;  // the first output row (tall) or column (wide) of the light half
  };
  const Case kCases[] = {
      {"tiff", 1, 2000000, 0, true, 100},   // canvas rows 0-399 show source rows below 1,000,000
      {"bmp", 3000000, 1, 0, false, 160},   // canvas columns 0-639 show source columns below 1,500,000
      {"tiff", 1, 2000000, -1, true, 100},  // no item selected: "320x200 crop"
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " choice " + std::to_string(c.crop));
    const Picture loaded = loadBytes(halvedGreyFile(c.w, c.h, c.format), std::string("thin.") + c.format);
    ASSERT_EQ(loaded.width, c.w);
    ASSERT_EQ(loaded.height, c.h);
    ConversionSettings settings;
    if (c.crop < 0)
      option("crop").setNoItem(settings);
    else
      option("crop").set(settings, option("crop").choices[size_t(c.crop)]);
    Picture source;
    framePicture(loaded, framingOf(settings), source);
    ASSERT_EQ(source.width, 320);
    ASSERT_EQ(source.height, 200);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const uint32_t expected = (c.tall ? y : x) < c.firstLight ? kDark : kLight;
        ASSERT_EQ(source.at(y, x), expected) << "at " << x << "," << y;
      }

    const ConversionOutput out = testing::convertPicture(source, settings);
    ASSERT_TRUE(out.resultImage.has_value());
    EXPECT_EQ(out.resultImage->width, 320);
    EXPECT_EQ(out.resultImage->height, 200);
    EXPECT_EQ(out.prgImage.length, prgLengthFor(settings.mode));
  }
}

std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A PNG of nothing but its header (8-bit RGB) and IEND, with correct CRCs.
std::string pngHeaderOnly(uint32_t width, uint32_t height) {
  auto chunk = [](const std::string& typeAndData) {
    const auto crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typeAndData.data()), uInt(typeAndData.size())));
    return be32(uint32_t(typeAndData.size() - 4)) + typeAndData + be32(crc);
  };
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR" + be32(width) + be32(height) + std::string("\x08\x02\0\0\0", 5)) +
         chunk("IEND");
}

// Found by the picture fuzzer: a PNG header declaring 3416535504x3990789198 pixels made the size
// check multiply past the largest long long (undefined behaviour; in practice a negative number
// of pixels, which passed). Such a picture must be refused as too large before decoding.
TEST(FuzzRegression, DeclaredSizesWhoseProductOverflowsAreTooLarge) {
  struct Case {
    uint32_t w, h;
  };
  const Case kCases[] = {{3416535504u, 3990789198u}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
  for (const Case& c : kCases) {
    const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
    try {
      loadBytes(pngHeaderOnly(c.w, c.h), "huge.png");
      ADD_FAILURE() << size << " loaded";
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find("huge.png: too large: " + size), std::string::npos) << e.what();
    }
  }
}

// Found by the disk fuzzer: a disk name holding a shifted space ($A0), "\x7F\x15\xA0\xC8",
// was written as it was and read back cut short at the $A0, which pads names on a disk. The
// writer refuses such names; any other byte reads back as it was written.
TEST(FuzzRegression, DiskNamesWithAShiftedSpaceAreRefusedOthersReadBackWhole) {
  EXPECT_THROW(makeD64(std::string("\x7F\x15\xA0\xC8", 4), {}), std::invalid_argument);
  EXPECT_THROW(makeD64("TAVRIX", {{std::string("AB\xA0", 3), {1, 2}}}), std::invalid_argument);
  EXPECT_THROW(makeD64("TAVRIX", {{std::string("\xA0", 1), {1, 2}}}), std::invalid_argument);
  const std::string disk("\x7F\x15\xC8\x00\xFF", 5), file("\x01\x8D\xA1 x", 5);
  const DiskListing read = readD64(makeD64(disk, {{file, {1, 2, 3}}}));
  EXPECT_TRUE(read.problems.empty());
  EXPECT_EQ(read.name, disk);
  ASSERT_EQ(read.files.size(), 1u);
  EXPECT_EQ(read.files[0].name, file);
  EXPECT_EQ(read.files[0].bytes, (std::vector<uint8_t>{1, 2, 3}));
}

// The picture fuzzer's option bytes reach every option of the shared table with each of its
// choices and "no item", the seed corpus writes the bytes the fuzzer reads back, and every
// byte reads as a value the option has.
TEST(FuzzInput, OptionBytesReachEveryOptionAndChoice) {
  std::set<std::string> rows;
  for (const fuzz::OptionByte& row : fuzz::kOptionTable) rows.insert(row.name);
  for (const Option& o : options()) {
    EXPECT_TRUE(rows.count(o.name)) << o.name << " has no option byte";
    for (int k = -1; k < int(o.choices.size()); ++k) {
      fuzz::FuzzOptions wanted;
      if (k < 0)
        o.setNoItem(wanted.settings);
      else
        o.set(wanted.settings, o.choices[size_t(k)]);
      wanted.seed = 0xBEEF;
      const std::vector<uint8_t> bytes = fuzz::encodeOptions(wanted);
      ASSERT_EQ(bytes.size(), fuzz::kOptionBytes);
      const fuzz::FuzzOptions read = fuzz::decodeOptions(bytes.data());
      EXPECT_TRUE(read.settings == wanted.settings) << o.name << " choice " << k;
      EXPECT_EQ(read.seed, wanted.seed);
    }
  }
  for (int b = 0; b < 256; ++b) {
    const std::vector<uint8_t> bytes(fuzz::kOptionBytes, uint8_t(b));
    const fuzz::FuzzOptions read = fuzz::decodeOptions(bytes.data());
    // A value no choice and no "no item" stands for would not survive the way back.
    const fuzz::FuzzOptions again = fuzz::decodeOptions(fuzz::encodeOptions(read).data());
    EXPECT_TRUE(again.settings == read.settings) << "from " << b;
  }
}

}  // namespace
}  // namespace tavrix
