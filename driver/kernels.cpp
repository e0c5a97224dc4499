#include "driver/kernels.h"

#include <cstdlib>
#include <stdexcept>

#include "convert/simd.h"
#include "enhance/color_range.h"
#include "enhance/hdr.h"
#include "enhance/oversaturate.h"
#include "enhance/sharpen.h"
#include "plus4/raster_routine.h"
#include "reduce/align_grid.h"
#include "reduce/cell_pairs.h"
#include "reduce/dither.h"
#include "reduce/mix_aware.h"
#include "reduce/mix_candidates.h"

namespace tavrix {

namespace {

constexpr Kernels kPlain = {
    Tier::Plain,      expandHdr,     oversaturate,       sharpen,          stretchColorRange,
    mixCandidates,    alignCellGrid, buildLabPairs,      findNearestEntries, searchLineShifts,
    buildErrorTable,  pairRowGroups, encodeRowGroup,     buildMixTable,    mixAwareRowGroups,
};

constexpr Kernels fastTier(Tier tier) {
  return {tier,           expandHdrFast,     oversaturateFast,       sharpenFast,          stretchColorRangeFast,
          mixCandidatesFast, alignCellGridFast, buildLabPairsFast,   findNearestEntriesFast, searchLineShiftsFast,
          nullptr,        pairRowGroupsFast, encodeRowGroupFast, buildMixTableFast, mixAwareRowGroupsFast};
}

constexpr Kernels kAvx512 = fastTier(Tier::Avx512);
constexpr Kernels kAvx2 = fastTier(Tier::Avx2);
constexpr Kernels kPortable = fastTier(Tier::Portable);

#if defined(__x86_64__) || defined(__i386__)
#define TAVRIX_CPU_HAS(feature) __builtin_cpu_supports(feature)
#else
#define TAVRIX_CPU_HAS(feature) false
#endif

}  // namespace

bool tierRuns(Tier tier) {
  switch (tier) {
    case Tier::Plain:
    case Tier::Portable: return true;
    case Tier::Avx2: return TAVRIX_CPU_HAS("avx2") && TAVRIX_CPU_HAS("fma");
    case Tier::Avx512:
      return TAVRIX_CPU_HAS("avx512f") && TAVRIX_CPU_HAS("avx512dq") && TAVRIX_CPU_HAS("avx512bw") &&
             TAVRIX_CPU_HAS("avx512vl") && tierRuns(Tier::Avx2);
  }
  return false;
}

Tier fastestTier() {
  for (Tier t : {Tier::Avx512, Tier::Avx2})
    if (tierRuns(t)) return t;
  return Tier::Portable;
}

const Kernels& kernelsFor(Tier tier) {
  if (!tierRuns(tier)) throw std::invalid_argument(std::string("this processor cannot run the ") + tierName(tier) + " kernels");
  switch (tier) {
    case Tier::Plain: return kPlain;
    case Tier::Avx512: setSimdLevel(SimdLevel::Avx512); return kAvx512;
    case Tier::Avx2: setSimdLevel(SimdLevel::Avx2); return kAvx2;
    case Tier::Portable: setSimdLevel(SimdLevel::Portable); return kPortable;
  }
  return kPlain;
}

const char* tierName(Tier tier) {
  switch (tier) {
    case Tier::Plain: return "plain";
    case Tier::Avx512: return "avx512";
    case Tier::Avx2: return "avx2";
    case Tier::Portable: return "portable";
  }
  return "?";
}

std::optional<Tier> tierNamed(std::string_view name) {
  for (Tier t : {Tier::Plain, Tier::Avx512, Tier::Avx2, Tier::Portable})
    if (name == tierName(t)) return t;
  return std::nullopt;
}

std::optional<bool> plainFromEnvironment() {
  const char* v = std::getenv("TAVRIX_KERNELS");
  if (!v || !*v) return std::nullopt;
  const std::string value = v;
  if (value != "plain" && value != "fast") throw std::invalid_argument("TAVRIX_KERNELS='" + value + "' is not one of plain|fast");
  return value == "plain";
}

std::optional<Tier> simdFromEnvironment() {
  const char* v = std::getenv("TAVRIX_SIMD");
  if (!v || !*v) return std::nullopt;
  const std::string value = v;
  const std::optional<Tier> tier = tierNamed(value);
  if (!tier || *tier == Tier::Plain)
    throw std::invalid_argument("TAVRIX_SIMD='" + value + "' is not one of avx512|avx2|portable");
  if (!tierRuns(*tier)) throw std::invalid_argument("TAVRIX_SIMD=" + value + ": this processor cannot run it");
  return tier;
}

Tier tierFromEnvironment() {
  const std::optional<Tier> simd = simdFromEnvironment();
  if (plainFromEnvironment().value_or(false)) return Tier::Plain;
  return simd.value_or(fastestTier());
}

}  // namespace tavrix
