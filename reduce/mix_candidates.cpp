#include "reduce/mix_candidates.h"

#include <utility>

#include "convert/nearest.h"
#include "convert/stop.h"

namespace tavrix {

int nearestMatch(const PaletteTables& palette, const float goal[3]) {
  return nearestEntry([&](int j) { return rgbDistanceSquared(goal, palette.match(j)); }, float(1e10), kFirstEntry);
}

void sortByLightness(const PaletteTables& palette, uint8_t list[16]) {
  for (int i = 0; i < 15; ++i)
    for (int j = i + 1; j < 16; ++j)
      if (palette.lab[list[i]][0] > palette.lab[list[j]][0]) std::swap(list[i], list[j]);
}

void mixCandidates(const PaletteTables& palette, const Plane<Colour>& target, Plane<CandidateList>& plans,
                   Plane<Colour>& mixed, Picture& preview) {
  for (int y = 0; y < target.height; ++y) {
    throwIfStopped();
    uint32_t* row = preview.row(y);
    for (int x = 0; x < target.width; ++x) {
      const MixResult r = mixPixel(palette, target.at(y, x).data());
      std::copy_n(r.sorted, 16, plans.at(y, x).begin());
      mixed.at(y, x) = {r.mean[0], r.mean[1], r.mean[2]};
      row[x] = rgbWord(linearToSrgb(r.mean[0]), linearToSrgb(r.mean[1]), linearToSrgb(r.mean[2]));
    }
  }
}

}  // namespace tavrix
