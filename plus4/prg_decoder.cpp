#include "plus4/prg_decoder.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "convert/palette.h"
#include "plus4/addresses.h"
#include "plus4/prg_image.h"
#include "plus4/raster_routine.h"

namespace tavrix {
namespace {

constexpr int kWidth = 320, kHeight = 200, kCells = kWidth / 8;
constexpr OutputMode kModes[] = {OutputMode::Normal, OutputMode::Qfli, OutputMode::Dfli, OutputMode::XsDfli};

[[noreturn]] void refuse(const std::string& what) { throw NotTavrixPicture(what); }

// 28650 as "28,650".
std::string grouped(size_t n) {
  std::string digits = std::to_string(n), s;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) s += ',';
    s += digits[i];
  }
  return s;
}

std::string hex(int value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "$%0*X", digits, unsigned(value));
  return text;
}

int fileOffset(int address) { return address - 0x1000 + 2; }

// A finished program of `mode` with every picture byte zero: what tavrix writes around a
// picture. XS-DFLI's routine holds the shifts given.
PrgImage emptyProgram(OutputMode mode, std::span<const int32_t> lineShift) {
  PrgImage prg;
  assemblePrgImage(prg, mode);
  if (mode == OutputMode::XsDfli) writeRasterRoutine(prg, lineShift);
  finishPrgImage(prg, mode);
  return prg;
}

// Where the TED reads a picture's bytes: Normal's are moved to BASIC's GRAPHIC 1 screen.
struct PictureAddresses {
  int rowGroupShift, attributeMove, bitmapMove;
  explicit PictureAddresses(OutputMode mode)
      : rowGroupShift(tavrix::rowGroupShift(mode)),
        attributeMove(mode == OutputMode::Normal ? kNormalAttributeMove : 0),
        bitmapMove(mode == OutputMode::Normal ? kNormalBitmapMove : 0) {}
  int bitmap(int y, int x) const { return bitmapAddress(y, x) - bitmapMove; }
  int luminance(int g, int c) const { return luminanceAddress(rowGroupShift, g, c) - attributeMove; }
  int colour(int g, int c) const { return colourAddress(rowGroupShift, g, c) - attributeMove; }
};

// The mode, from the load address, the header and the viewer's first bytes, then the length.
OutputMode recognise(std::span<const uint8_t> file) {
  const size_t size = file.size();
  if (size == 0) refuse("empty file");
  if (size < 2) refuse("1 byte, too short for a Plus/4 program");
  if (size > kMaxPrgFileSize) refuse("more than " + grouped(kMaxPrgFileSize) + " bytes, longer than any Plus/4 program");
  const int load = file[0] | file[1] << 8;
  if (load == 0x1001) refuse("a BASIC program (it loads at $1001), not a picture made by tavrix");
  if (load != 0x1000) refuse("a program that loads at " + hex(load, 4) + ", not a picture made by tavrix");

  // Whether the file holds the image's bytes at offsets from..to-1, as far as it reaches.
  auto agrees = [&](const PrgImage& image, int from, int to) {
    for (size_t i = size_t(from); i < size_t(to) && i < size; ++i)
      if (file[i] != image.bytes[i]) return false;
    return true;
  };
  const std::array<int32_t, kHeight> noShifts{};
  std::vector<OutputMode> candidates;
  for (OutputMode mode : kModes) {
    const PrgImage image = emptyProgram(mode, noShifts);
    // The BASIC line, then the viewer: QFLI's and DFLI's whole, XS-DFLI's up to the first
    // line shift, at $2026.
    const int viewer = fileOffset(0x2000);
    const int viewerEnd = viewer + (mode == OutputMode::Qfli   ? kQfliViewerLength
                                    : mode == OutputMode::Dfli ? kDfliViewerLength
                                    : mode == OutputMode::XsDfli ? 0x26
                                                                 : 0);
    if (agrees(image, 2, fileOffset(0x1010)) && agrees(image, viewer, viewerEnd)) candidates.push_back(mode);
  }
  if (candidates.empty()) {
    const PrgImage normal = emptyProgram(OutputMode::Normal, noShifts), dfli = emptyProgram(OutputMode::Dfli, noShifts);
    if (!agrees(normal, 2, fileOffset(0x1010)) && !agrees(dfli, 2, fileOffset(0x1010)))
      refuse("a program that loads at $1000 but does not begin as tavrix's pictures do");
    refuse("begins as tavrix's pictures do, but its code at $2000 is none of tavrix's viewers");
  }
  if (candidates.size() > 1) refuse("cut short: " + grouped(size) + " bytes, too few to tell which tavrix picture it was");
  const OutputMode mode = candidates[0];
  const size_t length = size_t(prgLengthFor(mode));
  if (size < length)
    refuse(std::string("a tavrix ") + modeName(mode) + " picture cut short: " + grouped(size) + " of its " +
           grouped(length) + " bytes");
  if (size > length)
    refuse(std::string("a tavrix ") + modeName(mode) + " picture with " + grouped(size - length) +
           " bytes too many (" + grouped(size) + " where it has " + grouped(length) + ")");
  return mode;
}

}  // namespace

