// Loading real-world pictures: EXIF orientation, colour profiles, transparency, frames and
// huge JPEGs. Every file is made here, from pictures computed by the tests.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "convert/palette.h"
#include "convert/stop.h"
#include "io/image_io.h"
#include "io/picture_checks.h"
#include "tests/bad_inputs.h"
#include "tests/test_support.h"

extern char** environ;

namespace tavrix {
namespace {

namespace fs = std::filesystem;
namespace d = testing::bad_inputs_detail;

using testing::readAll;
using testing::writeAll;

const char* const kProfiles = "/usr/share/color/icc/colord";

class LoadFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::makeTempFolder("tavrix-load");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string file(const std::string& name, const std::string& bytes) {
    writeAll(dir_ / name, bytes);
    return (dir_ / name).string();
  }
  fs::path dir_;
};

// A photo-like picture: a sky, hue ramps, skin, sharp stripes; integer arithmetic only.
QImage photo(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int r, g, b;
      if (y < h / 3) {
        r = 20 + y / 2, g = 40 + y, b = 120 + y / 2;
      } else if (x < w / 2) {
        const int t = x * 6 * 256 / (w / 2), f = t % 256, v = 250 - (y - h / 3) / 2;
        const int ramp[6][3] = {{v, f, 0}, {255 - f, v, 0}, {0, v, f}, {0, 255 - f, v}, {f, 0, v}, {v, 0, 255 - f}};
        r = ramp[t / 256 % 6][0], g = ramp[t / 256 % 6][1], b = ramp[t / 256 % 6][2];
      } else if ((x - 3 * w / 4) * (x - 3 * w / 4) + (y - 2 * h / 3) * (y - 2 * h / 3) < (h / 5) * (h / 5)) {
        r = 210, g = 160 - (y - 2 * h / 3) / 4, b = 130;
      } else {
        const bool stripe = (x / 6 + y / 9) % 2 == 0;
        r = stripe ? 235 : 40, g = stripe ? 230 : 30 + x % 50, b = stripe ? 220 : 25;
      }
      image.setPixel(x, y, qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)));
    }
  return image;
}

std::string encoded(const QImage& image, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);
  if (!writer.write(image)) throw std::runtime_error(std::string("Qt cannot write ") + format);
  return bytes.toStdString();
}

Picture pictureOf(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  Picture p(rgb.width(), rgb.height());
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) p.at(y, x) = rgb.pixel(x, y) & 0xFFFFFFu;
  return p;
}

// The picture a conversion shows, from a loaded picture, as tavrix-cli converts by default.
Picture converted(const Picture& loaded) {
  return *testing::convertPicture(loaded, ConversionSettings{}).resultImage;
}

double sameFraction(const Picture& a, const Picture& b) {
  if (a.pixels.size() != b.pixels.size()) return 0;
  size_t same = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) same += a.pixels[i] == b.pixels[i];
  return double(same) / double(a.pixels.size());
}

// Mean absolute difference of red, green and blue, in levels of 255.
double meanDifference(const Picture& a, const Picture& b) {
  EXPECT_EQ(a.pixels.size(), b.pixels.size());
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
    for (int shift : {16, 8, 0}) sum += std::abs(int(a.pixels[i] >> shift & 255) - int(b.pixels[i] >> shift & 255));
  return sum / (3.0 * double(a.pixels.size()));
}

// EXIF data with only an Orientation tag, as TIFF structure, big-endian like many cameras.
std::string exif(int orientation) {
  std::string t("MM\0*\0\0\0\x08\0\x01", 10);
  t += std::string("\x01\x12\0\x03\0\0\0\x01", 8) + char(0) + char(orientation) + std::string(2, '\0');
  return t + std::string(4, '\0');  // no next IFD
}

std::string jpegWithExif(const std::string& jpeg, int orientation) {
  const std::string body = "Exif" + std::string(2, '\0') + exif(orientation);
  std::string segment = "\xFF\xE1";
  segment += char((body.size() + 2) >> 8);
  segment += char((body.size() + 2) & 255);
  return jpeg.substr(0, 2) + segment + body + jpeg.substr(2);
}

// A chunk placed right after IHDR.
std::string pngWith(const std::string& png, const std::string& type, const std::string& data) {
  return png.substr(0, 33) + d::pngChunk(type, data) + png.substr(33);
}

