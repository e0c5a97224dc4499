#include "enhance/oversaturate.h"

#include <algorithm>

namespace tavrix {

void oversaturatePixel(const float in[3], float k, float out[3]) {
  const float r = in[0], g = in[1], b = in[2];
  float y = float(0.2126 * r + 0.7152 * g + 0.0722 * b);
  float p[3];
  for (int c = 0; c < 3; ++c) p[c] = float(double(in[c]) * k - double(y) * (double(k) - 1));

  float hi = std::max({p[0], p[1], p[2]});
  if (hi > 1) {
    float m = std::max({r, g, b});
    float t = float((1 - double(m)) / (double(hi) - m));
    for (int c = 0; c < 3; ++c) p[c] = float(double(p[c]) * t + double(in[c]) * (1 - double(t)));
  }
  float lo = std::min({p[0], p[1], p[2]});
  if (lo < 0) {
    float n = std::min({r, g, b});
    float t = float(double(n) / (double(n) - lo));
    for (int c = 0; c < 3; ++c) p[c] = float(double(p[c]) * t + double(in[c]) * (1 - double(t)));
  }
  for (int c = 0; c < 3; ++c) out[c] = p[c];
}

void decodingTable(float linear[256]) {
  for (int v = 0; v < 256; ++v) linear[v] = srgbToLinear(v);
}

float oversaturationFactor(Oversaturation level) { return float(oversaturatePercent(level) / 100.0); }

void oversaturateRows(const Picture& source, float k, const float linear[256], Plane<Colour>& colour, int y0, int y1) {
  for (int y = y0; y < y1; ++y) {
    const uint32_t* row = source.row(y);
    Colour* out = colour.row(y);
    for (int x = 0; x < source.width; ++x) {
      const float in[3] = {linear[redOf(row[x])], linear[greenOf(row[x])], linear[blueOf(row[x])]};
      oversaturatePixel(in, k, out[x].data());
    }
  }
}

void oversaturate(const Picture& source, Oversaturation level, Plane<Colour>& colour) {
  float linear[256];
  decodingTable(linear);
  oversaturateRows(source, oversaturationFactor(level), linear, colour, 0, source.height);
}

}  // namespace tavrix
