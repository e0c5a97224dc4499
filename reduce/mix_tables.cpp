#include "reduce/mix_tables.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "convert/memo.h"
#include "convert/nearest.h"

namespace tavrix {

MatchSoA::MatchSoA(const PaletteTables& p) {
  for (int j = 0; j < 128; ++j) {
    const bool used = j >= kFirstEntry;
    r[j] = used ? p.match(j)[0] : 1e18f;
    g[j] = used ? p.match(j)[1] : 1e18f;
    b[j] = used ? p.match(j)[2] : 1e18f;
  }
}

int nearestExact(const PaletteTables& palette, const float goal[3], uint64_t lo, uint64_t hi) {
  // nearestMatch's search, over the entries whose bits are set.
  NearestSoFar<float> nearest{float(1e10), kFirstEntry};
  for (int half = 0; half < 2; ++half)
    for (uint64_t m = half ? hi : lo; m; m &= m - 1) {
      const int j = 64 * half + __builtin_ctzll(m);
      if (j >= kFirstEntry) nearest.consider(j, rgbDistanceSquared(goal, palette.match(j)));
    }
  return nearest.chosen;
}

MixTables::MixTables(const PaletteTables& p) {
  int n = 0;
  for (int j = kFirstEntry; j <= kLastEntry; ++j) byRank[n++] = uint8_t(j);
  std::sort(byRank, byRank + n, [&](uint8_t a, uint8_t b) { return p.lab[a][0] < p.lab[b][0]; });
  for (int r = 0; r < n; ++r) {
    rank[byRank[r]] = uint8_t(r);
    if (r > 0 && !(p.lab[byRank[r - 1]][0] < p.lab[byRank[r]][0])) ranked = false;
  }
  for (int j = 0; j < 128; ++j) {
    mr[j] = p.match(j)[0], mg[j] = p.match(j)[1], mb[j] = p.match(j)[2];
    dr[j] = p.display(j)[0], dg[j] = p.display(j)[1], db[j] = p.display(j)[2];
    nr[j] = -2 * mr[j], ng[j] = -2 * mg[j], nb[j] = -2 * mb[j];
    m2[j] = float(double(mr[j]) * mr[j] + double(mg[j]) * mg[j] + double(mb[j]) * mb[j]);
    if (j >= kFirstEntry) maxM2 = std::max(maxM2, m2[j]);
  }
  groupEntries();
}

void MixTables::groupEntries() {
  const float* m[3] = {mr, mg, mb};
  uint8_t all[121];
  int n = 0;
  for (int j = kFirstEntry; j <= kLastEntry; ++j) all[n++] = uint8_t(j);
  // Spans [begin, end) of `all`, split in halves three times.
  int bounds[kGroups + 1];
  bounds[0] = 0, bounds[kGroups] = n;
  for (int step = kGroups / 2; step >= 1; step /= 2)
    for (int g = 0; g < kGroups; g += 2 * step) {
      const int begin = bounds[g], end = bounds[g + 2 * step];
      int axis = 0;
      float widest = -1;
      for (int c = 0; c < 3; ++c) {
        const auto [lo, hi] = std::minmax_element(all + begin, all + end, [&](uint8_t a, uint8_t b) { return m[c][a] < m[c][b]; });
        if (m[c][*hi] - m[c][*lo] > widest) widest = m[c][*hi] - m[c][*lo], axis = c;
      }
      std::sort(all + begin, all + end, [&](uint8_t a, uint8_t b) { return m[axis][a] != m[axis][b] ? m[axis][a] < m[axis][b] : a < b; });
      bounds[g + step] = (begin + end) / 2;
    }
  for (int g = 0; g < kGroups; ++g) {
    Group& group = groups[g];
    group.n = bounds[g + 1] - bounds[g];
    std::copy(all + bounds[g], all + bounds[g + 1], group.entry);
    std::sort(group.entry, group.entry + group.n);
    for (int c = 0; c < 3; ++c) {
      group.lo[c] = group.hi[c] = m[c][group.entry[0]];
      for (int i = 1; i < group.n; ++i) {
        group.lo[c] = std::min(group.lo[c], m[c][group.entry[i]]);
        group.hi[c] = std::max(group.hi[c], m[c][group.entry[i]]);
      }
    }
  }
}

MixResult finishPlan(const MixTables& tb, const PaletteTables& palette, const uint8_t order[16], const float sum[3]) {
  MixResult r;
  for (int i = 0; i < 16; ++i) r.order[i] = r.sorted[i] = order[i];
  if (tb.ranked) {
    // Count the entries by rank, then read the ranks out in order.
    uint64_t present[2] = {0, 0};
    uint8_t count[128];
    for (int i = 0; i < 16; ++i) count[tb.rank[order[i]]] = 0;
    for (int i = 0; i < 16; ++i) {
      const int k = tb.rank[order[i]];
      present[k >> 6] |= uint64_t(1) << (k & 63);
      ++count[k];
    }
    int out = 0;
    for (int half = 0; half < 2; ++half)
      for (uint64_t m = present[half]; m; m &= m - 1) {
        const int k = 64 * half + __builtin_ctzll(m);
        for (int c = 0; c < count[k]; ++c) r.sorted[out++] = tb.byRank[k];
      }
  } else {
    sortByLightness(palette, r.sorted);
  }
  for (int c = 0; c < 3; ++c) r.mean[c] = float(double(sum[c]) / 16);
  return r;
}

void storePlan(MixPlanes& out, int y, int x, const MixResult& r) {
  std::copy_n(r.sorted, 16, out.plans.at(y, x).begin());
  out.mixed.at(y, x) = {r.mean[0], r.mean[1], r.mean[2]};
  SrgbMemo& srgb = SrgbMemo::forThisThread();  // means of palette colours repeat
  out.preview.row(y)[x] = rgbWord(srgb(r.mean[0]), srgb(r.mean[1]), srgb(r.mean[2]));
}

PlanMemo& PlanMemo::forThisThread() {
  thread_local std::unique_ptr<PlanMemo> memo;
  if (!memo) memo = std::make_unique<PlanMemo>();
  return *memo;
}

uint32_t PlanMemo::newCall() {
  static std::atomic<uint32_t> calls{0};
  uint32_t call;
  do call = calls.fetch_add(1, std::memory_order_relaxed) + 1;
  while (call == 0);
  return call;
}

PlanMemo::Slot& PlanMemo::slot(const uint32_t key[3]) {
  return slots_[(key[0] * 0x9E3779B1u ^ key[1] * 0x85EBCA77u ^ key[2] * 0xC2B2AE3Du) >> (32 - kBits)];
}

bool PlanMemo::recall(MixPlanes& out, int y, int x, uint32_t call, const float target[3]) {
  const uint32_t key[3] = {bitCast<uint32_t>(target[0]), bitCast<uint32_t>(target[1]), bitCast<uint32_t>(target[2])};
  const Slot& m = slot(key);
  if (m.call != call || m.r != key[0] || m.g != key[1] || m.b != key[2]) return false;
  std::memcpy(out.plans.at(y, x).data(), m.list, 16);
  std::copy_n(m.mean, 3, out.mixed.at(y, x).data());
  out.preview.row(y)[x] = m.preview;
  return true;
}

void PlanMemo::keep(const MixPlanes& out, int y, int x, uint32_t call, const float target[3]) {
  const uint32_t key[3] = {bitCast<uint32_t>(target[0]), bitCast<uint32_t>(target[1]), bitCast<uint32_t>(target[2])};
  Slot& m = slot(key);
  m.call = call, m.r = key[0], m.g = key[1], m.b = key[2];
  std::memcpy(m.list, out.plans.at(y, x).data(), 16);
  std::copy_n(out.mixed.at(y, x).data(), 3, m.mean);
  m.preview = out.preview.row(y)[x];
}

}  // namespace tavrix
