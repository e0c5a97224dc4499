#pragma once
// Cell colour selection and encoding: each cell's pair of palette entries, and the bytes and
// pixels it gives.
#include "convert/hwy_tiers.h"
#include "convert/palette.h"
#include "convert/picture.h"
#include "convert/pixels.h"
#include "convert/plane.h"
#include "plus4/prg_image.h"

namespace tavrix {

// The whole tables of the plain pairing: half 0 gives every pixel's distances to its dithered
// Lab, half 1 to its mixed Lab, into `distances` (made at the picture's size).
void buildErrorTable(const PaletteTables& palette, const Plane<LabPair>& labPairs, int half,
                     Plane<EntryDistances>& distances);

// The exhaustive pair search over the tables: least sum of distances to the mixed colours,
// ties broken by the sum to the dithered ones, then by the order (first, second) ascending.
CellPair selectCellPair(const Plane<EntryDistances>& distances, CellWindow window);

// The pair of every cell of every row group (of pairs.grid) into `pairs`: the plain search
// over the tables, and the fast one of each tier, which measures each cell's distances
// itself, in cache, prunes what can never win and takes the cells on every core.
void pairRowGroups(const Plane<EntryDistances>& distances, CellPairs& pairs);
TAVRIX_PER_TIER(void pairRowGroupsFast(const PaletteTables& palette, const Plane<LabPair>& labPairs, CellPairs& pairs))

// The colour and luminance bytes, bitmap bits and final preview pixels of every cell of row
// group g from its pair: a pixel shows the pair's first colour unless its dithered Lab lies
// nearer the second. The plain encoding reads the tables; the fast one measures the two
// distances of each pixel (the same floats).
void encodeRowGroup(const Plane<EntryDistances>& distances, const CellPairs& pairs, int group, PrgImage& prg,
                    Picture& preview);
void encodeRowGroupFast(const PaletteTables& palette, const Plane<LabPair>& labPairs, const CellPairs& pairs, int group,
                        PrgImage& prg, Picture& preview);

}  // namespace tavrix
