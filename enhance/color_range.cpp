#include "enhance/color_range.h"

#include <algorithm>

#include "convert/nearest.h"
#include "convert/stop.h"

namespace tavrix {

const float kCubeCorners[8][3] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1},
                                  {1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}};

void findCorners(const Plane<Colour>& colour, int y0, int y1, float found[8][4]) {
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < colour.width; ++x) {
      const Colour& t = colour.at(y, x);
      for (int k = 0; k < 8; ++k) {
        float d = rgbDistanceSquared(t.data(), kCubeCorners[k]);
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

void finishRangeTables(ColorRange level, RangeTables& tables) {
  auto& targets = tables.targets;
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
  if (level == ColorRange::High)
    for (int k = 0; k < 8; ++k)
      for (int c = 0; c < 3; ++c) targets[k][c] = float((double(targets[k][c]) + kCubeCorners[k][c]) / 2);

  for (int k = 0; k < 8; ++k)
    for (int c = 0; c < 3; ++c) {
      targets[k + 8][c] = float(targets[k][c] * kHalfLevel);
      tables.sources[k][c] = kCubeCorners[k][c];
      tables.sources[k + 8][c] = float(kCubeCorners[k][c] * kHalfLevel);
    }
}

RangeTables buildRangeTables(ColorRange level, const Plane<Colour>& colour) {
  RangeTables tables;
  startCorners(tables.targets);
  findCorners(colour, 0, colour.height, tables.targets);
  finishRangeTables(level, tables);
  return tables;
}

int nearestRangeTarget(const RangeTables& tables, const float e[3]) {
  return nearestEntry([&](int i) { return rgbDistanceSquared(e, tables.targets[i]); }, float(1e10), 0, 0, 15);
}

void decomposePixel(const RangeTables& tables, const float t[3], float out[3]) {
  float e[3] = {t[0], t[1], t[2]}, a[3] = {0, 0, 0};
  // 128 sequential choices, each compensating the error of the earlier ones.
  for (int step = 0; step < 128; ++step) {
    const int j = nearestRangeTarget(tables, e);
    for (int c = 0; c < 3; ++c) {
      e[c] = float(double(e[c]) + t[c] - tables.targets[j][c]);
      a[c] = float(double(a[c]) + tables.sources[j][c]);
    }
  }
  for (int c = 0; c < 3; ++c) out[c] = float(double(a[c]) / 128);
}

RangeTables stretchColorRange(ColorRange level, Plane<Colour>& colour) {
  const RangeTables tables = buildRangeTables(level, colour);
  for (int y = 0; y < colour.height; ++y) {
    throwIfStopped();
    for (int x = 0; x < colour.width; ++x) {
      Colour& c = colour.at(y, x);
      const Colour t = c;
      decomposePixel(tables, t.data(), c.data());
    }
  }
  return tables;
}

}  // namespace tavrix
