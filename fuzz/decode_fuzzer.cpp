// decode_fuzzer: any bytes as a .prg, read as --decode, the window and the web page read one.
// A refusal (NotTavrixPicture) is the one expected outcome; a program that decodes must come
// back byte for byte when its contents are written again by the encoder's functions, and show
// only palette colours. Any other exception or a sanitizer report is a finding.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "convert/palette.h"
#include "plus4/prg_decoder.h"
#include "plus4/prg_image.h"

namespace {

using namespace tavrix;

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "decode_fuzzer: %s\n", what);
  std::abort();
}

bool isDisplayColor(uint32_t c) {
  static const std::vector<uint32_t> colors = [] {
    std::vector<uint32_t> v;
    for (int j = 0; j <= kLastEntry; ++j) v.push_back(displayColor(j));
    std::sort(v.begin(), v.end());
    return v;
  }();
  return std::binary_search(colors.begin(), colors.end(), c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  DecodedPrg decoded;
  try {
    decoded = decodePrg(file);
  } catch (const NotTavrixPicture&) {
    return 0;
  }
  require(decoded.mode == decoded.contents.mode, "the mode told is not the mode read");
  require(size == size_t(prgLengthFor(decoded.mode)), "a program of the wrong length decoded");
  const PrgImage again = rebuildPrg(decoded.contents);
  require(again.length == int(size), "the rebuilt program has another length");
  require(std::equal(file.begin(), file.end(), again.bytes.begin()), "the rebuilt program differs");
  require(decoded.picture.width == 320 && decoded.picture.height == 200, "the picture is not 320x200");
  require(std::all_of(decoded.picture.pixels.begin(), decoded.picture.pixels.end(), isDisplayColor),
          "a pixel is no colour of the TED");

  // The preview's way of showing the shifted-in columns differs only there.
  const DecodedPrg wrapped = decodePrg(file, ShiftedInColumns::Wrapped);
  for (int y = 0; y < 200; ++y)
    for (int x = decoded.contents.lineShift[size_t(y)]; x < 320; ++x)
      require(wrapped.picture.at(y, x) == decoded.picture.at(y, x), "the wrapped picture differs outside the shift");
  return 0;
}
