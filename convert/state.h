#pragma once
// ConversionState: everything one conversion owns, with the slot meaning of every buffer.
// Every per-pixel buffer is indexed (y, x) and read through accessors named after its slots.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "convert/buffer_allocator.h"
#include "convert/palette.h"
#include "convert/picture.h"
#include "convert/settings.h"

namespace tavrix {

struct PrgImage;  // the program image the encoding writes into
struct MixTable;  // the mixes the mix-aware dither measures against (reduce/mix_aware.h)

// A flat, zero-filled per-pixel buffer at its allocation size, which stays 327x207 after the
// grid alignment has cut the picture to its top-left 320x200.
template <typename T, int Slots>
struct PixelSlots {
  static constexpr int kSlots = Slots;
  int width = 0;
  int height = 0;
  std::vector<T, BufferAllocator<T>> v;

  void allocate(int w, int h) {
    width = w;
    height = h;
    v = std::vector<T, BufferAllocator<T>>();
    v = std::vector<T, BufferAllocator<T>>(size_t(w) * size_t(h) * Slots);  // all zero
  }
  void release() {
    v = std::vector<T, BufferAllocator<T>>();
    width = height = 0;
  }
  bool empty() const { return v.empty(); }
  T* at(int y, int x) { return v.data() + (size_t(y) * size_t(width) + size_t(x)) * Slots; }
  const T* at(int y, int x) const { return v.data() + (size_t(y) * size_t(width) + size_t(x)) * Slots; }
};

// SourceBytes: 0-2 the sRGB bytes of the source pixel (HDR rewrites them); 5-8 HDR scratch;
// in XS-DFLI slot 0 later holds the pixel's NearestEntry; under the mix-aware dither slot 3
// holds the entry the pixel shows. Slot 4 carries nothing.
struct SourceBytes : PixelSlots<uint8_t, 9> {
  uint8_t* rgb(int y, int x) { return at(y, x) + 0; }
  const uint8_t* rgb(int y, int x) const { return at(y, x) + 0; }
  uint8_t* hdrScratch(int y, int x) { return at(y, x) + 5; }  // slots 5-8
  uint8_t& nearestEntry(int y, int x) { return at(y, x)[0]; }
  uint8_t nearestEntry(int y, int x) const { return at(y, x)[0]; }
  uint8_t& shownEntry(int y, int x) { return at(y, x)[3]; }
  uint8_t shownEntry(int y, int x) const { return at(y, x)[3]; }
};

// WorkPixel: 15 linear-light floats, never clamped. Slots 12-14 are not used. Floyd-Steinberg
// and the mix-aware dither diffuse their error into slots 0-2.
struct WorkPixels : PixelSlots<float, 15> {
  float* working(int y, int x) { return at(y, x) + 0; }      // slots 0-2
  float* target(int y, int x) { return at(y, x) + 3; }       // slots 3-5
  float* unsharpened(int y, int x) { return at(y, x) + 6; }  // slots 6-8
  float* scratch(int y, int x) { return at(y, x) + 9; }      // slots 9-11
  const float* working(int y, int x) const { return at(y, x) + 0; }
  const float* target(int y, int x) const { return at(y, x) + 3; }
  const float* unsharpened(int y, int x) const { return at(y, x) + 6; }
  const float* scratch(int y, int x) const { return at(y, x) + 9; }
  // Slots `first`..`first` + 2 of a pixel: the sharpening passes move colours between slot
  // triples by number (0, 3, 9).
  float* triple(int y, int x, int first) { return at(y, x) + first; }
  const float* triple(int y, int x, int first) const { return at(y, x) + first; }
};

// CandidateList: the 16 PaletteIndex values of the pixel's mixing plan, by ascending
// lightness; after the grid alignment, slot 0 holds the entry nearest to the mixed colour.
struct CandidateLists : PixelSlots<uint8_t, 16> {
  uint8_t* list(int y, int x) { return at(y, x); }
  const uint8_t* list(int y, int x) const { return at(y, x); }
};

// LabPair: 0-2 the dithered Lab colour (blended 50/50 with the mixed one), 3-5 the Lab of the
// mixed colour. The mix-aware dither fills only 3-5.
struct LabPairs : PixelSlots<float, 6> {
  float* dithered(int y, int x) { return at(y, x) + 0; }
  float* mixed(int y, int x) { return at(y, x) + 3; }
  const float* dithered(int y, int x) const { return at(y, x) + 0; }
  const float* mixed(int y, int x) const { return at(y, x) + 3; }
  // Half 0 is the dithered colour, half 1 the mixed one.
  float* half(int y, int x, int h) { return at(y, x) + 3 * h; }
  const float* half(int y, int x, int h) const { return at(y, x) + 3 * h; }
};

// ErrorTable: slot j = Lab distance of entry j to LabPair 0-2 (the first table), slot 128 + j
// to LabPair 3-5 (the second). Only the plain pair search reads it; the fast one measures
// each cell's distances where it uses them.
struct ErrorTable : PixelSlots<float, 256> {
  float* first(int y, int x) { return at(y, x) + 0; }
  float* second(int y, int x) { return at(y, x) + 128; }
  const float* first(int y, int x) const { return at(y, x) + 0; }
  const float* second(int y, int x) const { return at(y, x) + 128; }
};

// The two palette entries of a cell: bitmap bit 1 shows `first`, bit 0 shows `second`.
struct CellPair {
  int first = 0, second = 0;
  bool operator==(const CellPair&) const = default;
};

struct ConversionState {
  ConversionSettings settings;
  int rowGroupShift = 3;

  Picture* result = nullptr;  // ResultImage: its size is the picture size every stage reads
  PrgImage* prg = nullptr;

  SourceBytes sourceBytes;
  WorkPixels work;
  CandidateLists candidates;
  LabPairs labPairs;
  ErrorTable errors;  // allocated only for the tier that reads it
  PaletteTables palette{};
  float rangeTargets[16][4] = {};  // RangeTargets
  float rangeSources[16][4] = {};  // RangeSources
  std::vector<int32_t> lineShift;  // LineShift: 200 entries once dithering is done
  std::vector<CellPair> cellPairs;  // every cell's pair: row group g, cell c at g * cells + c
  std::shared_ptr<const MixTable> mixTable;  // the mix-aware dither's

  int width() const { return result->width; }
  int height() const { return result->height; }
  int rowsPerGroup() const { return 1 << rowGroupShift; }
  int rowGroups() const { return height() >> rowGroupShift; }
  int cellsPerGroup() const { return width() / 8; }
  CellPair& cellPair(int group, int cell) { return cellPairs[size_t(group * cellsPerGroup() + cell)]; }
  const CellPair& cellPair(int group, int cell) const { return cellPairs[size_t(group * cellsPerGroup() + cell)]; }
};

}  // namespace tavrix
