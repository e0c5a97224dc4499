#include "reduce/cell_pairs.h"

#include <algorithm>

#include "convert/stop.h"
#include "reduce/encode_cell.h"

namespace tavrix {

void buildErrorTable(const PaletteTables& palette, const Plane<LabPair>& labPairs, int half,
                     Plane<EntryDistances>& distances) {
  for (int y = 0; y < labPairs.height; ++y) {
    throwIfStopped();
    for (int x = 0; x < labPairs.width; ++x) {
      const float* lab = labPairs.at(y, x).half(half).data();
      float* e = half == 0 ? distances.at(y, x).toDithered : distances.at(y, x).toMixed;
      for (int j = kFirstEntry; j <= kLastEntry; ++j) e[j] = labDistance(palette.lab[j], lab);
    }
  }
}

CellPair selectCellPair(const Plane<EntryDistances>& distances, CellWindow win) {
  float bestU = float(1e15), bestT = 0;
  CellPair best{kFirstEntry, kFirstEntry + 1};
  for (int first = kFirstEntry; first < kLastEntry; ++first)
    for (int second = first + 1; second <= kLastEntry; ++second) {
      float u = 0, t = 0;
      for (int y = win.r0; y <= win.r1; ++y)
        for (int x = win.x0; x <= win.x1; ++x) {
          const EntryDistances& d = distances.at(y, x);
          t += std::min(d.toDithered[first], d.toDithered[second]);
          u += std::min(d.toMixed[first], d.toMixed[second]);
        }
      if ((u == bestU && t < bestT) || u < bestU) {
        bestU = u;
        bestT = t;
        best = {first, second};
      }
    }
  return best;
}

void pairRowGroups(const Plane<EntryDistances>& distances, CellPairs& pairs) {
  const CellGrid& grid = pairs.grid;
  for (int g = 0; g < grid.rowGroups(); ++g) {
    throwIfStopped();
    for (int c = 0; c < grid.cellsPerGroup(); ++c) pairs.at(g, c) = selectCellPair(distances, grid.window(g, c));
  }
}

void encodeRowGroup(const Plane<EntryDistances>& distances, const CellPairs& pairs, int g, PrgImage& prg,
                    Picture& preview) {
  for (int c = 0; c < pairs.grid.cellsPerGroup(); ++c) {
    const CellPair pair = pairs.at(g, c);
    // Equal distances show the first colour.
    encodeCell(pairs.grid, g, c, pair, prg, preview, [&](int y, int x) {
      const float* e = distances.at(y, x).toDithered;
      return !(e[pair.first] > e[pair.second]);
    });
  }
}

}  // namespace tavrix