PrgImage rebuildPrg(const PrgContents& contents) {
  const OutputMode mode = contents.mode;
  const int shift = rowGroupShift(mode), groups = kHeight >> shift;
  PrgImage prg;
  assemblePrgImage(prg, mode);
  if (mode == OutputMode::XsDfli) writeRasterRoutine(prg, contents.lineShift);
  for (int y = 0; y < kHeight; ++y)
    for (int c = 0; c < kCells; ++c) prg.at(bitmapAddress(y, 8 * c)) = contents.bitmap.at(size_t(y * kCells + c));
  for (int g = 0; g < groups; ++g)
    for (int c = 0; c < kCells; ++c) {
      prg.at(luminanceAddress(shift, g, c)) = contents.luminance.at(size_t(g * kCells + c));
      prg.at(colourAddress(shift, g, c)) = contents.colour.at(size_t(g * kCells + c));
    }
  finishPrgImage(prg, mode);
  return prg;
}

const char* modeName(OutputMode mode) {
  switch (mode) {
    case OutputMode::Normal: return "Normal";
    case OutputMode::Qfli: return "QFLI";
    case OutputMode::Dfli: return "DFLI";
    case OutputMode::XsDfli: return "XS-DFLI";
    case OutputMode::NormalWithoutViewer: break;
  }
  return "unviewable";
}

DecodedPrg decodePrg(std::span<const uint8_t> file, ShiftedInColumns shifted) {
  const OutputMode mode = recognise(file);
  auto at = [&](int address) { return file[size_t(fileOffset(address))]; };

  // $FF07's value: 40 columns (8) plus the scroll. A value out of 8..15 is caught below, as
  // its routine is rebuilt with another one.
  std::array<int32_t, kHeight> lineShift{};
  if (mode == OutputMode::XsDfli)
    for (int y = 0; y < kHeight; ++y) lineShift[size_t(y)] = (at(lineShiftAddress(y)) - 8) & 7;

  // Every byte but the picture's must be as tavrix writes it.
  const PictureAddresses where(mode);
  const PrgImage expected = emptyProgram(mode, lineShift);
  std::vector<bool> picture(file.size(), false);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; x += 8) picture[size_t(fileOffset(where.bitmap(y, x)))] = true;
  for (int g = 0; g < kHeight >> where.rowGroupShift; ++g)
    for (int c = 0; c < kWidth / 8; ++c) {
      picture[size_t(fileOffset(where.luminance(g, c)))] = true;
      picture[size_t(fileOffset(where.colour(g, c)))] = true;
    }
  for (size_t i = 0; i < file.size(); ++i)
    if (!picture[i] && file[i] != expected.bytes[i])
      refuse(std::string("an altered tavrix ") + modeName(mode) + " picture: " + hex(int(i) - 2 + 0x1000, 4) +
             " holds " + hex(file[i], 2) + " where tavrix writes " + hex(expected.bytes[i], 2));

  DecodedPrg decoded{Picture(kWidth, kHeight), mode, {}};
  PrgContents& read = decoded.contents;
  read.mode = mode;
  read.lineShift = lineShift;
  const int groups = kHeight >> where.rowGroupShift;
  read.bitmap.resize(size_t(kHeight) * kCells);
  read.luminance.resize(size_t(groups) * kCells);
  read.colour.resize(size_t(groups) * kCells);
  for (int y = 0; y < kHeight; ++y)
    for (int c = 0; c < kCells; ++c) read.bitmap[size_t(y * kCells + c)] = at(where.bitmap(y, 8 * c));
  for (int g = 0; g < groups; ++g)
    for (int c = 0; c < kCells; ++c) {
      read.luminance[size_t(g * kCells + c)] = at(where.luminance(g, c));
      read.colour[size_t(g * kCells + c)] = at(where.colour(g, c));
    }

  // Bit 1 shows the colour byte's high nibble at the luminance byte's low one, bit 0 the
  // other two; the TED reads three bits of luminance.
  std::array<uint32_t, kWidth> row{};
  for (int y = 0; y < kHeight; ++y) {
    const int g = y >> where.rowGroupShift;
    for (int x = 0; x < kWidth; ++x) {
      const int c = x / 8;
      const bool bit = (read.bitmap[size_t(y * kCells + c)] & (0x80 >> (x & 7))) != 0;
      const int colour = read.colour[size_t(g * kCells + c)], luminance = read.luminance[size_t(g * kCells + c)];
      const int hue = bit ? colour >> 4 : colour & 15;
      const int luma = (bit ? luminance : luminance >> 4) & 7;
      row[size_t(x)] = displayColor(hue * 8 + luma);
    }
    // The TED's scroll moves the line right; what leaves on the right is not shown.
    const int shift = lineShift[size_t(y)];
    for (int x = 0; x < kWidth; ++x) {
      uint32_t& pixel = decoded.picture.at(y, x);
      if (x >= shift) pixel = row[size_t(x - shift)];
      else if (shifted == ShiftedInColumns::Wrapped) pixel = row[size_t(x - shift + kWidth)];
      else pixel = displayColor(kBasicBackgroundEntry);
    }
  }
  return decoded;
}

}  // namespace tavrix
