#include "plus4/raster_routine.h"

#include <algorithm>

namespace tavrix {

void writeRasterRoutine(PrgImage& prg, std::span<const int32_t> lineShift) {
  const auto& tpl = kViewerTemplates;
  int at = 0x2000;
  auto put = [&](uint8_t b) { prg.at(at++) = b; };
  auto copy = [&](int from, int to) {
    for (int i = from; i <= to; ++i) put(tpl[size_t(i)]);
  };
  copy(226, 256);  // prologue: sync, bitmap base, wait for raster line 2
  for (int p = 0; p <= 100; ++p) {
    copy(257, 263);
    put(uint8_t(lineShift[size_t(std::max(2 * p - 1, 0))] + 8));  // $FF07: 40 columns + scroll
    copy(264, 269);
    put(uint8_t(lineShift[size_t(std::min(2 * p, 199))] + 8));
    copy(270, 270);
    put(uint8_t(((p + 1) & 3) * 8 + 0x60));  // $FF14 of the next line pair
    copy(271, 274);
    put(uint8_t(((p + 2) & 3) * 2 + 0x39));  // $FF06 of the next line pair
    copy(275, 279);
  }
  copy(280, 282);  // JMP $2001
}

int lineShiftAddress(int y) {
  // Piece p (27 bytes from $201F) loads row 2p - 1's value at +7 and row 2p's at +14.
  constexpr int kPieces = 0x201F, kPiece = 27;
  return y % 2 == 1 ? kPieces + kPiece * ((y + 1) / 2) + 7 : kPieces + kPiece * (y / 2) + 14;
}

}  // namespace tavrix
