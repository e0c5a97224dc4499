#include "driver/kernels.h"

#include <cstdlib>
#include <stdexcept>

#include <hwy/targets.h>
#if HWY_ARCH_X86 && defined(__GNUC__)
#include <cpuid.h>
#endif

#include "convert/hwy_tiers.h"
#include "enhance/color_range.h"
#include "enhance/hdr.h"
#include "enhance/oversaturate.h"
#include "enhance/sharpen.h"
#include "reduce/align_grid.h"
#include "reduce/cell_pairs.h"
#include "reduce/dither.h"
#include "reduce/line_shifts.h"
#include "reduce/mix_aware.h"
#include "reduce/mix_candidates.h"

namespace tavrix {

namespace {

constexpr Kernels kPlain = {
    .tier = Tier::Plain,
    .frame = framePicture,
    .expandHdr = expandHdr,
    .oversaturate = oversaturate,
    .sharpen = sharpen,
    .stretchColorRange = stretchColorRange,
    .mixCandidates = mixCandidates,
    .alignCellGrid = alignCellGrid,
    .mixedLab = mixedLab,
    .noDither = noDither,
    .floydSteinberg = floydSteinberg,
    .blendLabPairs = blendLabPairs,
    .findNearestEntries = findNearestEntries,
    .searchLineShifts = searchLineShifts,
    .pairing = ByDistanceTables{.buildErrorTable = buildErrorTable,
                                .pairRowGroups = pairRowGroups,
                                .encodeRowGroup = encodeRowGroup},
    .buildMixTable = buildMixTable,
    .mixAwareRowGroups = mixAwareRowGroups,
};

// A fast tier's table: the stages with lanes from the Highway target's namespace N, the
// stages without lanes (framing, the summed-area tables of HDR, oversaturation, the line-shift
// search, the encoding, the mix table) the same in every fast tier.
#define TAVRIX_FAST_TABLE(t, N)                                                                      \
  Kernels {                                                                                          \
    .tier = t, .frame = framePictureFast, .expandHdr = expandHdrFast, .oversaturate = oversaturateFast, \
    .sharpen = N::sharpenFast, .stretchColorRange = N::stretchColorRangeFast,                        \
    .mixCandidates = N::mixCandidatesFast, .alignCellGrid = N::alignCellGridFast,                    \
    .mixedLab = N::mixedLabFast, .noDither = N::noDitherFast, .floydSteinberg = N::floydSteinbergFast, \
    .blendLabPairs = N::blendLabPairsFast, .findNearestEntries = N::findNearestEntriesFast,          \
    .searchLineShifts = searchLineShiftsFast,                                                        \
    .pairing = ByMeasuring{.pairRowGroups = N::pairRowGroupsFast, .encodeRowGroup = encodeRowGroupFast}, \
    .buildMixTable = buildMixTableFast, .mixAwareRowGroups = N::mixAwareRowGroupsFast                \
  }

#if TAVRIX_BUILDS_AVX3
constexpr Kernels kAvx512 = TAVRIX_FAST_TABLE(Tier::Avx512, N_AVX3);
#endif
#if TAVRIX_BUILDS_AVX2
constexpr Kernels kAvx2 = TAVRIX_FAST_TABLE(Tier::Avx2, N_AVX2);
#endif
constexpr Kernels kPortable = TAVRIX_FAST_TABLE(Tier::Portable, N_EMU128);

// Whether the processor, and the system's saving of its registers, run a Highway target: every
// instruction set its code is compiled for (Highway's target strings). Asked here rather than
// of libhwy, whose loading alone costs every process a timer calibration.
#if HWY_ARCH_X86 && defined(__GNUC__)
// F16C is CPUID leaf 1's ECX bit 29; clang 14's __builtin_cpu_supports does not know its name.
bool f16c() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_F16C) != 0;
}
#endif

bool processorRuns([[maybe_unused]] int64_t target) {
#if HWY_ARCH_X86 && defined(__GNUC__)
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("sse2") && __builtin_cpu_supports("ssse3") &&
                    __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2") &&
                    __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("aes") &&
                    __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
                    __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                    __builtin_cpu_supports("fma") && f16c();
  if (target == HWY_AVX2) return avx2;
  if (target == HWY_AVX3)
    return avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
#endif
  return false;
}

}  // namespace

bool tierRuns(Tier tier) {
  switch (tier) {
    case Tier::Plain:
    case Tier::Portable: return true;
    case Tier::Avx2: return TAVRIX_BUILDS_AVX2 && processorRuns(HWY_AVX2);
    case Tier::Avx512: return TAVRIX_BUILDS_AVX3 && processorRuns(HWY_AVX3);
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
#if TAVRIX_BUILDS_AVX3
    case Tier::Avx512: return kAvx512;
#endif
#if TAVRIX_BUILDS_AVX2
    case Tier::Avx2: return kAvx2;
#endif
    case Tier::Portable: return kPortable;
    default: break;
  }
  return kPortable;  // not reached: tierRuns refused a tier this build lacks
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
