#include "options/options.h"

#include <charconv>
#include <stdexcept>

namespace tavrix {

namespace {

template <typename Enum>
Enum item(int index, std::initializer_list<Enum> values, Enum none) {
  if (index < 0 || index >= int(values.size())) return none;
  return values.begin()[index];
}

}  // namespace

ConversionSettings settingsFromSelectors(const SelectorIndices& i) {
  ConversionSettings s;
  // A crop selector without an item converts as "320x200 crop".
  s.crop = item(i.crop, {CropFit::Crop320x200, CropFit::Fit320x200, CropFit::Crop327x207, CropFit::Fit327x207},
                CropFit::Crop320x200);
  s.mode = item(i.outputMode, {OutputMode::Normal, OutputMode::Qfli, OutputMode::Dfli, OutputMode::XsDfli},
                OutputMode::NoItemSelected);
  // Without an item: no dither, no sharpening, no HDR, the normal colour range, absolute
  // matching; the oversaturation factor alone has a value of its own (75 %).
  s.dither = item(i.dither, {Dither::None, Dither::FloydSteinberg, Dither::Pattern, Dither::Random, Dither::MixAware},
                  Dither::None);
  s.oversaturation = item(i.oversaturate,
                          {Oversaturation::None, Oversaturation::Low, Oversaturation::Mid, Oversaturation::Hi,
                           Oversaturation::Max},
                          Oversaturation::NoItemSelected);
  s.sharpening = item(i.sharpen, {Sharpening::None, Sharpening::Low, Sharpening::Hi}, Sharpening::None);
  s.hdr = item(i.hdr, {Hdr::None, Hdr::Low, Hdr::Hi}, Hdr::None);
  s.colorRange = item(i.colorRange, {ColorRange::Normal, ColorRange::High, ColorRange::Maximum}, ColorRange::Normal);
  s.colormap = item(i.colormap, {Colormap::Absolute, Colormap::Relative}, Colormap::Absolute);
  return s;
}

const std::array<Option, 8>& options() {
  static const std::array<Option, 8> table = {{
      {"crop", &SelectorIndices::crop,
       {"320x200-crop", "320x200-fit", "327x207-crop", "327x207-fit"},
       {"320x200 crop", "320x200 fit", "327x207 crop", "327x207 fit"},
       "How the picture fills the screen: crop cuts off what sticks out, fit shows it whole with borders, and "
       "327x207 picks the 320x200 part that suits the cell grid best."},
      {"mode", &SelectorIndices::outputMode,
       {"normal", "qfli", "dfli", "xs-dfli"},
       {"Normal (8x8 colormap)", "QFLI (8x4 colormap)", "DFLI (8x2 colormap)", "XS-DFLI (8x2 colormap)"},
       "The Plus/4 picture mode: how many pixel rows of each 8-pixel-wide cell share one pair of colours."},
      {"dither", &SelectorIndices::dither,
       {"none", "floyd-steinberg", "pattern", "random", "mix-aware"},
       {"No dither", "Floyd-Steinberg", "Pattern dither", "Random dither", "Mix-aware dither"},
       "How colours the Plus/4 lacks are imitated by mixing neighbouring pixels of colours it has; mix-aware "
       "chooses each cell's two colours and its pixels together, for the truest colour seen from a distance."},
      {"oversaturate", &SelectorIndices::oversaturate,
       {"none", "low", "mid", "hi", "max"},
       {"Don't oversaturate", "Oversaturate low", "Oversaturate mid", "Oversaturate hi", "Oversaturate max"},
       "Makes the colours stronger before they are matched to the Plus/4's palette."},
      {"sharpen", &SelectorIndices::sharpen,
       {"none", "low", "hi"},
       {"No sharpen", "Sharpen - low", "Sharpen - hi"},
       "Sharpens edges before the colours are reduced."},
      {"hdr", &SelectorIndices::hdr,
       {"none", "low", "hi"},
       {"No HDR processing", "Low HDR processing", "Hi HDR processing"},
       "Brings out detail in dark and bright areas by stretching the contrast of each neighbourhood."},
      {"color-range", &SelectorIndices::colorRange,
       {"normal", "high", "max"},
       {"Normal input color range", "High input color range", "Maximum input color range"},
       "Stretches the picture's colours toward the full range, black, white and the purest hues, before matching."},
      {"colormap", &SelectorIndices::colormap,
       {"absolute", "relative"},
       {"Absolute colorimetric", "Relative colorimetric"},
       "Absolute matches each colour to the palette as the Plus/4 shows it, relative to a more saturated "
       "rendering of it."},
  }};
  return table;
}

const Option& option(std::string_view name) {
  for (const Option& o : options())
    if (name == o.name) return o;
  throw std::invalid_argument("no option named " + std::string(name));
}

std::optional<int> valueIndex(const Option& option, std::string_view value) {
  for (size_t k = 0; k < option.values.size(); ++k)
    if (value == option.values[k]) return int(k);
  return std::nullopt;
}

std::string joinedValues(const Option& option) {
  std::string s;
  for (std::string_view v : option.values) {
    if (!s.empty()) s += '|';
    s += v;
  }
  return s;
}

int parsedValue(const Option& option, std::string_view value) {
  if (const std::optional<int> index = valueIndex(option, value)) return *index;
  throw std::invalid_argument("--" + std::string(option.name) + ": '" + std::string(value) + "' is not one of " +
                              joinedValues(option));
}

uint64_t parsedSeed(std::string_view text) {
  if (text.empty()) throw std::invalid_argument("--seed: empty value");
  uint64_t seed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
  if (error != std::errc() || end != text.data() + text.size())
    throw std::invalid_argument("--seed: '" + std::string(text) + "' is not a whole number from 0 to 18446744073709551615");
  return seed;
}

bool parsedPlainKernels(std::string_view text) {
  if (text.empty()) throw std::invalid_argument("--kernels: empty value");
  if (text != "plain" && text != "fast")
    throw std::invalid_argument("--kernels: '" + std::string(text) + "' is not one of plain|fast");
  return text == "plain";
}

}  // namespace tavrix
