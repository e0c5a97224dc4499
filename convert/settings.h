#pragma once
// What a conversion is asked to do: the eight options as named values, and the colour around
// a fitted picture. The front ends map their own forms (selector items, command-line words)
// to these through the options table (options/options.h).
#include <cstdint>

namespace tavrix {

enum class CropFit { Crop320x200, Fit320x200, Crop327x207, Fit327x207 };

// NormalWithoutViewer (the window's mode selector with no item): encoded in 8-row groups and
// the Normal colour layout, but without the viewer routine or the Normal mode's move, so the
// program fills the whole image and cannot run.
enum class OutputMode { Normal, Qfli, Dfli, XsDfli, NormalWithoutViewer };

// MixAware chooses each cell's pair and each pixel's colour together, diffusing the error
// that the two colours of a cell leave (reduce/mix_aware.h).
enum class Dither { None, FloydSteinberg, Pattern, Random, MixAware };

// Desaturate (the window's selector with no item) pushes by 75 %: toward grey.
enum class Oversaturation { None, Low, Mid, Hi, Max, Desaturate };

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
  uint32_t background = 0;  // $RRGGBB around a fitted picture
  bool operator==(const ConversionSettings&) const = default;
};

// 100 + 25 per level: 100 leaves the colours as they are, 200 doubles their distance from grey.
int oversaturatePercent(Oversaturation o);

// A row group of 1 << rowGroupShift rows shares one colour pair per 8-pixel cell.
int rowGroupShift(OutputMode mode);

}  // namespace tavrix
