#pragma once
// What a conversion is asked to do: the eight options as named values. The front ends map
// their own forms (selector items, command-line words) to these; nothing below them sees
// an item index.
#include <cstdint>

namespace tavrix {

enum class CropFit { Crop320x200, Fit320x200, Crop327x207, Fit327x207 };

// With no item selected the picture is still encoded, in 8-row groups and the Normal colour
// layout, but gets no viewer routine and fills the whole program image: it cannot run.
enum class OutputMode { Normal, Qfli, Dfli, XsDfli, NoItemSelected };

// MixAware chooses each cell's pair and each pixel's colour together, diffusing the error
// that the two colours of a cell leave (reduce/mix_aware.h).
enum class Dither { None, FloydSteinberg, Pattern, Random, MixAware };

// With no item selected the factor is 75 %: the colours are desaturated, not left alone.
enum class Oversaturation { None, Low, Mid, Hi, Max, NoItemSelected };

enum class Sharpening { None, Low, Hi };
enum class Hdr { None, Low, Hi };
enum class ColorRange { Normal, High, Maximum };
enum class Colormap { Absolute, Relative };

struct ConversionSettings {
  CropFit crop = CropFit::Crop320x200;
  OutputMode mode = OutputMode::XsDfli;
  Dither dither = Dither::None;
  Oversaturation oversaturation = Oversaturation::None;
  Sharpening sharpening = Sharpening::None;
  Hdr hdr = Hdr::None;
  ColorRange colorRange = ColorRange::Normal;
  Colormap colormap = Colormap::Absolute;
  bool operator==(const ConversionSettings&) const = default;
};

// 100 + 25 per level: 100 leaves the colours as they are, 200 doubles their distance from grey.
int oversaturatePercent(Oversaturation o);

// A row group of 1 << rowGroupShift rows shares one colour pair per 8-pixel cell.
int rowGroupShift(OutputMode mode);

// The size the prescaler makes: 320x200, or 327x207 for the grid alignment to choose from.
int targetWidth(CropFit crop);
int targetHeight(CropFit crop);

}  // namespace tavrix
