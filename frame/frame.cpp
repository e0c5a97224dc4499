#include "frame/frame.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <vector>

#include "convert/parallel.h"

namespace tavrix {
namespace {

constexpr int64_t kCellAlign = 0x7FFFFFE0;

// The source pixel under canvas position `at` of a rectangle side from `start`, `extent` long,
// over `size` source pixels. The product needs more than 64 bits for a picture of 2^31 rows.
int sourceIndex(int at, int64_t start, int64_t extent, int size) {
  return int(static_cast<__int128>(at - start) * size / extent);
}

using RowBands = std::function<void(int count, const std::function<void(int, int)>& body)>;

// The framed rows of each band of `rows`; each row sums its own 16 samples.
void frameWith(const Picture& picture, const Framing& framing, Picture& framed, const RowBands& rows) {
  const int tw = framedWidth(framing), th = framedHeight(framing);
  if (picture.width == tw && picture.height == th) {  // taken over unscaled
    framed = picture;
    return;
  }
  const DrawRect r = drawingRect(picture.width, picture.height, framing);
  const int cw = 4 * tw, ch = 4 * th;
  const uint32_t background = framing.background;

  // Canvas columns [x0, x1) and rows [y0, y1) lie inside the rectangle; the rest shows the
  // background.
  const int x0 = int(std::clamp<int64_t>(r.left, 0, cw));
  const int x1 = int(std::clamp<int64_t>(r.left + r.width, 0, cw));
  const int y0 = int(std::clamp<int64_t>(r.top, 0, ch));
  const int y1 = int(std::clamp<int64_t>(r.top + r.height, 0, ch));

  std::vector<int> sourceColumn(size_t(std::max(cw, 1)), 0);
  for (int cx = x0; cx < x1; ++cx) sourceColumn[size_t(cx)] = sourceIndex(cx, r.left, r.width, picture.width);

  // Canvas columns inside the rectangle, of the four under each framed pixel.
  std::vector<uint32_t> columnsInside(static_cast<size_t>(tw), 0);
  for (int cx = x0; cx < x1; ++cx) ++columnsInside[size_t(cx) >> 2];

  framed = Picture(tw, th);
  rows(th, [&](int firstRow, int endRow) {
    std::vector<uint32_t> sumR(static_cast<size_t>(tw)), sumG(sumR), sumB(sumR);
    for (int y = firstRow; y < endRow; ++y) {
      std::fill(sumR.begin(), sumR.end(), 0u);
      std::fill(sumG.begin(), sumG.end(), 0u);
      std::fill(sumB.begin(), sumB.end(), 0u);
      uint32_t rowsInside = 0;
      for (int cy = 4 * y; cy < 4 * y + 4; ++cy) {
        if (cy < y0 || cy >= y1) continue;  // background row: added below
        ++rowsInside;
        const uint32_t* src = picture.row(sourceIndex(cy, r.top, r.height, picture.height));
        for (int cx = x0; cx < x1; ++cx) {
          const uint32_t p = src[sourceColumn[size_t(cx)]];
          const size_t ox = size_t(cx) >> 2;
          sumR[ox] += p >> 16 & 255;
          sumG[ox] += p >> 8 & 255;
          sumB[ox] += p & 255;
        }
      }
      if (background != 0) {
        for (int x = 0; x < tw; ++x) {
          const uint32_t outside = 16 - rowsInside * columnsInside[size_t(x)];
          sumR[size_t(x)] += outside * uint32_t(redOf(background));
          sumG[size_t(x)] += outside * uint32_t(greenOf(background));
          sumB[size_t(x)] += outside * uint32_t(blueOf(background));
        }
      }
      uint32_t* dst = framed.row(y);
      for (int x = 0; x < tw; ++x)
        dst[x] = (sumR[size_t(x)] + 8) >> 4 << 16 | (sumG[size_t(x)] + 8) >> 4 << 8 | (sumB[size_t(x)] + 8) >> 4;
    }
  });
}

}  // namespace

Framing framingOf(const ConversionSettings& settings) { return {settings.crop, settings.background}; }

int framedWidth(const Framing& framing) {
  return framing.crop == CropFit::Crop327x207 || framing.crop == CropFit::Fit327x207 ? 327 : 320;
}
int framedHeight(const Framing& framing) { return framedWidth(framing) == 327 ? 207 : 200; }

DrawRect drawingRect(int width, int height, const Framing& framing) {
  if (width <= 0 || height <= 0) throw std::invalid_argument("prescale: the picture has no pixels");
  const int64_t w = width, h = height;
  const int64_t cw = 4 * int64_t(framedWidth(framing)), ch = 4 * int64_t(framedHeight(framing));
  const CropFit crop = framing.crop;
  const bool fit = crop == CropFit::Fit320x200 || crop == CropFit::Fit327x207;

  // Adding half the divisor makes each quotient round to nearest.
  int64_t dw = cw;
  int64_t dh = (h * cw + w / 2) / w;
  if (fit ? dh > ch : dh < ch) {
    dw = (w * ch + h / 2) / h;
    dh = ch;
  }
  if (crop == CropFit::Fit320x200) {  // whole 8x8 cells on the final picture
    dw &= kCellAlign;
    dh &= kCellAlign;
  }
  // Truncating division: a crop overhang of -53 puts the left edge at -26.
  int64_t left = (cw - dw) / 2;
  int64_t top = (ch - dh) / 2;
  if (crop == CropFit::Fit320x200) {  // start on the cell grid, even if that leaves it off centre
    left &= kCellAlign;
    top &= kCellAlign;
  }
  return {left, top, dw, dh};
}

void framePicture(const Picture& picture, const Framing& framing, Picture& framed) {
  frameWith(picture, framing, framed, [](int count, const std::function<void(int, int)>& body) {
    if (count > 0) body(0, count);
  });
}

void framePictureFast(const Picture& picture, const Framing& framing, Picture& framed) {
  frameWith(picture, framing, framed,
            [](int count, const std::function<void(int, int)>& body) { parallelBands(count, 16, body); });
}

}  // namespace tavrix