// A lossless WebP with a VP8X header, so that it may carry an EXIF chunk.
std::string webpWithExif(const QImage& image, int orientation) {
  const std::string simple = encoded(image, "webp", 100);
  std::string chunks = "VP8X";
  d::put32le(chunks, 10);
  chunks += char(0x08);  // EXIF present
  chunks += std::string(3, '\0');
  for (int side : {image.width() - 1, image.height() - 1})
    chunks += {char(side & 255), char(side >> 8 & 255), char(side >> 16 & 255)};
  chunks += simple.substr(12);  // the VP8L chunk
  const std::string data = exif(orientation);
  chunks += "EXIF";
  d::put32le(chunks, uint32_t(data.size()));
  chunks += data;
  std::string riff = "RIFF";
  d::put32le(riff, uint32_t(4 + chunks.size()));
  return riff + "WEBP" + chunks;
}

// An uncompressed RGB TIFF with an Orientation tag (274).
std::string tiffWithOrientation(const QImage& image, int orientation) {
  const uint32_t entries = 10, ifd = 8, bits = ifd + 2 + 12 * entries + 4, pixels = bits + 6;
  const uint32_t bytes = uint32_t(image.width() * image.height() * 3);
  std::string t("II*\0", 4);
  d::put32le(t, ifd);
  d::put16le(t, uint16_t(entries));
  auto tag = [&](uint16_t id, uint16_t type, uint32_t count, uint32_t value) {
    d::put16le(t, id), d::put16le(t, type), d::put32le(t, count), d::put32le(t, value);
  };
  tag(256, 3, 1, uint32_t(image.width()));
  tag(257, 3, 1, uint32_t(image.height()));
  tag(258, 3, 3, bits);  // 8, 8, 8 bits
  tag(259, 3, 1, 1);     // uncompressed
  tag(262, 3, 1, 2);     // RGB
  tag(273, 4, 1, pixels);
  tag(274, 3, 1, uint32_t(orientation));
  tag(277, 3, 1, 3);
  tag(278, 3, 1, uint32_t(image.height()));
  tag(279, 4, 1, bytes);
  d::put32le(t, 0);
  t += std::string("\x08\0\x08\0\x08\0", 6);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      t += {char(qRed(p)), char(qGreen(p)), char(qBlue(p))};
    }
  return t;
}

// How a camera stores an upright picture U (w x h) under each EXIF orientation: the
// definitions of the standard, written as where each stored pixel comes from.
QImage storedFor(const QImage& u, int orientation) {
  const int w = u.width(), h = u.height();
  const bool turned = orientation >= 5;
  QImage s(turned ? h : w, turned ? w : h, QImage::Format_RGB32);
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      const int from[9][2] = {{x, y},         {x, y},         {w - 1 - x, y}, {w - 1 - x, h - 1 - y}, {x, h - 1 - y},
                              {y, x},         {w - 1 - y, x}, {w - 1 - y, h - 1 - x}, {y, h - 1 - x}};
      s.setPixel(x, y, u.pixel(from[orientation][0], from[orientation][1]));
    }
  return s;
}

// ---- Orientation ----

using Orientation = LoadFolder;

// A phone's photo: the JPEG turned losslessly by jpegtran and tagged, as a camera stores it,
// must convert as its upright twin does.
TEST_F(Orientation, TurnedJpegConvertsLikeItsUprightTwin) {
  const std::string upright = file("upright.jpg", encoded(photo(640, 480), "jpeg", 92));
  const Picture reference = converted(loadPicture(upright));
  struct Case { int orientation; const char* turn; };
  const Case kCases[] = {{1, "-copy none"},           {2, "-flip horizontal"}, {3, "-rotate 180"},
                         {4, "-flip vertical"},       {5, "-transpose"},       {6, "-rotate 270"},
                         {7, "-transverse"},          {8, "-rotate 90"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.orientation);
    const fs::path turned = dir_ / ("turned" + std::to_string(c.orientation) + ".jpg");
    const std::string command = std::string("jpegtran -perfect -copy none ") + c.turn + " -outfile '" + turned.string() +
                                "' '" + upright + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command << " (jpegtran comes with libjpeg-turbo-progs)";
    const std::string tagged = file("tagged.jpg", jpegWithExif(readAll(turned), c.orientation));
    const Picture loaded = loadPicture(tagged);
    EXPECT_EQ(loaded.width, 640);
    EXPECT_EQ(loaded.height, 480);
    const double same = sameFraction(converted(loaded), reference);
    std::printf("EXIF orientation %d: %.2f %% of the result's pixels as upright\n", c.orientation, 100 * same);
    RecordProperty("same_pixels_orientation_" + std::to_string(c.orientation), std::to_string(100 * same));
    EXPECT_GE(same, 0.90);
  }
}

