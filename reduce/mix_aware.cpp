#include "reduce/mix_aware.h"

#include <algorithm>
#include <cmath>

#include "convert/nearest.h"
#include "convert/stop.h"
#include "reduce/diffusion.h"
#include "reduce/encode_cell.h"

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

int nearestLw(const MixTable& t, const float* lw) {
  return nearestEntry([&](int j) { return squaredDistance(lw, t.lw[j]); }, double(INFINITY), kFirstEntry);
}

CellPair selectMixPair(const MixTable& t, const MixAwarePlanes& planes, int g, int c) {
  const CellWindow win = planes.pairs.grid.window(g, c);
  std::vector<std::array<float, 3>> lw;
  std::vector<int> nearest;
  std::vector<CandidateList> lists;
  for (int y = win.r0; y <= win.r1; ++y)
    for (int x = win.x0; x <= win.x1; ++x) {
      lw.push_back(weightedLab(planes.mixed.at(y, x).data()));
      nearest.push_back(nearestLw(t, lw.back().data()));
      lists.push_back(planes.choices.list(y, x));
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

}  // namespace

std::shared_ptr<const MixTable> buildMixTable(const PaletteTables& palette) {
  auto t = std::make_shared<MixTable>(palette);
  t->fill(palette, kFirstEntry, kLastEntry);
  return t;
}

std::vector<int> cellCandidates(const std::vector<int>& nearest, const std::vector<CandidateList>& lists) {
  bool in[128] = {};
  for (int e : nearest) in[e] = true;
  int count[128] = {};
  for (const CandidateList& list : lists)
    for (uint8_t entry : list) ++count[entry];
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
int belowColumn(const LineShifts* shifts, int y, int x) {
  if (!shifts) return x;
  // Rows are stored rotated by their line shifts: the error goes to the pixel shown below.
  return ((x + (*shifts)[size_t(y)] - (*shifts)[size_t(y + 1)]) % 320 + 320) % 320;
}
}  // namespace

void diffuseRowGroup(const MixTable& t, const PaletteTables& palette, MixAwarePlanes& planes, int g) {
  Plane<Colour>& mixed = planes.mixed;
  const int w = mixed.width, h = mixed.height;
  const CellWindow rows = planes.pairs.grid.window(g, 0);
  for (int y = rows.r0; y <= rows.r1; ++y)
    for (int x = 0; x < w; ++x) {
      const Colour& v = mixed.at(y, x);
      const auto lw = weightedLab(v.data());
      const CellPair pair = planes.pairs.at(g, x / 8);
      const int shown =
          squaredDistance(lw.data(), t.lw[pair.second]) < squaredDistance(lw.data(), t.lw[pair.first]) ? pair.second
                                                                                                      : pair.first;
      planes.shown.at(y, x) = uint8_t(shown);
      // Measured from the unclamped colour; 0.8 of it, so that errors a pair cannot follow
      // do not pile up into streaks.
      float e[3];
      for (int c = 0; c < 3; ++c) e[c] = float(0.8 * (double(v[c]) - palette.display(shown)[c]));
      if (x < w - 1) diffuse(mixed.at(y, x + 1), e, 7);
      if (y < h - 1) {
        const int below = belowColumn(planes.shifts, y, x);
        if (below > 0) diffuse(mixed.at(y + 1, below - 1), e, 3);
        diffuse(mixed.at(y + 1, below), e, 5);
        if (below < w - 1) diffuse(mixed.at(y + 1, below + 1), e, 1);
      }
    }
}

void mixAwareRowGroups(const MixTable& table, const PaletteTables& palette, MixAwarePlanes planes) {
  const CellGrid& grid = planes.pairs.grid;
  // Each group's pairs see the error the groups above passed down.
  for (int g = 0; g < grid.rowGroups(); ++g) {
    throwIfStopped();
    for (int c = 0; c < grid.cellsPerGroup(); ++c) planes.pairs.at(g, c) = selectMixPair(table, planes, g, c);
    diffuseRowGroup(table, palette, planes, g);
  }
}

void encodeShownRowGroup(const Plane<uint8_t>& shown, const CellPairs& pairs, int g, PrgImage& prg,
                         Picture& preview) {
  for (int c = 0; c < pairs.grid.cellsPerGroup(); ++c) {
    const CellPair pair = pairs.at(g, c);
    encodeCell(pairs.grid, g, c, pair, prg, preview, [&](int y, int x) { return shown.at(y, x) == pair.first; });
  }
}

}  // namespace tavrix
