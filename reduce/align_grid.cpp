#include "reduce/align_grid.h"

#include <algorithm>
#include <climits>

#include "convert/nearest.h"

namespace tavrix {

void storeNearestEntries(const PaletteTables& palette, const Plane<Colour>& mixed, const Plane<CandidateList>& plans,
                         Plane<uint8_t>& gridEntries) {
  for (int y = 0; y < mixed.height; ++y)
    for (int x = 0; x < mixed.width; ++x) {
      const Colour& m = mixed.at(y, x);
      const Lab lab = linearToLab(m[0], m[1], m[2]);
      gridEntries.at(y, x) = uint8_t(nearestEntry([&](int j) { return labDistanceSquared(lab.data(), palette.lab[j]); },
                                                  float(1e14), plans.at(y, x)[0]));
    }
}

GridOffset searchGridOffset(const Plane<uint8_t>& gridEntries) {
  int presence[128] = {};
  int bestTotal = INT_MAX;
  GridOffset best;
  // The search counts 8x8 cells whatever the output mode's colour-map height.
  for (int dy = 0; dy < 8; ++dy)
    for (int dx = 0; dx < 8; ++dx) {
      int total = 0;
      for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 40; ++c) {
          for (int y = 8 * r + dy; y < 8 * r + dy + 8; ++y)
            for (int x = 8 * c + dx; x < 8 * c + dx + 8; ++x) presence[gridEntries.at(y, x)] = 1;
          for (int j = kFirstEntry; j <= kLastEntry; ++j) {
            total += presence[j];
            presence[j] = 0;
          }
        }
      if (total < bestTotal) {  // ties keep the first offset: smallest dy, then dx
        bestTotal = total;
        best = {dy, dx};
      }
    }
  return best;
}

void cutToWindow(GridOffset o, Plane<Colour>& mixed, Plane<CandidateList>& plans, Plane<uint8_t>& gridEntries,
                 Picture& preview) {
  Picture cut(320, 200);
  for (int y = 0; y < 200; ++y) std::copy_n(preview.row(y + o.dy) + o.dx, 320, cut.row(y));
  preview = std::move(cut);
  mixed.keepWindow(o.dy, o.dx, 320, 200);
  plans.keepWindow(o.dy, o.dx, 320, 200);
  gridEntries.keepWindow(o.dy, o.dx, 320, 200);
}

void alignCellGrid(const PaletteTables& palette, Plane<Colour>& mixed, Plane<CandidateList>& plans,
                   Plane<uint8_t>& gridEntries, Picture& preview) {
  storeNearestEntries(palette, mixed, plans, gridEntries);
  cutToWindow(searchGridOffset(gridEntries), mixed, plans, gridEntries, preview);
}

}  // namespace tavrix
