#include "reduce/cell_pairs.h"

#include <algorithm>

namespace tavrix {

CellWindow cellWindow(const ConversionState& s, int group, int cell) {
  const int r0 = group << s.rowGroupShift;
  return {r0, std::min(r0 + s.rowsPerGroup() - 1, s.height() - 1), 8 * cell, std::min(8 * cell + 7, s.width() - 1)};
}

void buildErrorTable(ConversionState& s, int half) {
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      const float* lab = s.labPairs.half(y, x, half);
      float* e = half == 0 ? s.errors.first(y, x) : s.errors.second(y, x);
      for (int j = kFirstEntry; j <= kLastEntry; ++j) e[j] = labDistance(s.palette.lab[j], lab);
    }
}

CellPair selectCellPair(const ConversionState& s, CellWindow win) {
  float bestU = float(1e15), bestT = 0;
  CellPair best{kFirstEntry, kFirstEntry + 1};
  for (int first = kFirstEntry; first < kLastEntry; ++first)
    for (int second = first + 1; second <= kLastEntry; ++second) {
      float u = 0, t = 0;
      for (int y = win.r0; y <= win.r1; ++y)
        for (int x = win.x0; x <= win.x1; ++x) {
          const float* e1 = s.errors.first(y, x);
          const float* e2 = s.errors.second(y, x);
          t += std::min(e1[first], e1[second]);
          u += std::min(e2[first], e2[second]);
        }
      if ((u == bestU && t < bestT) || u < bestU) {
        bestU = u;
        bestT = t;
        best = {first, second};
      }
    }
  return best;
}

void pairRowGroups(ConversionState& s) {
  s.cellPairs.assign(size_t(s.rowGroups() * s.cellsPerGroup()), CellPair{});
  for (int g = 0; g < s.rowGroups(); ++g)
    for (int c = 0; c < s.cellsPerGroup(); ++c) s.cellPair(g, c) = selectCellPair(s, cellWindow(s, g, c));
}

void encodeRowGroup(ConversionState& s, int g) {
  for (int c = 0; c < s.cellsPerGroup(); ++c) {
    const CellPair pair = s.cellPair(g, c);
    // Equal distances show the first colour.
    encodeCell(s, g, c, pair, [&](int y, int x) {
      const float* e = s.errors.first(y, x);
      return !(e[pair.first] > e[pair.second]);
    });
  }
}

}  // namespace tavrix
