#include "reduce/mix_aware.h"

#include <algorithm>
#include <cmath>

#include "reduce/cell_pairs.h"

namespace tavrix {

std::array<float, 3> weightedLab(const float* linear) {
  std::array<float, 3> lab = linearToLab(std::clamp(linear[0], 0.0f, 1.0f), std::clamp(linear[1], 0.0f, 1.0f),
                                         std::clamp(linear[2], 0.0f, 1.0f));
  // Colour counts 0.3 as much as lightness: a cell's two colours can mix lightness far
  // better than hue, and shapes and shading are seen in lightness. At 0.5 the pairs kept hue
  // better but the blurred lightness no better than Floyd-Steinberg's in Normal and QFLI.
  lab[1] *= 0.3f;
  lab[2] *= 0.3f;
  return lab;
}

double squaredDistance(const float* p, const float* q) {
  const double dl = double(p[0]) - q[0], da = double(p[1]) - q[1], db = double(p[2]) - q[2];
  return dl * dl + da * da + db * db;
}

MixTable::MixTable(const PaletteTables& palette) : mixes(new Mix[kPairs]) {
  for (int j = 0; j < 128; ++j) {
    const auto lab = weightedLab(palette.display(j));
    std::copy(lab.begin(), lab.end(), lw[j]);
  }
}

void MixTable::fill(const PaletteTables& palette, int firstA, int endA) {
  for (int a = firstA; a < endA; ++a)
    for (int b = a + 1; b <= kLastEntry; ++b) {
      Mix& m = mixes[pairIndex(a, b)];
      // The noise a mix makes: its colour counts twice its lightness, since the eye merges
      // a lightness dither more readily than a hue dither.
      const double dl = double(lw[a][0]) - lw[b][0], da = double(lw[a][1]) - lw[b][1], db = double(lw[a][2]) - lw[b][2];
      const double spread = 0.5 * dl * dl + da * da + db * db;
      for (int k = 0; k < kSteps; ++k) {
        const double t = k / 16.0;
        float mixed[3];
        for (int c = 0; c < 3; ++c) mixed[c] = float((1 - t) * palette.display(a)[c] + t * palette.display(b)[c]);
        const auto lab = weightedLab(mixed);
        m.l[k] = lab[0], m.a[k] = lab[1], m.b[k] = lab[2];
        m.spread[k] = float(0.3 * t * (1 - t) * spread);
      }
      for (int c = 0; c < 3; ++c) {
        const float* steps = c == 0 ? m.l : c == 1 ? m.a : m.b;
        m.allLo[c] = *std::min_element(steps, steps + kSteps);
        m.allHi[c] = *std::max_element(steps, steps + kSteps);
      }
    }
}

namespace {

int nearestEntry(const MixTable& t, const float* lw) {
  double best = INFINITY;
  int nearest = kFirstEntry;
  for (int j = kFirstEntry; j <= kLastEntry; ++j) {
    const double d = squaredDistance(lw, t.lw[j]);
    if (d < best) {  // strict: the lowest index wins ties
      best = d;
      nearest = j;
    }
  }
  return nearest;
}

CellPair selectMixPair(const ConversionState& s, int g, int c) {
  const MixTable& t = *s.mixTable;
  const CellWindow win = cellWindow(s, g, c);
  std::vector<std::array<float, 3>> lw;
  std::vector<int> nearest;
  std::vector<const uint8_t*> lists;
  for (int y = win.r0; y <= win.r1; ++y)
    for (int x = win.x0; x <= win.x1; ++x) {
      lw.push_back(weightedLab(s.work.working(y, x)));
      nearest.push_back(nearestEntry(t, lw.back().data()));
      lists.push_back(s.candidates.list(y, x));
    }
  const std::vector<int> candidates = cellCandidates(nearest, lists);
  double best = INFINITY;
  CellPair pair;
  for (size_t i = 0; i < candidates.size(); ++i)
    for (size_t j = i + 1; j < candidates.size(); ++j) {
      const MixTable::Mix& m = t.mix(candidates[i], candidates[j]);
      double sum = 0;
      for (const auto& v : lw) sum += pixelCost(m, v.data());
      if (sum < best) {  // strict: the first pair in ascending order wins ties
        best = sum;
        pair = {candidates[i], candidates[j]};
      }
    }
  return pair;
}

void diffuse(float* w, const float e[3], int n) {
  for (int c = 0; c < 3; ++c) w[c] = float(double(w[c]) + double(e[c]) * n / 16);
}

}  // namespace

void buildMixTable(ConversionState& s) {
  auto t = std::make_shared<MixTable>(s.palette);
  t->fill(s.palette, kFirstEntry, kLastEntry);
  s.mixTable = std::move(t);
}

std::vector<int> cellCandidates(const std::vector<int>& nearest, const std::vector<const uint8_t*>& lists) {
  bool in[128] = {};
  for (int e : nearest) in[e] = true;
  int count[128] = {};
  for (const uint8_t* list : lists)
    for (int k = 0; k < 16; ++k) ++count[list[k]];
  for (int n = 0; n < 12; ++n) {
    int most = 0;
    for (int j = kFirstEntry; j <= kLastEntry; ++j)
      if (count[j] > count[most]) most = j;  // strict: the lower entry wins ties
    if (count[most] == 0) break;
    in[most] = true;
    count[most] = 0;
  }
  std::vector<int> candidates;
  for (int j = kFirstEntry; j <= kLastEntry; ++j)
    if (in[j]) candidates.push_back(j);
  if (candidates.size() == 1) {
    const int other = candidates[0] == kFirstEntry ? kFirstEntry + 1 : kFirstEntry;
    candidates.insert(other < candidates[0] ? candidates.begin() : candidates.end(), other);
  }
  return candidates;
}

double pixelCost(const MixTable::Mix& m, const float* v) {
  double least = INFINITY;
  for (int k = 0; k < MixTable::kSteps; ++k) {
    const double dl = double(v[0]) - m.l[k], da = double(v[1]) - m.a[k], db = double(v[2]) - m.b[k];
    least = std::min(least, dl * dl + da * da + db * db + m.spread[k]);
  }
  return std::sqrt(least);  // the least root: the root is monotonic
}

namespace {
int belowColumn(const ConversionState& s, int y, int x) {
  if (s.settings.mode != OutputMode::XsDfli) return x;
  // Rows are stored rotated by their line shifts: the error goes to the pixel shown below.
  return ((x + s.lineShift[size_t(y)] - s.lineShift[size_t(y + 1)]) % 320 + 320) % 320;
}
}  // namespace

void diffuseRowGroup(ConversionState& s, int g) {
  const MixTable& t = *s.mixTable;
  const int w = s.width(), h = s.height();
  const CellWindow rows = cellWindow(s, g, 0);
  for (int y = rows.r0; y <= rows.r1; ++y)
    for (int x = 0; x < w; ++x) {
      float* v = s.work.working(y, x);
      const auto lw = weightedLab(v);
      const CellPair pair = s.cellPair(g, x / 8);
      const int shown =
          squaredDistance(lw.data(), t.lw[pair.second]) < squaredDistance(lw.data(), t.lw[pair.first]) ? pair.second
                                                                                                      : pair.first;
      s.sourceBytes.shownEntry(y, x) = uint8_t(shown);
      // Measured from the unclamped colour; 0.8 of it, so that errors a pair cannot follow
      // do not pile up into streaks.
      float e[3];
      for (int c = 0; c < 3; ++c) e[c] = float(0.8 * (double(v[c]) - s.palette.display(shown)[c]));
      if (x < w - 1) diffuse(s.work.working(y, x + 1), e, 7);
      if (y < h - 1) {
        const int below = belowColumn(s, y, x);
        if (below > 0) diffuse(s.work.working(y + 1, below - 1), e, 3);
        diffuse(s.work.working(y + 1, below), e, 5);
        if (below < w - 1) diffuse(s.work.working(y + 1, below + 1), e, 1);
      }
    }
}

void mixAwareRowGroups(ConversionState& s) {
  s.cellPairs.assign(size_t(s.rowGroups() * s.cellsPerGroup()), CellPair{});
  // Each group's pairs see the error the groups above passed down.
  for (int g = 0; g < s.rowGroups(); ++g) {
    for (int c = 0; c < s.cellsPerGroup(); ++c) s.cellPair(g, c) = selectMixPair(s, g, c);
    diffuseRowGroup(s, g);
  }
}

void encodeShownRowGroup(ConversionState& s, int g) {
  for (int c = 0; c < s.cellsPerGroup(); ++c) {
    const CellPair pair = s.cellPair(g, c);
    encodeCell(s, g, c, pair, [&](int y, int x) { return s.sourceBytes.shownEntry(y, x) == pair.first; });
  }
}

}  // namespace tavrix
