#include "gui/selectors.h"

namespace tavrix {

namespace {
void apply(ConversionSettings& s, const char* name, int index) {
  const Option& o = option(name);
  if (index >= 0 && index < int(o.choices.size()))
    o.set(s, o.choices[size_t(index)]);
  else
    o.setNoItem(s);
}
}  // namespace

ConversionSettings settingsFromSelectors(const SelectorIndices& i) {
  ConversionSettings s;
  apply(s, "crop", i.crop);
  apply(s, "mode", i.outputMode);
  apply(s, "dither", i.dither);
  apply(s, "oversaturate", i.oversaturate);
  apply(s, "sharpen", i.sharpen);
  apply(s, "hdr", i.hdr);
  apply(s, "color-range", i.colorRange);
  apply(s, "colormap", i.colormap);
  return s;
}

int itemIndex(const Option& option, const ConversionSettings& settings) {
  const Choice* c = option.chosen(settings);
  return c ? int(c - option.choices.data()) : -1;
}

}  // namespace tavrix
