#pragma once
// The one nearest-entry search of the plain kernels: entries in ascending order, each taken
// only when strictly nearer than the best so far, starting from `start`, so the lowest entry
// wins ties. An entry is taken only below `start`: a NaN distance never is, nor one beyond
// it, and with none below it the search answers `none`.
#include "convert/palette.h"

namespace tavrix {

// The search's rule, one candidate at a time, for searches that skip entries.
template <class T>
struct NearestSoFar {
  T best;
  int chosen;
  void consider(int j, T d) {
    if (d < best) {  // strict: the lowest index wins ties
      best = d;
      chosen = j;
    }
  }
};

// The entry of first..last (by default the palette's 7..127) nearest by `distance(j)`.
template <class Distance, class T>
int nearestEntry(Distance distance, T start, int none, int first = kFirstEntry, int last = kLastEntry) {
  NearestSoFar<T> nearest{start, none};
  for (int j = first; j <= last; ++j) nearest.consider(j, distance(j));
  return nearest.chosen;
}

}  // namespace tavrix
