#pragma once
// Mix-aware dither: each cell's pair is chosen for the colours its pixels can mix, and the
// error the pair leaves is diffused, so the next row group's pairs make up for it. In XS-DFLI
// it works on the stored (shifted) rows, and the error of a pixel goes to the pixels shown
// below it, which a line shift may have moved to other stored columns.
//
// Numbers. Lw(c) is the Lab of the clamped linear colour c (floats, linearToLab) with a and b
// multiplied by 0.3f (one float rounding each). The mix table holds floats: the mixed linear
// colour is rounded to float before its Lab is taken, and
// spread = float(0.3 t(1 - t) ((0.5 dL^2 + da^2) + db^2)) with d = Lw(a) - Lw(b) in double. Everything after that is double: a pixel's cost is
// sqrt(min over k of (((dL^2 + da^2) + db^2) + spread_k)) with d = Lw(V) - M(a, b, k), which
// equals the least of the 17 roots since the root is monotonic; a pair's cost is the sum of
// its pixels' costs in row-major order; nearest entries and the shown colour compare squared
// distances ((dL^2 + da^2) + db^2). Every comparison is strict, so the lowest entry, the
// first pair in ascending (a, b) and the pair's first colour win ties. The error of a pixel
// is float(0.8 (V - Lin(shown))), added to each neighbour as old + E n / 16 in double.
#include <memory>
#include <vector>

#include "convert/hwy_tiers.h"
#include "convert/palette.h"
#include "convert/picture.h"
#include "convert/pixels.h"
#include "convert/plane.h"
#include "plus4/prg_image.h"

namespace tavrix {

// M(a, b, k) = Lw((1 - k/16) Lin(a) + (k/16) Lin(b)) for every pair a < b of entries 7..127
// and k = 0..16, with the spread term of each step beside it.
struct MixTable {
  static constexpr int kSteps = 17;
  struct Mix {
    float l[kSteps], a[kSteps], b[kSteps];
    float spread[kSteps];  // 0.3 t(1 - t) (0.5 dL^2 + da^2 + db^2), d = Lw(a) - Lw(b), t = k / 16
    // For searches that prune: the bounds of all 17 (whose least spread is 0).
    float allLo[3], allHi[3];
  };
  static constexpr int kPairs = 121 * 120 / 2;
  float lw[128][3];  // Lw of every entry's displayed colour
  // The pairs a < b, row by row. Left unzeroed: fill writes every pair, and zeroing 2 MB
  // would cost each program as much as filling it.
  std::unique_ptr<Mix[]> mixes;

  // Lw of every entry; the mixes are filled by fill.
  explicit MixTable(const PaletteTables& palette);
  static size_t pairIndex(int a, int b) {
    const int i = a - kFirstEntry, j = b - kFirstEntry;
    return size_t(i * (2 * 121 - i - 1) / 2 + (j - i - 1));
  }
  const Mix& mix(int a, int b) const { return mixes[pairIndex(a, b)]; }  // a < b
  // The mixes of pairs whose first entry is a, over [firstA, endA); each on its own.
  void fill(const PaletteTables& palette, int firstA, int endA);
};

// Lw of a linear colour, clamped to 0..1 first.
std::array<float, 3> weightedLab(const float* linear);
double squaredDistance(const float* p, const float* q);

// The table, built on one core for every conversion, and the fast tiers' table, built once
// per program on every core.
std::shared_ptr<const MixTable> buildMixTable(const PaletteTables& palette);
std::shared_ptr<const MixTable> buildMixTableFast(const PaletteTables& palette);

// The candidates of a cell: each pixel's nearest entry to its Lw, plus the 12 entries met
// most often in its pixels' candidate lists (ties: the lower entry), ascending; a cell of one
// candidate also gets the lowest entry not yet among them, so that it has a pair.
std::vector<int> cellCandidates(const std::vector<int>& nearest, const std::vector<CandidateList>& lists);

// What the mix-aware dither reads and writes besides the table and the palette.
struct MixAwarePlanes {
  const DitherChoices& choices;  // each pixel's candidates
  // In XS-DFLI the line shifts by which the rows are stored: the error of a pixel goes to the
  // pixels shown below it. nullptr in the other modes.
  const LineShifts* shifts;
  Plane<Colour>& mixed;    // the mixed colours, which take the diffused error
  CellPairs& pairs;        // every cell's pair (of pairs.grid)
  Plane<uint8_t>& shown;   // every pixel's shown entry (made at the picture's size)
};

// Every cell's pair and every pixel's shown entry, row group by row group from the top: first
// the pair of each cell of the group, then the diffusion over its rows, left to right. The
// fast one prunes pairs that cannot win and takes a group's cells on every core.
void mixAwareRowGroups(const MixTable& table, const PaletteTables& palette, MixAwarePlanes planes);
TAVRIX_PER_TIER(void mixAwareRowGroupsFast(const MixTable& table, const PaletteTables& palette, MixAwarePlanes planes))

// The bytes and preview pixels of row group g from its pairs and its pixels' shown entries.
void encodeShownRowGroup(const Plane<uint8_t>& shown, const CellPairs& pairs, int group, PrgImage& prg,
                         Picture& preview);

// Steps both kernels share.
// The cost of pair (a, b) for one pixel of Lw `v`.
double pixelCost(const MixTable::Mix& m, const float* v);
// The row group's diffusion: every pixel shows the entry of its cell's pair nearer to its
// current Lw, and passes on the error.
void diffuseRowGroup(const MixTable& table, const PaletteTables& palette, MixAwarePlanes& planes, int group);

}  // namespace tavrix
