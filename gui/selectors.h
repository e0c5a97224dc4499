#pragma once
// The window's selectors as item indices, as the window holds them and its settings file
// keeps them: the one place where an index, -1 included, becomes a setting.
#include "convert/settings.h"
#include "options/options.h"

namespace tavrix {

// -1 means no item is selected (typed text, or a stored index outside the list).
struct SelectorIndices {
  int crop = 0;
  int hdr = 0;
  int oversaturate = 0;
  int sharpen = 0;
  int colorRange = 0;
  int colormap = 0;
  int dither = 0;
  int outputMode = 3;  // XS-DFLI
  bool operator==(const SelectorIndices&) const = default;
};

// What the selectors ask a conversion to do. An index outside an option's items counts as no
// item selected, which gives the option's value for no item (options/options.h).
ConversionSettings settingsFromSelectors(const SelectorIndices& indices);

// The item of `option` that `settings` hold, or -1.
int itemIndex(const Option& option, const ConversionSettings& settings);

}  // namespace tavrix