// PNG (eXIf) and WebP (EXIF chunk) readers leave the orientation to the loader, TIFF's
// reader applies it; lossless files must come out exactly upright.
TEST_F(Orientation, LosslessFilesTurnExactlyUpright) {
  const QImage upright = photo(48, 30);
  const Picture expected = pictureOf(upright);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const QImage stored = storedFor(upright, orientation);
    struct Container { const char* name; std::string bytes; };
    const Container kContainers[] = {
        {"png", pngWith(encoded(stored, "png"), "eXIf", exif(orientation))},
        {"webp", webpWithExif(stored, orientation)},
        {"tif", tiffWithOrientation(stored, orientation)},
    };
    for (const Container& c : kContainers) {
      SCOPED_TRACE(std::string(c.name) + ", orientation " + std::to_string(orientation));
      const Picture loaded = loadPicture(file(std::string("tagged.") + c.name, c.bytes));
      EXPECT_EQ(loaded.width, 48);
      EXPECT_EQ(loaded.pixels, expected.pixels);
    }
  }
  // A tag that names no orientation leaves the picture as stored.
  EXPECT_EQ(loadPicture(file("odd.png", pngWith(encoded(upright, "png"), "eXIf", exif(9)))).pixels, expected.pixels);
}

// ---- Colour profiles ----

using ColourProfiles = LoadFolder;

QColorSpace profile(const std::string& name) {
  QFile f(QString::fromStdString(std::string(kProfiles) + "/" + name));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QColorSpace::fromIccProfile(f.readAll());
}

// A copy converted into a wide-gamut space and tagged with its profile must convert nearly
// as the sRGB original does, at most 3.5 levels apart on average; the same values read as
// sRGB (the profile ignored) must not. A JPEG's own loss (3.7 levels at quality 100 for this
// picture) comes on top, so there the tagged copy must stay within what JPEG alone costs.
TEST_F(ColourProfiles, TaggedCopiesConvertLikeTheSrgbOriginal) {
  QImage original = photo(640, 400);
  original.setColorSpace(QColorSpace::SRgb);
  QImage plain = original;
  plain.setColorSpace(QColorSpace());
  const Picture exact = converted(pictureOf(plain));
  struct Case { const char* profile; const char* format; int quality; };
  const Case kCases[] = {
      {"AdobeRGB1998.icc", "png", -1},
      {"AdobeRGB1998.icc", "jpeg", 100},
      {"ProPhotoRGB.icc", "png", -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.profile) + " in " + c.format);
    const QColorSpace space = profile(c.profile);
    ASSERT_TRUE(space.isValid()) << kProfiles << "/" << c.profile << " (colord-data)";
    QImage tagged = original.convertedToColorSpace(space);
    QImage untagged = tagged;
    untagged.setColorSpace(QColorSpace());
    const Picture reference = converted(loadPicture(file("original", encoded(plain, c.format, c.quality))));
    const Picture honoured = converted(loadPicture(file("tagged", encoded(tagged, c.format, c.quality))));
    const Picture ignored = converted(loadPicture(file("untagged", encoded(untagged, c.format, c.quality))));
    const double honouredDiff = meanDifference(honoured, reference), ignoredDiff = meanDifference(ignored, reference);
    const double ownLoss = meanDifference(reference, exact);
    std::printf("%s in %s: %.2f levels from the sRGB original's result; %.2f with the profile ignored "
                "(the format alone: %.2f)\n", c.profile, c.format, honouredDiff, ignoredDiff, ownLoss);
    RecordProperty(std::string(c.profile) + "_" + c.format + "_honoured", std::to_string(honouredDiff));
    RecordProperty(std::string(c.profile) + "_" + c.format + "_ignored", std::to_string(ignoredDiff));
    EXPECT_LE(honouredDiff, ownLoss > 0 ? ownLoss : 3.5);
    EXPECT_GT(ignoredDiff, 2 * std::max(honouredDiff, ownLoss));
  }
}

