#pragma once
// The way back from a .prg: the picture a program written by tavrix shows on a Plus/4,
// rebuilt from its bitmap, its attribute bytes and, in XS-DFLI, the line shifts in its raster
// routine. The mode is told by the file itself; any other file is refused.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "convert/picture.h"
#include "convert/settings.h"
#include "plus4/prg_image.h"

namespace tavrix {

// The longest file a Plus/4 can load: the load address and 64 KB.
constexpr size_t kMaxPrgFileSize = 2 + 0x10000;

// A file that is no picture program tavrix wrote, or one cut or altered since. what() is one
// line that says what the file is, without its name.
class NotTavrixPicture : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the first columns of an XS-DFLI line show, where the line's shift has moved its pixels
// to the right: the TED's background colour, as the Plus/4 does, or the pixels the shift
// pushed past the right edge, as tavrix's preview does.
enum class ShiftedInColumns { Background, Wrapped };

// $FF15 as BASIC leaves it after RUN, which no viewer changes: $71, white (colour 1,
// luminance 7), as a palette index.
constexpr int kBasicBackgroundEntry = 1 * 8 + 7;

// Everything a picture program holds besides the bytes tavrix writes around every picture:
// what decodePrg reads, and all that rebuildPrg needs to write the same program again.
struct PrgContents {
  OutputMode mode = OutputMode::Normal;
  std::vector<uint8_t> bitmap;     // 8000 bytes: row y's byte of cell column c at y * 40 + c
  std::vector<uint8_t> luminance;  // row group g's byte of cell column c at g * 40 + c, with
  std::vector<uint8_t> colour;     // 200 >> rowGroupShift(mode) groups
  std::array<int32_t, 200> lineShift{};  // XS-DFLI: each row's shift, 0-7; else all 0
};

struct DecodedPrg {
  Picture picture;  // 320x200, in the display colours of tavrix's preview
  OutputMode mode;  // Normal, Qfli, Dfli or XsDfli
  PrgContents contents;
};

// Recognises the mode by the load address, the length and the viewer's own bytes, requires
// every byte outside the picture to be as tavrix writes it, and rebuilds the picture.
// Throws NotTavrixPicture for anything else.
DecodedPrg decodePrg(std::span<const uint8_t> file, ShiftedInColumns shifted = ShiftedInColumns::Background);

// The program of these contents, made by the encoder's own functions: the layout of the
// mode, the raster routine of the line shifts, the picture's bytes at the encoder's addresses
// and the finishing move. The file is its first `length` bytes.
PrgImage rebuildPrg(const PrgContents& contents);

// How messages name a mode: "Normal", "QFLI", "DFLI", "XS-DFLI".
const char* modeName(OutputMode mode);

}  // namespace tavrix
