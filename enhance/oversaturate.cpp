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

void oversaturateRows(ConversionState& s, const float linear[256], int y0, int y1) {
  const float k = float(oversaturatePercent(s.settings.oversaturation) / 100.0);
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < s.width(); ++x) {
      const uint8_t* src = s.sourceBytes.rgb(y, x);
      const float in[3] = {linear[src[0]], linear[src[1]], linear[src[2]]};
      float out[3];
      oversaturatePixel(in, k, out);
      float* working = s.work.working(y, x);
      float* target = s.work.target(y, x);
      float* unsharpened = s.work.unsharpened(y, x);
      for (int c = 0; c < 3; ++c) working[c] = target[c] = unsharpened[c] = out[c];
    }
}

void oversaturate(ConversionState& s) {
  float linear[256];
  decodingTable(linear);
  oversaturateRows(s, linear, 0, s.height());
}

}  // namespace tavrix
