#include "reduce/dither.h"

#include <algorithm>

#include "convert/nearest.h"
#include "convert/stop.h"
#include "reduce/diffusion.h"

namespace tavrix {

const int kBayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

namespace {

void pickChoices(const PaletteTables& palette, const DitherChoices& choices, Plane<LabPair>& labPairs, auto choose) {
  for (int y = 0; y < labPairs.height; ++y)
    for (int x = 0; x < labPairs.width; ++x) {
      const float* lab = palette.lab[choices.entry(y, x, choose(y, x))];
      std::copy_n(lab, 3, labPairs.at(y, x).dithered.begin());
    }
}

}  // namespace

void mixedLab(const Plane<Colour>& mixed, Plane<LabPair>& labPairs) {
  for (int y = 0; y < mixed.height; ++y)
    for (int x = 0; x < mixed.width; ++x) {
      const Colour& m = mixed.at(y, x);
      labPairs.at(y, x).mixed = linearToLab(m[0], m[1], m[2]);
    }
}

void patternDither(const PaletteTables& palette, const DitherChoices& choices, Plane<LabPair>& labPairs) {
  pickChoices(palette, choices, labPairs, [](int y, int x) { return kBayer4[y % 4][x % 4]; });
}

void randomDither(const PaletteTables& palette, const DitherChoices& choices, Random& random,
                  Plane<LabPair>& labPairs) {
  pickChoices(palette, choices, labPairs, [&](int, int) { return random.next16(); });
}

Lab clampedLab(const Colour& colour) {
  return linearToLab(std::clamp(colour[0], 0.0f, 1.0f), std::clamp(colour[1], 0.0f, 1.0f),
                     std::clamp(colour[2], 0.0f, 1.0f));
}

void noDither(const Plane<Colour>& mixed, Plane<LabPair>& labPairs) {
  for (int y = 0; y < mixed.height; ++y)
    for (int x = 0; x < mixed.width; ++x) labPairs.at(y, x).dithered = clampedLab(mixed.at(y, x));
}

void diffuseError(const PaletteTables& palette, Plane<Colour>& mixed, Plane<LabPair>& labPairs, int y, int x, int p) {
  const int h = mixed.height, w = mixed.width;
  std::copy_n(palette.lab[p], 3, labPairs.at(y, x).dithered.begin());
  // The error is measured in linear RGB from the unclamped colour, though p was chosen in Lab.
  const Colour& current = mixed.at(y, x);
  const float* shown = palette.display(p);
  float e[3];
  for (int c = 0; c < 3; ++c) e[c] = float(double(current[c]) - shown[c]);
  if (x < w - 1) diffuse(mixed.at(y, x + 1), e, 7);
  if (y < h - 1) {
    if (x > 0) diffuse(mixed.at(y + 1, x - 1), e, 3);
    diffuse(mixed.at(y + 1, x), e, 5);
    if (x < w - 1) diffuse(mixed.at(y + 1, x + 1), e, 1);
  }
}

void floydSteinberg(const PaletteTables& palette, Plane<Colour>& mixed, Plane<LabPair>& labPairs) {
  // Each pixel takes the error of the ones before it: in scan order.
  for (int y = 0; y < mixed.height; ++y) {
    throwIfStopped();
    for (int x = 0; x < mixed.width; ++x) {
      const Lab lab = clampedLab(mixed.at(y, x));
      const int p =
          nearestEntry([&](int j) { return labDistanceSquared(lab.data(), palette.lab[j]); }, float(1e15), kFirstEntry);
      diffuseError(palette, mixed, labPairs, y, x, p);
    }
  }
}

void blendLabPairRows(Plane<LabPair>& labPairs, int y0, int y1) {
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < labPairs.width; ++x) {
      LabPair& p = labPairs.at(y, x);
      for (int k = 0; k < 3; ++k) p.dithered[k] = float(0.5 * p.dithered[k] + 0.5 * p.mixed[k]);
    }
}

void blendLabPairs(Plane<LabPair>& labPairs) { blendLabPairRows(labPairs, 0, labPairs.height); }

}  // namespace tavrix
