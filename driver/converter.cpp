#include "driver/converter.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "reduce/line_shifts.h"
#include "reduce/mix_aware.h"

namespace tavrix {

namespace {

void readSourcePixels(ConversionState& s) {
  for (int y = 0; y < s.height(); ++y) {
    const uint32_t* row = s.result->row(y);
    for (int x = 0; x < s.width(); ++x) {
      uint8_t* rgb = s.sourceBytes.rgb(y, x);
      rgb[0] = uint8_t(redOf(row[x]));
      rgb[1] = uint8_t(greenOf(row[x]));
      rgb[2] = uint8_t(blueOf(row[x]));
    }
  }
}

}  // namespace

void Converter::run(const Picture& source, const ConversionSettings& settings, ConversionOutput& out) {
  try {
    convert(source, settings, out);
  } catch (const std::exception& e) {
    host_.failed(e.what());
    throw;
  }
  host_.finished();
}

void Converter::convert(const Picture& source, const ConversionSettings& settings, ConversionOutput& out) {
  // Every stage after the grid alignment depends on a 320x200 picture.
  const bool wide = source.width == 327 && source.height == 207;
  if (!(source.width == 320 && source.height == 200) && !wide)
    throw std::invalid_argument("the source picture must be 320x200 or 327x207, not " +
                                std::to_string(source.width) + "x" + std::to_string(source.height));
  const Kernels& k = kernels_;
  host_.stageStarted(stage::kPreparing);

  // The state lives until the end of this call, also when a stage throws.
  ConversionState s;
  s.settings = settings;
  s.prg = &out.prgImage;
  assemblePrgImage(out.prgImage, settings.mode);
  s.rowGroupShift = rowGroupShift(settings.mode);

  if (out.resultImage) {
    out.resultImage.reset();
    host_.previewChanged(nullptr);
  }
  out.resultImage = source;
  s.result = &*out.resultImage;
  host_.previewChanged(s.result);

  const int w = s.width(), h = s.height();
  s.candidates.allocate(w, h);
  s.sourceBytes.allocate(w, h);
  s.work.allocate(w, h);
  s.labPairs.allocate(w, h);
  const bool mixAware = settings.dither == Dither::MixAware;
  if (k.buildErrorTable && !mixAware) s.errors.allocate(w, h);
  buildPaletteTables(s.palette, settings.colormap == Colormap::Relative);
  readSourcePixels(s);
  stageDone("read pixels");

  if (settings.hdr != Hdr::None) k.expandHdr(s);
  stageDone("hdr");
  k.oversaturate(s);  // also the decoding into linear light, which always runs
  stageDone("oversaturate");
  k.sharpen(s);  // also the blend and target copy, which always run
  stageDone("sharpen");
  if (settings.colorRange != ColorRange::Normal) k.stretchColorRange(s);
  stageDone("color range");
  k.mixCandidates(s);
  stageDone("mix candidates");
  if (s.width() == 327) k.alignCellGrid(s);  // from here on 320x200
  stageDone("align grid");
  host_.previewChanged(s.result);

  host_.stageStarted(stage::kLabPairs);
  k.buildLabPairs(s, random_);  // under the mix-aware dither only the mixed colours' Lab
  stageDone("lab pairs and dither");
  s.lineShift.assign(200, 0);

  const bool xs = settings.mode == OutputMode::XsDfli;
  if (xs) {
    k.findNearestEntries(s);
    stageDone("nearest entries");
    k.searchLineShifts(s);
    stageDone("line shifts");
    if (mixAware) {
      smoothShiftedColours(s);
      rotateShiftedColours(s);
    } else {
      smoothShiftedEdge(s);
      rotateShiftedRows(s);
    }
    generateRasterRoutine(s);
    stageDone("edge, rotation, raster code");
  }

  if (mixAware) {
    host_.stageStarted(stage::kCellPairs);
    k.buildMixTable(s);
    stageDone("mix table");
    k.mixAwareRowGroups(s);  // each cell's pair and each pixel's colour, group by group
    stageDone("mix-aware pairs and dither");
  } else {
    if (k.buildErrorTable) {
      host_.stageStarted(stage::kErrorTable1);
      k.buildErrorTable(s, 0);
      host_.stageStarted(stage::kErrorTable2);
      k.buildErrorTable(s, 1);
      stageDone("error tables");
    }
    host_.stageStarted(stage::kCellPairs);
    k.pairRowGroups(s);
    stageDone("cell pairs");
  }

  const int groups = s.rowGroups();
  for (int g = 0; g < groups; ++g) {
    if (mixAware)
      encodeShownRowGroup(s, g);
    else
      k.encodeRowGroup(s, g);
    if (xs) {
      fixLastCell(s, g);
      rotatePreviewRows(s, g);
    }
    host_.rowGroupsDone(g + 1, groups);
    if ((g << s.rowGroupShift) % 8 == 0) host_.previewChanged(s.result);
  }
  stageDone("encoding");

  finishPrgImage(out.prgImage, settings.mode);
  host_.previewChanged(s.result);
}

}  // namespace tavrix
