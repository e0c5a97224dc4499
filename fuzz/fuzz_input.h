#pragma once
// The option bytes in front of every convert_fuzzer input, one byte per row of kOptionTable.
// Shared by the fuzzer and the seed corpus maker, so both agree.
//
// A new option is one row at the end of kOptionTable (and, if SelectorIndices does not hold
// it, a member of FuzzOptions that convert_fuzzer.cpp passes on to the conversion): a
// selector of the shared options table with selectorByte, anything else with a decode and an
// encode function of its own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/options.h"

namespace tavrix::fuzz {

struct FuzzOptions {
  SelectorIndices selectors;
  uint64_t seed = 0;  // the random dither's
};

struct OptionByte {
  const char* name;
  void (*decode)(FuzzOptions&, uint8_t);  // sets the option from its byte
  uint8_t (*encode)(const FuzzOptions&);  // the byte that sets it as it is (for the seeds)
};

// The number of items of the selector `index` in the shared options table.
inline int itemsOf(int SelectorIndices::*index) {
  for (const Option& o : options())
    if (o.index == index) return int(o.items.size());
  return 0;
}

// A selector: byte b selects b % (items + 1) - 1, every item and -1 (no item selected).
template <int SelectorIndices::*Index>
constexpr OptionByte selectorByte(const char* name) {
  return {name, [](FuzzOptions& o, uint8_t b) { o.selectors.*Index = b % (itemsOf(Index) + 1) - 1; },
          [](const FuzzOptions& o) { return uint8_t(o.selectors.*Index + 1); }};
}

inline constexpr std::array kOptionTable = {
    selectorByte<&SelectorIndices::crop>("crop"),
    selectorByte<&SelectorIndices::sharpen>("sharpen"),
    selectorByte<&SelectorIndices::oversaturate>("oversaturate"),
    selectorByte<&SelectorIndices::hdr>("hdr"),
    selectorByte<&SelectorIndices::colorRange>("color-range"),
    selectorByte<&SelectorIndices::colormap>("colormap"),
    selectorByte<&SelectorIndices::dither>("dither"),
    selectorByte<&SelectorIndices::outputMode>("mode"),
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
