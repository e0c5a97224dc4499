#include "convert/lab_distances.h"

#include <algorithm>

namespace tavrix {

PaletteLabSoA::PaletteLabSoA(const PaletteTables& p) {
  for (int j = 0; j < 128; ++j) {
    l[j] = p.lab[j][0], a[j] = p.lab[j][1], b[j] = p.lab[j][2];
    const bool used = j >= kFirstEntry;
    nl[j] = used ? float(-2 * l[j]) : 0, na[j] = used ? float(-2 * a[j]) : 0, nb[j] = used ? float(-2 * b[j]) : 0;
    p2[j] = used ? float(l[j] * l[j] + a[j] * a[j] + b[j] * b[j]) : 1e30f;
    if (used) maxP2 = std::max(maxP2, p2[j]);
  }
}

}  // namespace tavrix