// PNG's own colour chunks: sRGB keeps the bytes, gAMA and cHRM are honoured, an untagged
// picture is sRGB as it stands.
TEST_F(ColourProfiles, PngColourChunks) {
  QImage grey(8, 4, QImage::Format_RGB32);
  grey.fill(qRgb(128, 128, 128));
  const std::string png = encoded(grey, "png");
  const auto be32 = [](uint32_t v) {
    std::string s;
    d::put32be(s, v);
    return s;
  };
  std::string adobeChrm;
  for (uint32_t v : {31270u, 32900u, 64000u, 33000u, 21000u, 71000u, 15000u, 6000u}) adobeChrm += be32(v);
  struct Case { const char* name; std::string bytes; uint32_t pixel; };
  const Case kCases[] = {
      {"untagged", png, 0x808080},
      {"sRGB", pngWith(png, "sRGB", std::string(1, '\0')), 0x808080},
      {"gAMA 1.0 (linear light)", pngWith(png, "gAMA", be32(100000)), 0xBCBCBC},
      // Grey stays grey under other primaries; a 2.2 curve is a little darker than sRGB's.
      {"gAMA 1/2.2, cHRM of Adobe RGB", pngWith(pngWith(png, "cHRM", adobeChrm), "gAMA", be32(45455)), 0x818181},
  };
  for (const Case& c : kCases) {
    const Picture loaded = loadPicture(file("chunks.png", c.bytes));
    EXPECT_EQ(loaded.at(1, 1), c.pixel) << c.name << ": " << std::hex << loaded.at(1, 1);
  }
  // Colour, not grey, is where Adobe RGB's primaries move values.
  QImage green(8, 4, QImage::Format_RGB32);
  green.fill(qRgb(40, 200, 60));
  const std::string greenPng = encoded(green, "png");
  const Picture asSrgb = loadPicture(file("green.png", greenPng));
  const Picture asAdobe =
      loadPicture(file("green-adobe.png", pngWith(pngWith(greenPng, "cHRM", adobeChrm), "gAMA", be32(45455))));
  EXPECT_EQ(asSrgb.at(0, 0), 0x28C83Cu);
  EXPECT_NE(asAdobe.at(0, 0), asSrgb.at(0, 0));
  EXPECT_GT(greenOf(asAdobe.at(0, 0)), 200);  // a wider gamut's green is greener still
}

// The structure check decodes a PNG that Qt's reader would give unchanged straight into the
// picture; that must be exactly Qt's picture, and every PNG Qt's colour handling would change
// must be left to Qt.
// A stop requested of the caller's StopScope ends a load: between its steps, and in a plain
// PNG's own decoding between its rows. Outside the scope the same bytes load.
TEST(Stopping, EndsALoad) {
  const QImage image = photo(640, 400);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {{"plain.png", encoded(image, "png")}, {"photo.jpg", encoded(image, "jpeg", 90)},
                        {"picture.bmp", encoded(image, "bmp")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
    StopRequest stop;
    stop.request();
    {
      const StopScope scope(stop);
      EXPECT_THROW(loadPictureFromMemory(data, c.bytes.size(), c.name), Stopped);
    }
    EXPECT_EQ(loadPictureFromMemory(data, c.bytes.size(), c.name).width, 640);
  }
}

TEST(PlainPng, DecodedOnceExactlyAsQtReadsIt) {
  QImage rgb = photo(37, 23);
  QImage argb = rgb.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y)
    for (int x = 0; x < argb.width(); ++x) {
      const QRgb p = argb.pixel(x, y);
      argb.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), (x * 37 + y * 11) % 256));
    }
  const std::string rgbPng = encoded(rgb, "png");
  const std::string gamma = std::string("\0\0\xB1\x8F", 4);  // 1/2.2
  struct Case { const char* name; std::string bytes; bool plain; };
  const Case kCases[] = {
      {"RGB", rgbPng, true},
      {"RGBA, every alpha", encoded(argb, "png"), true},
      {"RGB with an sRGB chunk", pngWith(rgbPng, "sRGB", std::string(1, '\0')), true},
      {"RGB with eXIf", pngWith(rgbPng, "eXIf", exif(1)), true},
      {"RGB with gAMA", pngWith(rgbPng, "gAMA", gamma), false},
      {"RGB with a colour key", pngWith(rgbPng, "tRNS", std::string(6, '\0')), false},
      {"RGB with sBIT", pngWith(rgbPng, "sBIT", "\x05\x06\x05"), false},
      {"grey", encoded(rgb.convertToFormat(QImage::Format_Grayscale8), "png"), false},
      {"palette", encoded(rgb.convertToFormat(QImage::Format_Indexed8), "png"), false},
      {"16 bits a channel", encoded(rgb.convertToFormat(QImage::Format_RGBA64), "png"), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    QByteArray bytes = QByteArray::fromStdString(c.bytes);
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    const FileFacts facts = checkStructure(buffer, "test.png");
    EXPECT_EQ(buffer.pos(), 0);
    const QImage byQt = QImage::fromData(bytes, "png");
    ASSERT_FALSE(byQt.isNull());
    ASSERT_EQ(!facts.decoded.empty(), c.plain);
    if (!c.plain) continue;
    ASSERT_EQ(facts.alpha, byQt.hasAlphaChannel());
    const QImage expected = facts.alpha ? argb : rgb;
    ASSERT_EQ(facts.decoded.width, expected.width());
    ASSERT_EQ(facts.decoded.height, expected.height());
    int wrong = 0;
    for (int y = 0; y < expected.height(); ++y)
      for (int x = 0; x < expected.width(); ++x) {
        const uint32_t qt = byQt.pixel(x, y), made = expected.pixel(x, y);
        ASSERT_EQ(qt, made) << "Qt's own decode at " << x << "," << y;
        wrong += facts.decoded.at(y, x) != (facts.alpha ? qt : qt & 0xFFFFFFu);
      }
    EXPECT_EQ(wrong, 0);
  }
}

