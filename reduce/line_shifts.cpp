#include "reduce/line_shifts.h"

#include <algorithm>
#include <climits>

#include "convert/nearest.h"
#include "plus4/addresses.h"

namespace tavrix {

namespace {
// The shift arithmetic wraps on the screen's row length.
constexpr int kRow = 320;
}  // namespace

void findNearestEntries(const PaletteTables& palette, const Plane<LabPair>& labPairs, Plane<uint8_t>& shiftEntries) {
  for (int y = 0; y < labPairs.height; ++y)
    for (int x = 0; x < labPairs.width; ++x) {
      const float* mixed = labPairs.at(y, x).mixed.data();
      shiftEntries.at(y, x) =
          uint8_t(nearestEntry([&](int j) { return labDistance(palette.lab[j], mixed); }, float(1e12), 0));
    }
}

void searchLineShifts(const Plane<uint8_t>& shiftEntries, LineShifts& shifts) {
  int presence[128] = {};
  for (int g = 0; g < shiftEntries.height / 2; ++g) {
    int best = INT_MAX;
    for (int s0 = 0; s0 < 8; ++s0)
      for (int s1 = 0; s1 < 8; ++s1) {
        int count = 0;
        for (int c = 0; c < kRow / 8; ++c) {
          for (int x = 8 * c; x < 8 * c + 8; ++x) {
            presence[shiftEntries.at(2 * g, (x + s0) % kRow)] = 1;
            presence[shiftEntries.at(2 * g + 1, (x + s1) % kRow)] = 1;
          }
          for (int j = kFirstEntry; j <= kLastEntry; ++j) {
            count += presence[j];
            presence[j] = 0;
          }
        }
        if (count < best) {  // ties keep the first (s0, s1); (0, 0) comes first
          best = count;
          shifts[size_t(2 * g)] = s0;
          shifts[size_t(2 * g + 1)] = s1;
        }
      }
  }
}

namespace {

// The pixels of line pair g that the shifts move past the right edge all get their mean
// colour, in the float triple triple(y, x).
template <class Triple>
void averageShiftedEdge(const LineShifts& shifts, int g, Triple triple) {
  const int even = shifts[size_t(2 * g)], odd = shifts[size_t(2 * g + 1)];
  const int n = even + odd;
  if (n == 0) return;
  float sum[3] = {0, 0, 0};
  for (int x = 0; x < even; ++x)
    for (int c = 0; c < 3; ++c) sum[c] += triple(2 * g, x)[c];
  for (int x = 0; x < odd; ++x)
    for (int c = 0; c < 3; ++c) sum[c] += triple(2 * g + 1, x)[c];
  float mean[3];
  for (int c = 0; c < 3; ++c) mean[c] = float(double(sum[c]) / n);
  for (int x = 0; x < even; ++x) std::copy_n(mean, 3, triple(2 * g, x));
  for (int x = 0; x < odd; ++x) std::copy_n(mean, 3, triple(2 * g + 1, x));
}

// Every row of a plane rotated left by its line shift: stored column x takes picture
// column x + shift.
template <class T>
void rotateRows(const LineShifts& shifts, Plane<T>& plane) {
  for (int y = 0; y < plane.height; ++y) {
    const int shift = shifts[size_t(y)];
    if (shift != 0) std::rotate(plane.row(y), plane.row(y) + shift, plane.row(y) + kRow);
  }
}

}  // namespace

void smoothShiftedEdge(const LineShifts& shifts, Plane<LabPair>& labPairs) {
  for (int g = 0; g < labPairs.height / 2; ++g)
    for (int half = 0; half < 2; ++half)  // one mean colour per half
      averageShiftedEdge(shifts, g, [&](int y, int x) { return labPairs.at(y, x).half(half).data(); });
}

void rotateShiftedRows(const LineShifts& shifts, Plane<LabPair>& labPairs) { rotateRows(shifts, labPairs); }

void smoothShiftedColours(const LineShifts& shifts, Plane<Colour>& mixed) {
  for (int g = 0; g < mixed.height / 2; ++g)
    averageShiftedEdge(shifts, g, [&](int y, int x) { return mixed.at(y, x).data(); });
}

void rotateShiftedColours(const LineShifts& shifts, Plane<Colour>& mixed, Plane<CandidateList>& plans,
                          Plane<uint8_t>* gridEntries) {
  rotateRows(shifts, mixed);
  rotateRows(shifts, plans);
  if (gridEntries) rotateRows(shifts, *gridEntries);
}

void fixLastCell(const LineShifts& shifts, int g, PrgImage& prg) {
  const int c = kRow / 8 - 1;
  uint8_t& a = prg.at(bitmapAddress(2 * g, 8 * c));
  uint8_t& b = prg.at(bitmapAddress(2 * g + 1, 8 * c));
  const bool act = shifts[size_t(2 * g)] > 0 ? (a & 1) != 0 : shifts[size_t(2 * g + 1)] > 0 && (b & 1) != 0;
  if (!act) return;
  // Swapping the pair's roles keeps the colours and leaves the deciding pixel on bit 0.
  a ^= 0xFF;
  b ^= 0xFF;
  for (int address : {colourAddress(1, g, c), luminanceAddress(1, g, c)}) {
    uint8_t& v = prg.at(address);
    v = uint8_t(v << 4 | v >> 4);
  }
}

void rotatePreviewRows(const LineShifts& shifts, int g, Picture& preview) {
  const int w = preview.width;
  for (int y = 2 * g; y <= 2 * g + 1; ++y) {
    const int shift = shifts[size_t(y)];
    uint32_t* row = preview.row(y);
    std::rotate(row, row + (w - shift), row + w);  // new x = old (x - shift) mod w
  }
}

}  // namespace tavrix
