#pragma once
// Which kernels a conversion runs. The plain tier states each algorithm readably on one core;
// the fast tiers (AVX-512, AVX2, portable) thread, vectorise and prune, and must give the
// same bytes. The tier is chosen once per conversion, here, into a table of stage functions
// that the driver calls through; no stage asks which tier it is in.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "convert/palette.h"
#include "convert/picture.h"
#include "convert/pixels.h"
#include "convert/plane.h"
#include "convert/settings.h"
#include "enhance/color_range.h"
#include "enhance/hdr.h"
#include "frame/frame.h"
#include "plus4/prg_image.h"
#include "reduce/mix_aware.h"

namespace tavrix {

enum class Tier { Plain, Avx512, Avx2, Portable };

// How a tier pairs the cells and encodes them: from whole tables of every pixel's distances
// to every entry, made first (the plain tier)...
struct ByDistanceTables {
  void (*buildErrorTable)(const PaletteTables&, const Plane<LabPair>&, int half, Plane<EntryDistances>&);
  void (*pairRowGroups)(const Plane<EntryDistances>&, CellPairs&);
  void (*encodeRowGroup)(const Plane<EntryDistances>&, const CellPairs&, int group, PrgImage&, Picture&);
};
// ... or measuring each cell's distances where they are used (the fast tiers).
struct ByMeasuring {
  void (*pairRowGroups)(const PaletteTables&, const Plane<LabPair>&, CellPairs&);
  void (*encodeRowGroup)(const PaletteTables&, const Plane<LabPair>&, const CellPairs&, int group, PrgImage&, Picture&);
};

// One tier's stage functions, filled by member name. Each stage's parameters are the planes
// it reads and writes, so that two entries swapped seldom compile.
struct Kernels {
  Tier tier;
  void (*frame)(const Picture&, const Framing&, Picture& framed);
  void (*expandHdr)(const Picture&, Hdr, Plane<HdrBytes>&, Picture& stretched);
  void (*oversaturate)(const Picture&, Oversaturation, Plane<Colour>&);
  void (*sharpen)(Sharpening, Plane<Colour>&);
  RangeTables (*stretchColorRange)(ColorRange, Plane<Colour>&);
  void (*mixCandidates)(const PaletteTables&, const Plane<Colour>& target, Plane<CandidateList>&, Plane<Colour>& mixed,
                        Picture& preview);
  void (*alignCellGrid)(const PaletteTables&, Plane<Colour>& mixed, Plane<CandidateList>&, Plane<uint8_t>& gridEntries,
                        Picture& preview);
  void (*mixedLab)(const Plane<Colour>& mixed, Plane<LabPair>&);
  void (*noDither)(const Plane<Colour>& mixed, Plane<LabPair>&);
  void (*floydSteinberg)(const PaletteTables&, Plane<Colour>& mixed, Plane<LabPair>&);
  void (*blendLabPairs)(Plane<LabPair>&);
  void (*findNearestEntries)(const PaletteTables&, const Plane<LabPair>&, Plane<uint8_t>& shiftEntries);
  void (*searchLineShifts)(const Plane<uint8_t>& shiftEntries, LineShifts&);
  std::variant<ByDistanceTables, ByMeasuring> pairing;
  // The mix-aware dither, which chooses the pairs itself.
  std::shared_ptr<const MixTable> (*buildMixTable)(const PaletteTables&);
  void (*mixAwareRowGroups)(const MixTable&, const PaletteTables&, MixAwarePlanes);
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
