#pragma once
// Where a cell's bytes live in the Plus/4's memory, by the height of its row group (1 << shift
// rows): Normal has one set of luminance and colour bytes at $6000, QFLI two ($6000, $6800)
// alternating per 4-row group, DFLI four ($6000-$7800) in turn per 2-row group.
namespace tavrix {

int luminanceAddress(int rowGroupShift, int group, int cell);
int colourAddress(int rowGroupShift, int group, int cell);  // $400 above the luminance byte
// Hires layout: 8 bytes per 8x8 character cell, 40 cells to a character row.
int bitmapAddress(int y, int x);

}  // namespace tavrix
