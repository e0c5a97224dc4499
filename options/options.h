#pragma once
// The eight options as the front ends show them: the window's selector items and the words of
// the command line and the web page, in item order, so item k of an option is the value its
// selector index k stands for. Defined once for all three front ends; no Qt.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/settings.h"

namespace tavrix {

// The selectors as item indices; -1 means no item is selected (typed text, or a stored
// index outside the list).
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

// The one mapping from selector indices, -1 included, to what a conversion is asked to do.
// An index outside an option's items counts as no item selected.
ConversionSettings settingsFromSelectors(const SelectorIndices& indices);

struct Option {
  const char* name;                // on the command line: --name; in settings files: see below
  int SelectorIndices::*index;     // the selector it is
  std::vector<std::string_view> values;  // command-line words, in item order
  std::vector<std::string_view> items;   // selector items, in item order
  std::string_view summary;              // one sentence on what the option does
};

// In the command line's order: crop, mode, dither, oversaturate, sharpen, hdr, color-range,
// colormap.
const std::array<Option, 8>& options();
const Option& option(std::string_view name);

// The item index a command-line word stands for, if any.
std::optional<int> valueIndex(const Option& option, std::string_view value);
// "a|b|c": an option's words for messages and help.
std::string joinedValues(const Option& option);

// The values of the command line as every front end that takes them in words reads them.
// Each throws std::invalid_argument with the command line's message for a value it refuses,
// such as "--mode: 'x' is not one of normal|qfli|dfli|xs-dfli".
int parsedValue(const Option& option, std::string_view value);  // the item index
uint64_t parsedSeed(std::string_view text);                      // --seed: 0 to 2^64 - 1
bool parsedPlainKernels(std::string_view text);                  // --kernels plain|fast

}  // namespace tavrix