// ---- Transparency ----

using Transparency = LoadFolder;

// Each pixel's straight (not premultiplied) colour and alpha, over each background.
TEST_F(Transparency, LaidOverTheBackground) {
  QImage image(4, 1, QImage::Format_ARGB32);
  image.setPixel(0, 0, qRgba(10, 200, 30, 255));  // opaque: kept as it is
  image.setPixel(1, 0, qRgba(255, 0, 0, 0));      // fully transparent red
  image.setPixel(2, 0, qRgba(255, 255, 255, 128));
  image.setPixel(3, 0, qRgba(0, 0, 0, 0));
  struct Case { uint32_t background; uint32_t pixels[4]; };
  const Case kCases[] = {
      {0x000000, {0x0AC81E, 0x000000, 0x808080, 0x000000}},
      {0xFFFFFF, {0x0AC81E, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
      {0x204080, {0x0AC81E, 0x204080, 0x90A0C0, 0x204080}},
  };
  struct Container { const char* name; std::string bytes; };
  QImage palette(4, 1, QImage::Format_Indexed8);
  palette.setColorTable({image.pixel(0, 0), image.pixel(1, 0), image.pixel(2, 0), image.pixel(3, 0)});
  for (int x = 0; x < 4; ++x) palette.setPixel(x, 0, uint(x));
  const Container kContainers[] = {
      {"rgba.png", encoded(image, "png")},
      {"palette.png", encoded(palette, "png")},  // tRNS chunk
      {"rgba16.png", encoded(image.convertToFormat(QImage::Format_RGBA64), "png")},
      {"rgba.webp", encoded(image, "webp", 100)},
      {"rgba.tif", encoded(image, "tiff")},
  };
  for (const Container& container : kContainers) {
    const std::string path = file(container.name, container.bytes);
    for (const Case& c : kCases) {
      const Picture loaded = loadPicture(path, {c.background, std::nullopt}).picture;
      ASSERT_EQ(loaded.width, 4) << container.name;
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(loaded.at(0, x), c.pixels[x])
            << container.name << " over " << std::hex << c.background << ", pixel " << x << ": " << loaded.at(0, x);
    }
  }
  // The default is black, the colour of the canvas around a fitted picture.
  const std::string again = file("again.png", encoded(image, "png"));
  EXPECT_EQ(loadPicture(again).pixels, loadPicture(again, {0, std::nullopt}).picture.pixels);
}

// A picture with an alpha channel that is opaque everywhere loads as its twin without one.
TEST_F(Transparency, OpaqueAlphaKeepsTheBytes) {
  const QImage rgb = photo(64, 40);
  struct Case { const char* name; QImage::Format withAlpha, without; };
  const Case kCases[] = {
      {"8 bits", QImage::Format_ARGB32, QImage::Format_RGB32},
      {"16 bits", QImage::Format_RGBA64, QImage::Format_RGBX64},
  };
  for (const Case& c : kCases) {
    const Picture alpha = loadPicture(file("alpha.png", encoded(rgb.convertToFormat(c.withAlpha), "png")));
    const Picture plain = loadPicture(file("plain.png", encoded(rgb.convertToFormat(c.without), "png")));
    EXPECT_EQ(alpha.pixels, plain.pixels) << c.name;
    EXPECT_EQ(plain.pixels, pictureOf(rgb).pixels) << c.name;
  }
}

// What the converted picture shows where the file is transparent: black, whatever lies under.
TEST_F(Transparency, TransparentAreasConvertToBlack) {
  QImage image = photo(640, 400).convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 320; ++x) image.setPixel(x, y, qRgba(230, 20, 20, 0));  // red under alpha 0
  const Picture loaded = loadPicture(file("half.png", encoded(image, "png")));
  EXPECT_EQ(loaded.at(0, 0), 0u);
  const Picture result = converted(loaded);
  // The Plus/4's black, as the result shows it; XS-DFLI may shift a line's edge by up to
  // 7 pixels, so the last cell before the picture is left out.
  int black = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 152; ++x) black += result.at(y, x) == displayColor(kFirstEntry);
  EXPECT_EQ(black, 152 * 200);
}

