#pragma once
// XS-DFLI's viewer: the generated routine that sets the TED's scroll on every line pair, for
// the shifts the line-shift stages chose (reduce/line_shifts.h).
#include <cstdint>
#include <span>

#include "plus4/prg_image.h"

namespace tavrix {

constexpr int kRasterRoutineLength = 2761;  // $2000-$2AC8

// The routine itself, at $2000, for the 200 line shifts given.
void writeRasterRoutine(PrgImage& prg, std::span<const int32_t> lineShift);
// Where the routine holds row y's shift, as $FF07's value (shift + 8: 40 columns). Piece p
// stores the values of rows 2p - 1 and 2p; rows 0 and 199 are also held in piece 0's first
// and piece 100's second place, which stand for no row.
int lineShiftAddress(int y);

}  // namespace tavrix
