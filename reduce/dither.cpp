#include "reduce/dither.h"

#include <algorithm>

namespace tavrix {

const int kBayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

namespace {

void setLab(float* dst, const float* lab) { std::copy_n(lab, 3, dst); }

// Adds n/16 of the error to a neighbour's working colour.
void diffuse(float* w, const float e[3], int n) {
  for (int c = 0; c < 3; ++c) w[c] = float(double(w[c]) + double(e[c]) * n / 16);
}

int nearestLabEntry(const PaletteTables& palette, const float* lab) {
  float best = float(1e15);
  int p = kFirstEntry;
  for (int j = kFirstEntry; j <= kLastEntry; ++j) {
    float d = labDistanceSquared(lab, palette.lab[j]);
    if (d < best) {  // strict: the lowest index wins ties
      best = d;
      p = j;
    }
  }
  return p;
}

}  // namespace

void pickCandidates(ConversionState& s, Random& random) {
  const bool randomDither = s.settings.dither == Dither::Random;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      const int k = randomDither ? random.next16() : kBayer4[y % 4][x % 4];
      setLab(s.labPairs.dithered(y, x), s.palette.lab[s.candidates.list(y, x)[k]]);
    }
}

std::array<float, 3> clampedLab(const float* colour) {
  return linearToLab(std::clamp(colour[0], 0.0f, 1.0f), std::clamp(colour[1], 0.0f, 1.0f),
                     std::clamp(colour[2], 0.0f, 1.0f));
}

void diffuseError(ConversionState& s, int y, int x, int p) {
  const int h = s.height(), w = s.width();
  setLab(s.labPairs.dithered(y, x), s.palette.lab[p]);
  // The error is measured in linear RGB from the unclamped colour, though p was chosen in Lab.
  const float* current = s.work.working(y, x);
  const float* shown = s.palette.display(p);
  float e[3];
  for (int c = 0; c < 3; ++c) e[c] = float(double(current[c]) - shown[c]);
  if (x < w - 1) diffuse(s.work.working(y, x + 1), e, 7);
  if (y < h - 1) {
    if (x > 0) diffuse(s.work.working(y + 1, x - 1), e, 3);
    diffuse(s.work.working(y + 1, x), e, 5);
    if (x < w - 1) diffuse(s.work.working(y + 1, x + 1), e, 1);
  }
}

void blendLabPairs(ConversionState& s, int y0, int y1) {
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < s.width(); ++x) {
      float* dithered = s.labPairs.dithered(y, x);
      const float* mixed = s.labPairs.mixed(y, x);
      for (int k = 0; k < 3; ++k) dithered[k] = float(0.5 * dithered[k] + 0.5 * mixed[k]);
    }
}

void buildLabPairs(ConversionState& s, Random& random) {
  const int h = s.height(), w = s.width();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float* m = s.work.working(y, x);
      setLab(s.labPairs.mixed(y, x), linearToLab(m[0], m[1], m[2]).data());
    }

  switch (s.settings.dither) {
    case Dither::Random:
    case Dither::Pattern: pickCandidates(s, random); break;
    case Dither::FloydSteinberg:
      // Each pixel takes the error of the ones before it: in scan order.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const auto lab = clampedLab(s.work.working(y, x));
          diffuseError(s, y, x, nearestLabEntry(s.palette, lab.data()));
        }
      break;
    case Dither::None:
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) setLab(s.labPairs.dithered(y, x), clampedLab(s.work.working(y, x)).data());
      break;
    case Dither::MixAware: return;  // it dithers once it knows the cells' pairs
  }
  blendLabPairs(s, 0, h);
}

}  // namespace tavrix
