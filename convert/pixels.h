#pragma once
// What the conversion's planes hold at each pixel, and the cell grid the encoding fills.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/plane.h"

namespace tavrix {

// A colour in linear light: red, green, blue, nominally 0..1 and never clamped in a plane.
using Colour = std::array<float, 3>;
// A CIE Lab colour: L, a, b.
using Lab = std::array<float, 3>;
// A pixel's mixing plan: 16 palette entries, darkest first.
using CandidateList = std::array<uint8_t, 16>;

// The two Lab colours every pairing measures a pixel by.
struct LabPair {
  Lab dithered;  // the dithered colour, then averaged half and half with `mixed`
  Lab mixed;     // the Lab of the mixed colour
  // The two by number: 0 the dithered one, 1 the mixed one.
  Lab& half(int h) { return h == 0 ? dithered : mixed; }
  const Lab& half(int h) const { return h == 0 ? dithered : mixed; }
  bool operator==(const LabPair&) const = default;
};

// Lab distances of a pixel to every palette entry (7..127 written, 0..6 left at 0): to its
// dithered colour, then to its mixed one.
struct EntryDistances {
  float toDithered[128];
  float toMixed[128];
};

// The two palette entries of a cell: bitmap bit 1 shows `first`, bit 0 shows `second`.
struct CellPair {
  int first = 0, second = 0;
  bool operator==(const CellPair&) const = default;
};

// A cell's pixels, rows r0..r1 and columns x0..x1 inclusive.
struct CellWindow {
  int r0, r1, x0, x1;
};

// The cells of a 320x200 picture: a row group of 1 << shift rows shares one pair of colours
// per 8-pixel-wide cell.
struct CellGrid {
  int shift = 3;
  int width = 320, height = 200;

  int rowsPerGroup() const { return 1 << shift; }
  int rowGroups() const { return height >> shift; }
  int cellsPerGroup() const { return width / 8; }
  CellWindow window(int group, int cell) const {
    const int r0 = group << shift;
    const int r1 = r0 + rowsPerGroup() - 1 < height - 1 ? r0 + rowsPerGroup() - 1 : height - 1;
    const int x1 = 8 * cell + 7 < width - 1 ? 8 * cell + 7 : width - 1;
    return {r0, r1, 8 * cell, x1};
  }
};

// Every cell's pair, row group by row group.
struct CellPairs {
  CellGrid grid;
  std::vector<CellPair> pairs;  // group g, cell c at g * cellsPerGroup + c

  CellPairs() = default;
  explicit CellPairs(const CellGrid& g) : grid(g), pairs(size_t(g.rowGroups() * g.cellsPerGroup())) {}
  CellPair& at(int group, int cell) { return pairs[size_t(group * grid.cellsPerGroup() + cell)]; }
  const CellPair& at(int group, int cell) const { return pairs[size_t(group * grid.cellsPerGroup() + cell)]; }
};

// XS-DFLI's horizontal shift 0..7 of each picture row.
using LineShifts = std::array<int32_t, 200>;

// The 16 entries a pattern, random or mix-aware dither chooses among at a pixel: its mixing
// plan, except that in a picture cut from 327x207 by the grid alignment the first (darkest)
// gives way to the entry the alignment found nearest the pixel's mixed colour.
struct DitherChoices {
  const Plane<CandidateList>& plans;
  const Plane<uint8_t>* gridEntries = nullptr;  // the alignment's, where it cut the picture

  int entry(int y, int x, int k) const {
    return k == 0 && gridEntries ? gridEntries->at(y, x) : plans.at(y, x)[size_t(k)];
  }
  CandidateList list(int y, int x) const {
    CandidateList l = plans.at(y, x);
    if (gridEntries) l[0] = gridEntries->at(y, x);
    return l;
  }
};

}  // namespace tavrix