// ---- Frames and pages ----

using Frames = LoadFolder;

// A TIFF of `pages` uncompressed 2x2 RGB pages, page p all of grey level 40 * (p + 1).
std::string multipageTiff(int pages) {
  std::string t("II*\0", 4);
  d::put32le(t, 8);
  for (int p = 0; p < pages; ++p) {
    const uint32_t ifd = uint32_t(t.size()), entries = 9, pixels = ifd + 2 + 12 * entries + 4, bits = pixels + 12;
    d::put16le(t, uint16_t(entries));
    auto tag = [&](uint16_t id, uint16_t type, uint32_t count, uint32_t value) {
      d::put16le(t, id), d::put16le(t, type), d::put32le(t, count), d::put32le(t, value);
    };
    tag(256, 3, 1, 2);        // width
    tag(257, 3, 1, 2);        // height
    tag(258, 3, 3, bits);     // 8, 8, 8 bits
    tag(259, 3, 1, 1);        // uncompressed
    tag(262, 3, 1, 2);        // RGB
    tag(273, 4, 1, pixels);   // strip offset
    tag(277, 3, 1, 3);        // samples per pixel
    tag(278, 3, 1, 2);        // rows per strip
    tag(279, 4, 1, 12);       // strip bytes
    d::put32le(t, p + 1 < pages ? bits + 6 : 0);  // next page
    t += std::string(12, char(40 * (p + 1)));
    t += std::string("\x08\0\x08\0\x08\0", 6);
  }
  return t;
}

TEST_F(Frames, FirstFrameOrPageAndANote) {
  struct Case { const char* name; std::string bytes; uint32_t first; std::string note; };
  const Case kCases[] = {
      {"anim.gif", d::animatedGif(3), 0xFF0000, "an animated GIF of 3 frames; frame 1 is converted"},
      {"still.gif", d::animatedGif(1), 0xFF0000, ""},
      {"pages.tif", multipageTiff(3), 0x282828, "a TIFF of 3 pages; page 1 is converted"},
      {"page.tif", multipageTiff(1), 0x282828, ""},
  };
  for (const Case& c : kCases) {
    const LoadedPicture loaded = loadPicture(file(c.name, c.bytes), {});
    EXPECT_EQ(loaded.note, c.note) << c.name;
    ASSERT_EQ(loaded.picture.width, c.name[0] == 'p' ? 2 : 4) << c.name;
    EXPECT_EQ(loaded.picture.at(1, 1), c.first) << c.name << ": " << std::hex << loaded.picture.at(1, 1);
  }
}

// ---- Huge JPEGs ----

using HugeJpeg = LoadFolder;

// 12000x9000 made smoothly in 8x8 blocks, so that libjpeg's 1/8 decode gives back the block
// colours of a 1500x1125 picture the test can make directly.
uint32_t blockColour(int bx, int by) {
  return rgbWord(bx * 255 / 1499, by * 255 / 1124, 255 - (bx + by) * 255 / 2623);
}

