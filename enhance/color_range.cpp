#include "enhance/color_range.h"

#include <algorithm>

namespace tavrix {

const float kCubeCorners[8][3] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1},
                                  {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}};

void findCorners(const ConversionState& s, int y0, int y1, float found[8][4]) {
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < s.width(); ++x) {
      const float* t = s.work.target(y, x);
      for (int k = 0; k < 8; ++k) {
        float d = rgbDistanceSquared(t, kCubeCorners[k]);
        if (found[k][3] > d) {
          for (int c = 0; c < 3; ++c) found[k][c] = std::max(t[c], 0.0f);
          found[k][3] = d;
        }
      }
    }
}

void startCorners(float found[8][4]) {
  for (int k = 0; k < 8; ++k) found[k][0] = found[k][1] = found[k][2] = 0, found[k][3] = float(1e13);
}

void finishRangeTables(ConversionState& s) {
  auto& targets = s.rangeTargets;
  // Black and white do not set the reference radius.
  float radius = targets[1][3];
  for (int k = 2; k <= 6; ++k) radius = std::min(radius, targets[k][3]);

  for (int k = 0; k < 8; ++k) {
    float d = targets[k][3];
    if (d > 0) {
      float o = std::min(float(double(radius) / d), 1.0f);
      for (int c = 0; c < 3; ++c)
        targets[k][c] = float(double(targets[k][c]) * o + double(kCubeCorners[k][c]) * (1 - double(o)));
    }
  }
  if (s.settings.colorRange == ColorRange::High)
    for (int k = 0; k < 8; ++k)
      for (int c = 0; c < 3; ++c) targets[k][c] = float((double(targets[k][c]) + kCubeCorners[k][c]) / 2);

  for (int k = 0; k < 8; ++k)
    for (int c = 0; c < 3; ++c) {
      targets[k + 8][c] = float(targets[k][c] * kHalfLevel);
      s.rangeSources[k][c] = kCubeCorners[k][c];
      s.rangeSources[k + 8][c] = float(kCubeCorners[k][c] * kHalfLevel);
    }
}

void buildRangeTables(ConversionState& s) {
  startCorners(s.rangeTargets);
  findCorners(s, 0, s.height(), s.rangeTargets);
  finishRangeTables(s);
}

int nearestRangeTarget(const ConversionState& s, const float e[3]) {
  float best = float(1e10);
  int j = 0;
  for (int i = 0; i < 16; ++i) {
    float d = rgbDistanceSquared(e, s.rangeTargets[i]);
    if (d < best) {  // strict: the lowest row wins ties
      best = d;
      j = i;
    }
  }
  return j;
}

void decomposePixel(const ConversionState& s, const float t[3], float out[3]) {
  float e[3] = {t[0], t[1], t[2]}, a[3] = {0, 0, 0};
  // 128 sequential choices, each compensating the error of the earlier ones.
  for (int step = 0; step < 128; ++step) {
    const int j = nearestRangeTarget(s, e);
    for (int c = 0; c < 3; ++c) {
      e[c] = float(double(e[c]) + t[c] - s.rangeTargets[j][c]);
      a[c] = float(double(a[c]) + s.rangeSources[j][c]);
    }
  }
  for (int c = 0; c < 3; ++c) out[c] = float(double(a[c]) / 128);
}

void storeStretched(ConversionState& s, int y, int x, const float out[3]) {
  float* working = s.work.working(y, x);
  float* target = s.work.target(y, x);
  float* unsharpened = s.work.unsharpened(y, x);
  for (int c = 0; c < 3; ++c) working[c] = target[c] = unsharpened[c] = out[c];
}

void stretchColorRange(ConversionState& s) {
  buildRangeTables(s);
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      float out[3];
      decomposePixel(s, s.work.target(y, x), out);
      storeStretched(s, y, x, out);
    }
}

}  // namespace tavrix
