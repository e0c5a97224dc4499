#include "plus4/addresses.h"

namespace tavrix {

int luminanceAddress(int shift, int g, int c) {
  if (shift == 2) return 0x6000 + (g & 1) * 0x800 + (g >> 1) * 40 + c;
  if (shift == 1) return 0x6000 + (g & 3) * 0x800 + (g >> 2) * 40 + c;
  return 0x6000 + g * 40 + c;
}

int colourAddress(int shift, int g, int c) { return luminanceAddress(shift, g, c) + 0x400; }

int bitmapAddress(int y, int x) { return 0x4000 + (y >> 3) * 320 + (y & 7) + (x >> 3) * 8; }

}  // namespace tavrix
