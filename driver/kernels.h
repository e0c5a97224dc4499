#pragma once
// Which kernels a conversion runs. The plain tier states each algorithm readably on one core;
// the fast tiers (AVX-512, AVX2, portable) thread, vectorise and prune, and must give the
// same bytes. The tier is chosen once per conversion, here, into a table of stage functions
// that the driver calls through; no stage asks which tier it is in.
#include <optional>
#include <string>
#include <string_view>

#include "convert/random.h"
#include "convert/state.h"

namespace tavrix {

enum class Tier { Plain, Avx512, Avx2, Portable };

struct Kernels {
  Tier tier;
  void (*expandHdr)(ConversionState&);
  void (*oversaturate)(ConversionState&);
  void (*sharpen)(ConversionState&);
  void (*stretchColorRange)(ConversionState&);
  void (*mixCandidates)(ConversionState&);
  void (*alignCellGrid)(ConversionState&);
  void (*buildLabPairs)(ConversionState&, Random&);
  void (*findNearestEntries)(ConversionState&);
  void (*searchLineShifts)(ConversionState&);
  // Whole error tables before the pair search; nullptr where the pair search measures each
  // cell's distances itself (and no ErrorTable is allocated).
  void (*buildErrorTable)(ConversionState&, int half);
  void (*pairRowGroups)(ConversionState&);
  void (*encodeRowGroup)(ConversionState&, int group);
  // The mix-aware dither, which chooses the pairs itself.
  void (*buildMixTable)(ConversionState&);
  void (*mixAwareRowGroups)(ConversionState&);
};

// The table of a tier. Throws std::invalid_argument for a tier this processor cannot run.
const Kernels& kernelsFor(Tier tier);
bool tierRuns(Tier tier);
// The fastest tier this processor runs.
Tier fastestTier();

const char* tierName(Tier tier);  // "plain", "avx512", "avx2", "portable"
std::optional<Tier> tierNamed(std::string_view name);

// What the environment asks for, each throwing std::invalid_argument, naming the variable,
// for a value it does not know. TAVRIX_KERNELS=plain|fast: whether the plain kernels run.
std::optional<bool> plainFromEnvironment();
// TAVRIX_SIMD=avx512|avx2|portable: which fast tier runs (also refused when the processor
// cannot run it).
std::optional<Tier> simdFromEnvironment();
// Both together: plain, or the fast tier asked for, or the fastest.
Tier tierFromEnvironment();

}  // namespace tavrix