// A 108-megapixel photo converts in a child process, whose peak memory is measured.
TEST_F(HugeJpeg, TwelveThousandByNineThousandConvertsUnder600Megabytes) {
  const fs::path big = dir_ / "big.jpg";
  {
    // cjpeg encodes rows as they come, so the test never holds the whole picture.
    FILE* encoder = popen(("cjpeg -quality 90 -outfile '" + big.string() + "'").c_str(), "w");
    ASSERT_NE(encoder, nullptr) << "cjpeg comes with libjpeg-turbo-progs";
    std::fprintf(encoder, "P6\n12000 9000\n255\n");
    std::vector<uint8_t> row(12000 * 3);
    for (int y = 0; y < 9000; ++y) {
      for (int x = 0; x < 12000; ++x) {
        const uint32_t c = blockColour(x / 8, y / 8);
        row[3 * size_t(x)] = uint8_t(redOf(c)), row[3 * size_t(x) + 1] = uint8_t(greenOf(c)),
                      row[3 * size_t(x) + 2] = uint8_t(blueOf(c));
      }
      ASSERT_EQ(std::fwrite(row.data(), 1, row.size(), encoder), row.size());
    }
    ASSERT_EQ(pclose(encoder), 0);
  }

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(125);
    const char* argv[] = {"tavrix-cli", "-q", "--prg", "big.prg", "--png", "big.png", "big.jpg", nullptr};
    execve(TAVRIX_CLI, const_cast<char**>(argv), environ);
    _exit(125);
  }
  int status = 0;
  rusage usage {};
  ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
  const double megabytes = double(usage.ru_maxrss) / 1024;  // ru_maxrss is in KiB
  const double seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::printf("12000x9000 JPEG: peak %.0f MB, %.2f s of processor time\n", megabytes, seconds);
  RecordProperty("peak_megabytes", std::to_string(megabytes));
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LT(megabytes, 600);
  EXPECT_EQ(readAll(dir_ / "big.prg").size(), 28650u);

  // What was decoded is the picture, at 1/8 of its size.
  Picture small(1500, 1125);
  for (int by = 0; by < 1125; ++by)
    for (int bx = 0; bx < 1500; ++bx) small.at(by, bx) = blockColour(bx, by);
  const double same = sameFraction(loadPicture((dir_ / "big.png").string()), converted(small));
  std::printf("12000x9000 JPEG: %.2f %% of the result's pixels as from the 1500x1125 picture\n", 100 * same);
  EXPECT_GE(same, 0.90);
}

// The reduced size covers the canvas the crop draws on, in the picture's shown orientation.
TEST_F(HugeJpeg, ReducedNoSmallerThanTheCropNeeds) {
  // Headers declaring the size: the decode is refused for too little data before any pixel,
  // so only the choice of size shows, as the message of a size that fits no reduction.
  struct Case { int w, h; std::optional<CropFit> crop; bool refused; };
  const Case kCases[] = {
      {65500, 1590, CropFit::Crop320x200, true},   // 1/2 would leave 795 rows of the 800 needed
      {65500, 1590, CropFit::Fit320x200, false},   // a fit needs 1280 columns only
      {65500, 1600, CropFit::Crop320x200, false},  // 800 rows at 1/2
      {65500, 1600, std::nullopt, true},           // a 327x207 crop would need 828
      {10001, 10001, CropFit::Crop327x207, false},
  };
  for (const Case& c : kCases) {
    const std::string path = file("declared.jpg", d::jpegDeclaring(c.w, c.h));
    std::string message;
    try {
      loadPicture(path, {0, c.crop});
    } catch (const FileError& e) {
      message = e.what();
    }
    const std::string tooLarge = "too large: " + std::to_string(c.w) + "x" + std::to_string(c.h);
    const std::string hollow = "truncated: the file ends inside the picture data";
    EXPECT_NE(message.find(c.refused ? tooLarge : hollow), std::string::npos) << c.w << "x" << c.h << ": " << message;
  }
}

// Below the limit nothing changes: the JPEG is decoded whole.
TEST_F(HugeJpeg, BelowTheLimitDecodedWhole) {
  const Picture loaded = loadPicture(file("whole.jpg", d::jpeg(1000, 700)));
  EXPECT_EQ(loaded.width, 1000);
  EXPECT_EQ(loaded.height, 700);
}

}  // namespace
}  // namespace tavrix
