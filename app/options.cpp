#include "app/options.h"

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
  s.dither = item(i.dither, {Dither::None, Dither::FloydSteinberg, Dither::Pattern, Dither::Random}, Dither::None);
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
       {"320x200 crop", "320x200 fit", "327x207 crop", "327x207 fit"}},
      {"mode", &SelectorIndices::outputMode,
       {"normal", "qfli", "dfli", "xs-dfli"},
       {"Normal (8x8 colormap)", "QFLI (8x4 colormap)", "DFLI (8x2 colormap)", "XS-DFLI (8x2 colormap)"}},
      {"dither", &SelectorIndices::dither,
       {"none", "floyd-steinberg", "pattern", "random"},
       {"No dither", "Floyd-Steinberg", "Pattern dither", "Random dither"}},
      {"oversaturate", &SelectorIndices::oversaturate,
       {"none", "low", "mid", "hi", "max"},
       {"Don't oversaturate", "Oversaturate low", "Oversaturate mid", "Oversaturate hi", "Oversaturate max"}},
      {"sharpen", &SelectorIndices::sharpen,
       {"none", "low", "hi"},
       {"No sharpen", "Sharpen - low", "Sharpen - hi"}},
      {"hdr", &SelectorIndices::hdr,
       {"none", "low", "hi"},
       {"No HDR processing", "Low HDR processing", "Hi HDR processing"}},
      {"color-range", &SelectorIndices::colorRange,
       {"normal", "high", "max"},
       {"Normal input color range", "High input color range", "Maximum input color range"}},
      {"colormap", &SelectorIndices::colormap,
       {"absolute", "relative"},
       {"Absolute colorimetric", "Relative colorimetric"}},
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

}  // namespace tavrix
