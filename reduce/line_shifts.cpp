#include "reduce/line_shifts.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "plus4/addresses.h"
#include "plus4/prg_image.h"
#include "plus4/raster_routine.h"

namespace tavrix {

namespace {
// The shift arithmetic wraps on the screen's row length, whatever the buffers' width.
constexpr int kRow = 320;
}  // namespace

void findNearestEntries(ConversionState& s) {
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      uint8_t nearest = 0;
      float best = float(1e12);
      for (int j = kFirstEntry; j <= kLastEntry; ++j) {
        float d = labDistance(s.palette.lab[j], s.labPairs.mixed(y, x));
        if (d < best) {
          best = d;
          nearest = uint8_t(j);
        }
      }
      s.sourceBytes.nearestEntry(y, x) = nearest;
    }
}

void searchLineShifts(ConversionState& s) {
  int presence[128] = {};
  for (int g = 0; g < s.height() / 2; ++g) {
    int best = INT_MAX;
    for (int s0 = 0; s0 < 8; ++s0)
      for (int s1 = 0; s1 < 8; ++s1) {
        int count = 0;
        for (int c = 0; c < kRow / 8; ++c) {
          for (int x = 8 * c; x < 8 * c + 8; ++x) {
            presence[s.sourceBytes.nearestEntry(2 * g, (x + s0) % kRow)] = 1;
            presence[s.sourceBytes.nearestEntry(2 * g + 1, (x + s1) % kRow)] = 1;
          }
          for (int j = kFirstEntry; j <= kLastEntry; ++j) {
            count += presence[j];
            presence[j] = 0;
          }
        }
        if (count < best) {  // ties keep the first (s0, s1); (0, 0) comes first
          best = count;
          s.lineShift[2 * g] = s0;
          s.lineShift[2 * g + 1] = s1;
        }
      }
  }
}

namespace {

// The pixels of line pair g that the shifts move past the right edge all get their mean
// colour, in the float triple triple(y, x).
template <class Triple>
void averageShiftedEdge(ConversionState& s, int g, Triple triple) {
  const int even = s.lineShift[2 * g], odd = s.lineShift[2 * g + 1];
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

// Every row of a per-pixel buffer rotated left by its line shift.
template <class Buffer>
void rotateRows(ConversionState& s, Buffer& buffer) {
  using T = typename decltype(buffer.v)::value_type;
  std::vector<T> old(size_t(kRow) * Buffer::kSlots);
  for (int y = 0; y < s.height(); ++y) {
    const int shift = s.lineShift[y];
    if (shift == 0) continue;
    std::copy_n(buffer.at(y, 0), old.size(), old.begin());
    for (int x = 0; x < kRow; ++x)
      std::copy_n(&old[size_t((x + shift) % kRow) * Buffer::kSlots], Buffer::kSlots, buffer.at(y, x));
  }
}

}  // namespace

void smoothShiftedEdge(ConversionState& s) {
  for (int g = 0; g < s.height() / 2; ++g)
    for (int half = 0; half < 2; ++half)  // one mean colour per half
      averageShiftedEdge(s, g, [&](int y, int x) { return s.labPairs.half(y, x, half); });
}

void rotateShiftedRows(ConversionState& s) { rotateRows(s, s.labPairs); }

void smoothShiftedColours(ConversionState& s) {
  for (int g = 0; g < s.height() / 2; ++g)
    averageShiftedEdge(s, g, [&](int y, int x) { return s.work.working(y, x); });
}

void rotateShiftedColours(ConversionState& s) {
  rotateRows(s, s.work);
  rotateRows(s, s.candidates);
}

void generateRasterRoutine(ConversionState& s) { writeRasterRoutine(*s.prg, s.lineShift); }

void fixLastCell(ConversionState& s, int g) {
  const int c = kRow / 8 - 1;
  uint8_t& a = s.prg->at(bitmapAddress(2 * g, 8 * c));
  uint8_t& b = s.prg->at(bitmapAddress(2 * g + 1, 8 * c));
  const bool act = s.lineShift[2 * g] > 0 ? (a & 1) != 0 : s.lineShift[2 * g + 1] > 0 && (b & 1) != 0;
  if (!act) return;
  // Swapping the pair's roles keeps the colours and leaves the deciding pixel on bit 0.
  a ^= 0xFF;
  b ^= 0xFF;
  for (int address : {colourAddress(1, g, c), luminanceAddress(1, g, c)}) {
    uint8_t& v = s.prg->at(address);
    v = uint8_t(v << 4 | v >> 4);
  }
}

void rotatePreviewRows(ConversionState& s, int g) {
  const int w = s.width();
  for (int y = 2 * g; y <= 2 * g + 1; ++y) {
    const int shift = s.lineShift[y];
    uint32_t* row = s.result->row(y);
    std::rotate(row, row + (w - shift), row + w);  // new x = old (x - shift) mod w
  }
}

}  // namespace tavrix
