#pragma once
// PrgImage: the load address $1000 followed by the Plus/4 memory $1000-$7FFF.
// The .prg file is its first `length` bytes.
#include <array>
#include <cstddef>
#include <cstdint>

#include "convert/settings.h"

namespace tavrix {

constexpr int kPrgImageSize = 2 + 0x7000;  // 28,674

struct PrgImage {
  std::array<uint8_t, kPrgImageSize> bytes{};
  int length = 0;  // the bytes the .prg file takes: 0 until a conversion has finished

  // Plus/4 address A lives at byte A - $1000 + 2.
  uint8_t& at(int address) { return bytes[size_t(address - 0x1000 + 2)]; }
  uint8_t at(int address) const { return bytes[size_t(address - 0x1000 + 2)]; }
};

// Every fixed piece of BASIC and machine code that goes into a program image.
constexpr int kViewerTemplatesSize = 283;
extern const std::array<uint8_t, kViewerTemplatesSize> kViewerTemplates;

// Ranges of kViewerTemplates.
constexpr int kSysLineAt = 0, kSysLineLength = 18;
constexpr int kDfliViewerAt = 18, kDfliViewerLength = 112;
constexpr int kQfliViewerAt = 130, kQfliViewerLength = 82;
constexpr int kGraphicLineAt = 212, kGraphicLineLength = 14;
constexpr int kRasterPiecesAt = 226;

// The Normal mode's program shows the picture on BASIC's GRAPHIC 1 screen: its attributes
// move from $6000 down to $1800 and its bitmap from $4000 down to $2000.
constexpr int kNormalAttributeMove = 0x4800, kNormalBitmapMove = 0x2000;

// The program's length after a conversion in each output mode (without a viewer: the whole image).
int prgLengthFor(OutputMode mode);

// Clears the image and lays down the header and, in QFLI and DFLI, the viewer routine.
void assemblePrgImage(PrgImage& prg, OutputMode mode);
// The Normal mode's move to BASIC's GRAPHIC 1 screen, and the program's length.
void finishPrgImage(PrgImage& prg, OutputMode mode);

}  // namespace tavrix
