#pragma once
// The tables and the exact steps that every tier of the fast candidate mixing shares.
#include <array>
#include <cstdint>

#include "convert/margin.h"
#include "convert/picture.h"
#include "convert/pixels.h"
#include "convert/plane.h"
#include "reduce/mix_candidates.h"

namespace tavrix {

// Matching colours for a float pass over entries; entries 0..6 take no part: far away, and
// skipped again in the exact pass.
struct MatchSoA {
  alignas(64) float r[128], g[128], b[128];
  explicit MatchSoA(const PaletteTables& p);
};

// The plain search over the entries whose bits are set (lo: 0..63, hi: 64..127), in
// ascending order with its strict '<'.
int nearestExact(const PaletteTables& palette, const float goal[3], uint64_t lo, uint64_t hi);

struct MixTables {
  alignas(64) float mr[128], mg[128], mb[128];  // matching colours (gathered by entry)
  alignas(64) float dr[128], dg[128], db[128];  // displayed colours
  // The float pass ranks entries by |m|^2 - 2 g.m, which orders them as |g - m|^2 does, in
  // three multiply-adds; fused or not, its error stays below 7 roundings of 2 max|m|^2 + |g|^2.
  alignas(64) float nr[128], ng[128], nb[128], m2[128];
  float maxM2 = 0;
  // Entries 7..127 by ascending lightness. No two of them share a lightness in this
  // palette, and then every sort agrees with the plain exchange sort; `ranked` is false
  // if that ever stops being true.
  uint8_t rank[128], byRank[128];
  bool ranked = true;
  // Entries 7..127 in eight groups of neighbouring matching colours (halves of halves of
  // halves, each cut at the median of its widest side), each with the box around its
  // colours: a search skips a group whose box lies clearly beyond the best rank found.
  struct Group {
    int n = 0;
    uint8_t entry[16];  // ascending
    float lo[3], hi[3];
  };
  static constexpr int kGroups = 8;
  Group groups[kGroups];
  explicit MixTables(const PaletteTables& p);

 private:
  void groupEntries();
};

// The plan's order, lightness sort and mean from the choices and the sum of displayed colours.
MixResult finishPlan(const MixTables& tb, const PaletteTables& palette, const uint8_t order[16], const float sum[3]);

// The planes of the stage's results.
struct MixPlanes {
  Plane<CandidateList>& plans;
  Plane<Colour>& mixed;
  Picture& preview;
};

// A pixel's plan, its mean and its preview pixel into the planes.
void storePlan(MixPlanes& out, int y, int x, const MixResult& r);

// Targets repeat across a picture (about half of a photo's pixels repeat one before them): a
// plan found once is taken again from a per-thread memory. A slot is keyed by the target's
// exact bits and by the call that stored it, as the palette may differ between calls, so the
// memory gives exactly what the search would.
class PlanMemo {
 public:
  static PlanMemo& forThisThread();
  // A number for one call of the stage, never 0 (the mark of an empty slot).
  static uint32_t newCall();

  // Writes the pixel's plan as storePlan does and returns true if the target was stored.
  bool recall(MixPlanes& out, int y, int x, uint32_t call, const float target[3]);
  // Stores the plan storePlan wrote for the pixel.
  void keep(const MixPlanes& out, int y, int x, uint32_t call, const float target[3]);

 private:
  static constexpr int kBits = 12;
  struct Slot {
    uint32_t call, r, g, b;
    uint32_t preview;
    float mean[3];
    uint8_t list[16];
  };
  Slot& slot(const uint32_t key[3]);
  std::array<Slot, 1 << kBits> slots_{};
};

}  // namespace tavrix
