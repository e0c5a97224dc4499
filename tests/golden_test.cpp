// Golden outputs: the SHA-256 of the .prg bytes and of the result's RGB pixels for small
// pictures made here, in every mode, dither and enhancement. Plain and fast kernels are
// compared with the same table, so a change in shared code (palette, colour functions)
// cannot move both unnoticed. A commit that changes a hash says why.
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace tavrix {
namespace {

// A picture with what photos have: a dark evening sky, hue ramps, skin, sharp edges and
// grain. Integer arithmetic only, so every build makes the same pixels.
Picture goldenPicture(int w, int h) {
  Picture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t n = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
      n = (n ^ (n >> 13)) * 0x5bd1e995u;
      const int grain = int((n >> 24) % 13) - 6;
      int r, g, b;
      if (y < h / 3) {  // navy sky brightening toward the horizon
        r = 8 + y / 3, g = 14 + y / 2, b = 60 + y;
      } else if (x < w / 2) {  // hue ramp: six segments across, darker downward
        const int t = (x * 6 * 256) / (w / 2), seg = t / 256, f = t % 256, v = 255 - (y - h / 3) * 2;
        const int up = f * v / 255, down = (255 - f) * v / 255;
        const int rgb[6][3] = {{v, up, 0}, {down, v, 0}, {0, v, up}, {0, down, v}, {up, 0, v}, {v, 0, down}};
        r = rgb[seg % 6][0], g = rgb[seg % 6][1], b = rgb[seg % 6][2];
      } else {
        const int cx = x - 3 * w / 4, cy = y - 2 * h / 3;
        if (cx * cx * 4 + cy * cy * 9 < 55 * 55 * 4) {  // a face's tan
          r = 205 - cy / 2, g = 150 - cy / 3, b = 120 - cy / 3;
        } else if (((x / 5) + (y / 7)) % 2 == 0) {  // sharp stripes
          r = 240, g = 235, b = 225;
        } else {
          r = 30, g = 25 + x % 40, b = 20;
        }
      }
      auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
      p.at(y, x) = rgbWord(clamp(r + grain), clamp(g + grain), clamp(b + grain));
    }
  return p;
}

std::string sha256(const void* data, size_t size) {
  return QCryptographicHash::hash(QByteArrayView(static_cast<const char*>(data), qsizetype(size)),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// The PNG's pixels: red, green, blue of every pixel, row by row.
std::string pixelHash(const Picture& p) {
  std::vector<uint8_t> rgb;
  rgb.reserve(p.pixels.size() * 3);
  for (uint32_t v : p.pixels) rgb.insert(rgb.end(), {uint8_t(redOf(v)), uint8_t(greenOf(v)), uint8_t(blueOf(v))});
  return sha256(rgb.data(), rgb.size());
}

struct GoldenCase {
  const char* name;  // what the case covers
  ConversionSettings settings;  // a 327x207 crop converts the 327x207 picture
  const char* prg;   // SHA-256 of the .prg file's bytes
  const char* png;   // SHA-256 of the result's RGB pixels
};

// Every mode under every dither, every other option at its highest level once, then all
// together; the random dither starts from seed 7.
const GoldenCase kGolden[] = {
    // clang-format off
    {"Normal, no dither",
     {.mode = OutputMode::Normal},
     "ff5908bf359e8b40585b933dc24b8f39651441b0f8fef97e71e1d4de82f6f772",
     "12e0f2d220f9e298ff772fa9c08068c442fb7396405ed343aeabb5432627bd3f"},
    {"Normal, Floyd-Steinberg",
     {.mode = OutputMode::Normal, .dither = Dither::FloydSteinberg},
     "0155e5655610e0d1d5d064b7f3bdb046bf5ebdebfa043bcf6fd12f2cc32f3c01",
     "b5bf6afb40826dfe341cf45471a19c8e4edeac7f766b60602140d71c3befa361"},
    {"Normal, pattern dither",
     {.mode = OutputMode::Normal, .dither = Dither::Pattern},
     "1b8c35e9b9333a373b4bc819f607243ecd5f9d974793d19a5e7b5d0dd2b545ee",
     "691affb1d9820b5630cb911fad9355c07db3eb8139512342f3012239900b0efa"},
    {"Normal, random dither (seed 7)",
     {.mode = OutputMode::Normal, .dither = Dither::Random},
     "9ba65ae6e9d07248bdd2c6a2afa61b425b422e3b8e4f1d8b518870e25736139f",
     "73b2b24eb5626926bdbea56d6273deaaa48d8a8744ce20e410a06bfced8714eb"},
    {"QFLI, no dither",
     {.mode = OutputMode::Qfli},
     "8d8c1c52681d88360b889cbfc1767ea6e21aa9a246fac78230cbf389600b9103",
     "35ce647d7edc12807d9756572c1224c4109e85762af5bcb2ffcce4d9668128cb"},
    {"QFLI, Floyd-Steinberg",
     {.mode = OutputMode::Qfli, .dither = Dither::FloydSteinberg},
     "f900758ae1bf5166099ce2e97e09f47119c9a9d71506fae2874ed7a9ba69ef83",
     "ed88294d24194d1f1511b826df1170a6adafe86e265e3b06e1ab0517b2e6795b"},
    {"QFLI, pattern dither",
     {.mode = OutputMode::Qfli, .dither = Dither::Pattern},
     "98bae28396e8469830e61a3ed97ecb52bbae9f8039b4315e58110b2f9f3279fb",
     "16ce9e4c2b06cf7531c72f29b90b7e5aa89efd6cf5245501394403b2f69e3f4d"},
    {"QFLI, random dither (seed 7)",
     {.mode = OutputMode::Qfli, .dither = Dither::Random},
     "9698424a8acde4c3a1831f65b5eb9731db394c69f76b97a04e5250db497b43a8",
     "3b2d2fb0faa55faae6f38c0de4441573bd06d4681c786edb3fbbfd644617f2f9"},
    {"DFLI, no dither",
     {.mode = OutputMode::Dfli},
     "55c8a20bd3fbf78ecad03fe42f8d52d3304c3eb8aabb0361c8b6acdd971cd0c2",
     "3cd50a8c183e2e95df5f1e1f32f1eb1f4d014d1b2b172fcb294583be9c534016"},
    {"DFLI, Floyd-Steinberg",
     {.mode = OutputMode::Dfli, .dither = Dither::FloydSteinberg},
     "1a16ad5915eca8684c2c1554e0fda08d9d7a6d09128961513ba66388f98ca653",
     "86e4b482f58cdbba2339b5879a5d743b4dcdcd396c01ddcf26f400242513f4ca"},
    {"DFLI, pattern dither",
     {.mode = OutputMode::Dfli, .dither = Dither::Pattern},
     "2f5e96761d7a601be511950df36f89da6ced5740310233a8b9ca74d77678f937",
     "bdc4f58d10cacdce96eb38622cdc5243817b3b98f5c8e221a9dfd8f05c6d5ca6"},
    {"DFLI, random dither (seed 7)",
     {.mode = OutputMode::Dfli, .dither = Dither::Random},
     "a4678395ba913bba95fd91beb77879b040c22c5827f3a9085c45c6e432a973f6",
     "0def3b76eb3c419339e91009e95a9c606a1638833d83f78ddf1ab6765a0f3ccb"},
    {"XS-DFLI, no dither",
     {.mode = OutputMode::XsDfli},
     "3606ed0a67eb40ef6a3150cc12aa89dabbd951922b4389ce440d4a8d2f4d00e5",
     "d8e1bdc99f4c5f88403d43729ee82af6ed3446da884e3f950ba8b595d8eb9693"},
    {"XS-DFLI, Floyd-Steinberg",
     {.mode = OutputMode::XsDfli, .dither = Dither::FloydSteinberg},
     "1b47debf4a57524b88a04b3f1a45c9fefff1ece36212ffd1764939b5a12a4e1e",
     "4c98908a5ee9fd9abfa25223994c9d64fbff76015743a971fe56051e7fc3156d"},
    {"XS-DFLI, pattern dither",
     {.mode = OutputMode::XsDfli, .dither = Dither::Pattern},
     "90add8ead0525617d61a870f059a9f5e953692427868f7713bdbb17b3dae324b",
     "a2a5295d1cca1c453b6208c599beb9792bc7e6c5fc2768f69220cb4fa62b8542"},
    {"XS-DFLI, random dither (seed 7)",
     {.mode = OutputMode::XsDfli, .dither = Dither::Random},
     "1737e67c24f9a5825d166da11c2e4ce54727d89a4b1091ad15e7486cdbea0398",
     "461b8c6cfdc531c5bf4387da1741a668a57179a97588e6c062f72b522d5a33c0"},
    {"DFLI, no dither, HDR hi",
     {.mode = OutputMode::Dfli, .hdr = Hdr::Hi},
     "35d6fa43cbaca72544f4cb11fa3b6af2a795533e860b269060074a724d623a1e",
     "60f97d885f8a7b787b2b3ac44a0fca69463bcee6e63441ed14c5d0f9f285d7ce"},
    {"DFLI, no dither, oversaturation max",
     {.mode = OutputMode::Dfli, .oversaturation = Oversaturation::Max},
     "8743151c88fe417f01ea2ba353aa33b75da0c7ad28231fb1ffdca982b6180d0c",
     "e96275b59bc1ba9cebf517a447004dbeb560c26ca03b62f180ac6264429fc67d"},
    {"DFLI, no dither, sharpening hi",
     {.mode = OutputMode::Dfli, .sharpening = Sharpening::Hi},
     "e943840ca7b8eb3ce27150a9cb2db9aa761fa9fdd20a84d82f735118fa565174",
     "950cf3a52b1ea92a871c6f293d23dd311e830663ede533b887019dc8b2da7c3b"},
    {"DFLI, no dither, colour range maximum",
     {.mode = OutputMode::Dfli, .colorRange = ColorRange::Maximum},
     "e3f6820c7543e086e9a82edbaed4b22521c1cb8fafcbd38b71b65e5c803bd8a4",
     "554c8c6c36b9dc9f655fb1097fa7df54c72aca649f923e4a7e00f2040ae50427"},
    {"DFLI, no dither, relative colorimetric",
     {.mode = OutputMode::Dfli, .colormap = Colormap::Relative},
     "aa90c8cfa18f226f2af3f824ec8df32cb6877ab18ee607f52c68374bfb23c978",
     "98a74d4f2e7d0f5f4c29b316d67db9eda0a72e97ce1e09157acb648adb4b1da1"},
    {"Normal, Floyd-Steinberg, every option at its lowest level",
     {.mode = OutputMode::Normal, .dither = Dither::FloydSteinberg, .oversaturation = Oversaturation::Low, .sharpening = Sharpening::Low, .hdr = Hdr::Low, .colorRange = ColorRange::High},
     "4ae956643c9bb5d647f91d86bf6ebddbc055865ff2625f93f46e556edc8b1401",
     "1c10e46e8accbb948dc35084f100836dc30f1e8ad9b34082e9a097b7dea49b42"},
    {"no item in any selector: 8-row groups without a viewer, desaturated by 75 %",
     {.mode = OutputMode::NormalWithoutViewer, .oversaturation = Oversaturation::Desaturate},
     "f3d6e35fcd8704b5666d1b51dbd6f2c8524615f3efbaf5736636957cb88e4f56",
     "d6fd185edd261e430a69081588c11c08611f0672b6122f989814a0cf745e1a72"},
    {"QFLI, from 327x207, pattern dither",
     {.crop = CropFit::Crop327x207, .mode = OutputMode::Qfli, .dither = Dither::Pattern},
     "9cfb60ac0f39d0b4e0641c9b3a7e1030c977126c874933af968817725a16dc59",
     "412a27ddefa0ed08ceed30ba57e4cddc22bb8b55f6da0d69e8cc90e35e9c829d"},
    {"XS-DFLI, from 327x207, Floyd-Steinberg, every option highest, relative colorimetric",
     {.crop = CropFit::Crop327x207, .mode = OutputMode::XsDfli, .dither = Dither::FloydSteinberg, .oversaturation = Oversaturation::Max, .sharpening = Sharpening::Hi, .hdr = Hdr::Hi, .colorRange = ColorRange::Maximum, .colormap = Colormap::Relative},
     "bf31e3e1f8f124266d6dfa4a11c7065f7394274164def1f92d9d3ba02d131385",
     "5204a779be798cc2082daffba05bd97ba3bee9eb3fc20749cd74805990d64306"},
    {"Normal, mix-aware dither",
     {.mode = OutputMode::Normal, .dither = Dither::MixAware},
     "950871831b76680b5b19be966747c436f9ca95fe66d9a9409c6b3982b1f3698a",
     "41b3109f452a0792f7ca6107fd81b9e593001f285753d7644c0c888ae50decd1"},
    {"QFLI, mix-aware dither",
     {.mode = OutputMode::Qfli, .dither = Dither::MixAware},
     "b50cd81cc550c2821c7e519bfa9be06caa2b980d35b3dc7365662a4a00ca2080",
     "a29477ac4fe6daead4d5b570e7ded185520c1d3a3bbe562c550ebe9fa4a30af2"},
    {"DFLI, mix-aware dither",
     {.mode = OutputMode::Dfli, .dither = Dither::MixAware},
     "9c8102dea278fae244570a766b10ba9697dd0f082337816e2611dd15af8be201",
     "95d49c5d799b6632b2a64c4501376bb7497ed066410d078d4a84387b4383fef6"},
    {"XS-DFLI, mix-aware dither",
     {.mode = OutputMode::XsDfli, .dither = Dither::MixAware},
     "ff5194081e77b1149d3e1d82206ecc29a15bf109df45986a919c6eae5b5ac190",
     "1f95aa87525f01ddf65fc26642ae4cb718921c97dbdcf5d93b3963e7c56110bd"},
    {"XS-DFLI, from 327x207, mix-aware dither, every option highest, relative colorimetric",
     {.crop = CropFit::Crop327x207, .mode = OutputMode::XsDfli, .dither = Dither::MixAware, .oversaturation = Oversaturation::Max, .sharpening = Sharpening::Hi, .hdr = Hdr::Hi, .colorRange = ColorRange::Maximum, .colormap = Colormap::Relative},
     "bcaf53a35f758ad01ab4f5c213347be5fa210f11f69e21ee19c592e6621167e5",
     "6d952f2297a9eba1071d8fb4a2fc9eb12da306c7517e0e70dd6dfa680becb603"},
    // clang-format on
};

class Golden : public ::testing::TestWithParam<Tier> {};

TEST_P(Golden, EveryCaseKeepsItsBytes) {
  const Picture narrow = goldenPicture(320, 200), wide = goldenPicture(327, 207);
  std::string table;  // the rows as they are now, to copy in when a change is meant
  for (const GoldenCase& c : kGolden) {
    Host host;
    ConversionOutput out;
    Random random(7);
    const bool fromWide = c.settings.crop == CropFit::Crop327x207;
    Converter(host, random, GetParam()).run(fromWide ? wide : narrow, c.settings, out);
    ASSERT_TRUE(out.resultImage);
    const std::string prg = sha256(out.prgImage.bytes.data(), size_t(out.prgImage.length));
    const std::string png = pixelHash(*out.resultImage);
    EXPECT_EQ(prg, c.prg) << c.name << ": .prg";
    EXPECT_EQ(png, c.png) << c.name << ": pixels";
    table += std::string("    {\"") + c.name + "\", ... \"" + prg + "\",\n     \"" + png + "\"},\n";
  }
  if (HasFailure()) std::printf("Hashes as they are now:\n%s", table.c_str());
}

INSTANTIATE_TEST_SUITE_P(Tiers, Golden, ::testing::ValuesIn(testing::runnableTiers()), testing::tierTestName);

}  // namespace
}  // namespace tavrix
