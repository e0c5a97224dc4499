#pragma once
// Where a cell's bytes live in the Plus/4's memory, by the attribute layout of RowGroupShift:
// Normal one AttributeSet at $6000, QFLI two ($6000, $6800) alternating per 4-row group, DFLI
// four ($6000-$7800) in turn per 2-row group.
namespace tavrix {

int luminanceAddress(int rowGroupShift, int group, int cell);
int colourAddress(int rowGroupShift, int group, int cell);  // $400 above the luminance byte
// Hires layout: 8 bytes per 8x8 character cell, 40 cells to a character row.
int bitmapAddress(int y, int x);

}  // namespace tavrix
