#include "options/options.h"

#include <charconv>
#include <stdexcept>

namespace tavrix {

const Choice* Option::chosen(const ConversionSettings& settings) const {
  const int value = get_(settings);
  for (const Choice& c : choices)
    if (c.value == value) return &c;
  return nullptr;
}

const std::array<Option, 8>& options() {
  using S = ConversionSettings;
  static const std::array<Option, 8> table = {
      Option::make<&S::crop>(
          "crop",
          {{"320x200-crop", "320x200 crop", CropFit::Crop320x200},
           {"320x200-fit", "320x200 fit", CropFit::Fit320x200},
           {"327x207-crop", "327x207 crop", CropFit::Crop327x207},
           {"327x207-fit", "327x207 fit", CropFit::Fit327x207}},
          CropFit::Crop320x200,
          "How the picture fills the screen: crop cuts off what sticks out, fit shows it whole with borders, and "
          "327x207 picks the 320x200 part that suits the cell grid best."),
      Option::make<&S::mode>(
          "mode",
          {{"normal", "Normal (8x8 colormap)", OutputMode::Normal},
           {"qfli", "QFLI (8x4 colormap)", OutputMode::Qfli},
           {"dfli", "DFLI (8x2 colormap)", OutputMode::Dfli},
           {"xs-dfli", "XS-DFLI (8x2 colormap)", OutputMode::XsDfli}},
          OutputMode::NormalWithoutViewer,
          "The Plus/4 picture mode: how many pixel rows of each 8-pixel-wide cell share one pair of colours."),
      Option::make<&S::dither>(
          "dither",
          {{"none", "No dither", Dither::None},
           {"floyd-steinberg", "Floyd-Steinberg", Dither::FloydSteinberg},
           {"pattern", "Pattern dither", Dither::Pattern},
           {"random", "Random dither", Dither::Random},
           {"mix-aware", "Mix-aware dither", Dither::MixAware}},
          Dither::None,
          "How colours the Plus/4 lacks are imitated by mixing neighbouring pixels of colours it has; mix-aware "
          "chooses each cell's two colours and its pixels together, for the truest colour seen from a distance."),
      Option::make<&S::oversaturation>("oversaturate",
                                       {{"none", "Don't oversaturate", Oversaturation::None},
                                        {"low", "Oversaturate low", Oversaturation::Low},
                                        {"mid", "Oversaturate mid", Oversaturation::Mid},
                                        {"hi", "Oversaturate hi", Oversaturation::Hi},
                                        {"max", "Oversaturate max", Oversaturation::Max}},
                                       Oversaturation::Desaturate,
                                       "Makes the colours stronger before they are matched to the Plus/4's palette."),
      Option::make<&S::sharpening>("sharpen",
                                   {{"none", "No sharpen", Sharpening::None},
                                    {"low", "Sharpen - low", Sharpening::Low},
                                    {"hi", "Sharpen - hi", Sharpening::Hi}},
                                   Sharpening::None, "Sharpens edges before the colours are reduced."),
      Option::make<&S::hdr>(
          "hdr",
          {{"none", "No HDR processing", Hdr::None},
           {"low", "Low HDR processing", Hdr::Low},
           {"hi", "Hi HDR processing", Hdr::Hi}},
          Hdr::None, "Brings out detail in dark and bright areas by stretching the contrast of each neighbourhood."),
      Option::make<&S::colorRange>(
          "color-range",
          {{"normal", "Normal input color range", ColorRange::Normal},
           {"high", "High input color range", ColorRange::High},
           {"max", "Maximum input color range", ColorRange::Maximum}},
          ColorRange::Normal,
          "Stretches the picture's colours toward the full range, black, white and the purest hues, before matching."),
      Option::make<&S::colormap>(
          "colormap",
          {{"absolute", "Absolute colorimetric", Colormap::Absolute},
           {"relative", "Relative colorimetric", Colormap::Relative}},
          Colormap::Absolute,
          "Absolute matches each colour to the palette as the Plus/4 shows it, relative to a more saturated "
          "rendering of it."),
  };
  return table;
}

const Option& option(std::string_view name) {
  for (const Option& o : options())
    if (name == o.name) return o;
  throw std::invalid_argument("no option named " + std::string(name));
}

std::string joinedWords(const Option& option) {
  std::string s;
  for (const Choice& c : option.choices) {
    if (!s.empty()) s += '|';
    s += c.word;
  }
  return s;
}

std::string_view wordOf(const Option& option, const ConversionSettings& settings) {
  const Choice* c = option.chosen(settings);
  return c ? c->word : std::string_view();
}

std::string_view modeWord(OutputMode mode) {
  ConversionSettings s;
  s.mode = mode;
  return wordOf(option("mode"), s);
}

void setWord(ConversionSettings& settings, const Option& option, std::string_view word) {
  for (const Choice& c : option.choices)
    if (word == c.word) return option.set(settings, c);
  throw std::invalid_argument("--" + std::string(option.name) + ": '" + std::string(word) + "' is not one of " +
                              joinedWords(option));
}

uint64_t parsedSeed(std::string_view text) {
  if (text.empty()) throw std::invalid_argument("--seed: empty value");
  uint64_t seed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
  if (error != std::errc() || end != text.data() + text.size())
    throw std::invalid_argument("--seed: '" + std::string(text) +
                                "' is not a whole number from 0 to 18446744073709551615");
  return seed;
}

bool parsedPlainKernels(std::string_view text) {
  if (text.empty()) throw std::invalid_argument("--kernels: empty value");
  if (text != "plain" && text != "fast")
    throw std::invalid_argument("--kernels: '" + std::string(text) + "' is not one of plain|fast");
  return text == "plain";
}

}  // namespace tavrix
