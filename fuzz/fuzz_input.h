#pragma once
// The option bytes in front of every convert_fuzzer input, one byte per row of kOptionTable.
// Shared by the fuzzer and the seed corpus maker, so both agree.
//
// A new option is one row at the end of kOptionTable: an option of the shared options table
// with choiceByte, anything else with a decode and an encode function of its own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "options/options.h"

namespace tavrix::fuzz {

struct FuzzOptions {
  ConversionSettings settings;
  uint64_t seed = 0;  // the random dither's
};

struct OptionByte {
  const char* name;
  void (*decode)(FuzzOptions&, uint8_t);  // sets the option from its byte
  uint8_t (*encode)(const FuzzOptions&);  // the byte that sets it as it is (for the seeds)
};

// The options of the shared table that take one byte each, in the order of their bytes.
inline constexpr std::array<const char*, 8> kChoiceOptions = {"crop",        "sharpen",  "oversaturate", "hdr",
                                                              "color-range", "colormap", "dither",       "mode"};

// An option of the shared table: byte b takes choice b % (choices + 1) - 1, where -1 stands
// for the value of a selector with no item: every choice, and that.
template <size_t I>
constexpr OptionByte choiceByte() {
  return {kChoiceOptions[I],
          [](FuzzOptions& o, uint8_t b) {
            const Option& option = tavrix::option(kChoiceOptions[I]);
            const int k = b % int(option.choices.size() + 1) - 1;
            if (k < 0)
              option.setNoItem(o.settings);
            else
              option.set(o.settings, option.choices[size_t(k)]);
          },
          [](const FuzzOptions& o) {
            const Option& option = tavrix::option(kChoiceOptions[I]);
            const Choice* chosen = option.chosen(o.settings);
            return uint8_t(chosen ? chosen - option.choices.data() + 1 : 0);
          }};
}

inline constexpr std::array kOptionTable = {
    choiceByte<0>(),
    choiceByte<1>(),
    choiceByte<2>(),
    choiceByte<3>(),
    choiceByte<4>(),
    choiceByte<5>(),
    choiceByte<6>(),
    choiceByte<7>(),
    OptionByte{"seed, low byte", [](FuzzOptions& o, uint8_t b) { o.seed |= b; },
               [](const FuzzOptions& o) { return uint8_t(o.seed); }},
    OptionByte{"seed, high byte", [](FuzzOptions& o, uint8_t b) { o.seed |= uint64_t(b) << 8; },
               [](const FuzzOptions& o) { return uint8_t(o.seed >> 8); }},
};
inline constexpr size_t kOptionBytes = kOptionTable.size();

inline FuzzOptions decodeOptions(const uint8_t* bytes) {
  FuzzOptions o;
  for (size_t i = 0; i < kOptionBytes; ++i) kOptionTable[i].decode(o, bytes[i]);
  return o;
}

inline std::vector<uint8_t> encodeOptions(const FuzzOptions& o) {
  std::vector<uint8_t> bytes;
  for (const OptionByte& row : kOptionTable) bytes.push_back(row.encode(o));
  return bytes;
}

}  // namespace tavrix::fuzz
