#pragma once
// The option bytes in front of every convert_fuzzer input: one byte per option, then the
// random dither's seed. Shared by the fuzzer and the seed corpus maker, so both agree.
#include <array>
#include <cstddef>
#include <cstdint>

#include "options/options.h"

namespace tavrix::fuzz {

// The option of each byte, in order.
inline constexpr std::array<const char*, 8> kOptionNames = {"crop", "sharpen", "oversaturate", "hdr",
                                                            "color-range", "colormap", "dither", "mode"};
inline constexpr size_t kOptionBytes = kOptionNames.size() + 2;

struct FuzzOptions {
  ConversionSettings settings;
  uint64_t seed = 0;
};

// Byte b takes choice b % (choices + 1) - 1 of its option, where -1 stands for the value of a
// selector with no item: every choice, and that.
inline FuzzOptions decodeOptions(const uint8_t* bytes) {
  FuzzOptions o;
  for (size_t i = 0; i < kOptionNames.size(); ++i) {
    const Option& option = tavrix::option(kOptionNames[i]);
    const int k = bytes[i] % int(option.choices.size() + 1) - 1;
    if (k < 0)
      option.setNoItem(o.settings);
    else
      option.set(o.settings, option.choices[size_t(k)]);
  }
  o.seed = uint64_t(bytes[8]) | uint64_t(bytes[9]) << 8;
  return o;
}

// `choices` in the order of kOptionNames, -1 for no item.
inline std::array<uint8_t, kOptionBytes> encodeOptions(const std::array<int, 8>& choices, uint16_t seed) {
  std::array<uint8_t, kOptionBytes> bytes{};
  for (size_t i = 0; i < choices.size(); ++i) bytes[i] = uint8_t(choices[i] + 1);
  bytes[8] = uint8_t(seed);
  bytes[9] = uint8_t(seed >> 8);
  return bytes;
}

}  // namespace tavrix::fuzz
