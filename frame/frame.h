#pragma once
// Framing, the conversion's first stage: any decoded picture laid onto the screen by the
// crop/fit choice, drawn by nearest pixel onto a canvas of four times the screen and averaged
// in 4x4 blocks, so every pixel of the framed picture is the mean of 16 samples.
#include <cstdint>

#include "convert/hwy_tiers.h"
#include "convert/picture.h"
#include "convert/settings.h"

namespace tavrix {

// Everything framing reads of the settings: how the picture is laid onto the screen and what
// shows around it.
struct Framing {
  CropFit crop = CropFit::Crop320x200;
  uint32_t background = 0;  // $RRGGBB, around a fitted picture
};
Framing framingOf(const ConversionSettings& settings);

// The framed picture's size: 320x200, or 327x207 for the grid alignment to choose from.
int framedWidth(const Framing& framing);
int framedHeight(const Framing& framing);

// The picture's rectangle on the canvas: it may reach beyond the canvas (a crop) or leave
// parts of it empty (a fit). In 64 bits: a crop of a picture one pixel wide and two million
// rows tall is 2.6e9 canvas pixels high.
struct DrawRect {
  int64_t left = 0, top = 0, width = 0, height = 0;
  bool operator==(const DrawRect&) const = default;
};
// Throws std::invalid_argument for a picture without pixels.
DrawRect drawingRect(int width, int height, const Framing& framing);

// `framed` becomes the picture framed: a picture of the framed size already is taken over as
// it is. Rows of the framed picture in order; the fast one takes them on every core.
void framePicture(const Picture& picture, const Framing& framing, Picture& framed);
void framePictureFast(const Picture& picture, const Framing& framing, Picture& framed);

}  // namespace tavrix
