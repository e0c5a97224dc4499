#include "driver/converter.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "convert/stop.h"
#include "enhance/color_range.h"
#include "enhance/hdr.h"
#include "plus4/raster_routine.h"
#include "reduce/dither.h"
#include "reduce/line_shifts.h"
#include "reduce/mix_aware.h"

namespace tavrix {

namespace {

// The planes of one conversion, each holding one thing for its whole life; ARCHITECTURE.md
// says what. A plane is made by the step that first writes it, at the picture's size then,
// and released by the step after which nothing reads it.
struct Planes {
  PaletteTables palette{};
  Picture stretched;                // the framed picture after HDR
  Plane<HdrBytes> hdrBytes;         // HDR's working bytes
  Plane<Colour> colour;             // the enhanced colour: what the mixing aims at
  Plane<CandidateList> plans;       // each pixel's mixing plan
  Plane<Colour> mixed;              // the plan's mean colour, and the error dithers add to it
  Plane<uint8_t> gridEntries;       // the grid alignment's nearest entries
  Plane<LabPair> labPairs;          // the Lab colours the pairings measure by
  Plane<uint8_t> shiftEntries;      // XS-DFLI's nearest entries, for the line-shift search
  LineShifts shifts{};              // XS-DFLI's shift of each row
  Plane<EntryDistances> distances;  // the plain pairing's whole tables
  CellPairs pairs;                  // every cell's pair
  Plane<uint8_t> shown;             // the mix-aware dither's entry for each pixel
  std::shared_ptr<const MixTable> mixTable;
};

// A step: announced to the host by its caption, if it has one, then run; its name goes to the
// stage observer as it ends.
struct Step {
  const char* caption;
  const char* name;
  std::function<void()> run;
  bool showsPreview = false;  // the host is shown the result picture after the step
};

// Everything the steps work on.
struct Conversion {
  const Picture& picture;  // as decoded
  Picture* owned;          // the same, when the converter may take it over
  ConversionOutput& out;
  Host& host;
  Random& random;
  Planes p;

  Picture& result() { return *out.resultImage; }
};

// The step list of one conversion, built from its settings and tier once, before the first
// step runs. The options and the tier are decided here, and nowhere in the loop that runs it.
std::vector<Step> stepList(const ConversionSettings& s, const Kernels& k, Conversion& c) {
  Planes& p = c.p;
  PrgImage& prg = c.out.prgImage;
  const Framing framing = framingOf(s);
  const int width = framedWidth(framing), height = framedHeight(framing);
  const bool wide = width == 327;
  const bool xs = s.mode == OutputMode::XsDfli;
  const bool mixAware = s.dither == Dither::MixAware;
  const CellGrid grid{rowGroupShift(s.mode), 320, 200};
  // The picture's planes are 327x207 until the grid alignment keeps its 320x200 window.
  auto atFramedSize = [width, height]<class T>(Plane<T>& plane) { plane = Plane<T>(width, height); };
  auto atScreenSize = []<class T>(Plane<T>& plane) { plane = Plane<T>(320, 200); };
  Plane<uint8_t>* gridEntries = wide ? &p.gridEntries : nullptr;

  std::vector<Step> steps;
  steps.push_back({stage::kPreparing, "frame",
                   [&c, &k, &prg, s, framing, width, height] {
                     assemblePrgImage(prg, s.mode);
                     buildPaletteTables(c.p.palette, s.colormap == Colormap::Relative);
                     if (c.out.resultImage) {
                       c.out.resultImage.reset();
                       c.host.previewChanged(nullptr);
                     }
                     if (c.owned && c.owned->width == width && c.owned->height == height) {
                       c.out.resultImage = std::move(*c.owned);
                     } else {
                       k.frame(c.picture, framing, c.out.resultImage.emplace());
                     }
                     if (c.owned) *c.owned = Picture();  // framed: the decoded picture is no longer read
                   },
                   true});

  // The enhancements, from the framed picture to the colour the mixing aims at.
  if (s.hdr != Hdr::None) {
    steps.push_back({nullptr, "hdr", [&c, &k, &p, s, atFramedSize] {
                       atFramedSize(p.hdrBytes);
                       p.stretched = Picture(c.result().width, c.result().height);
                       k.expandHdr(c.result(), s.hdr, p.hdrBytes, p.stretched);
                       p.hdrBytes = {};
                     }});
    steps.push_back({nullptr, "oversaturate", [&k, &p, s, atFramedSize] {
                       atFramedSize(p.colour);
                       k.oversaturate(p.stretched, s.oversaturation, p.colour);
                       p.stretched = Picture();
                     }});
  } else {
    steps.push_back({nullptr, "oversaturate", [&c, &k, &p, s, atFramedSize] {
                       atFramedSize(p.colour);
                       k.oversaturate(c.result(), s.oversaturation, p.colour);
                     }});
  }
  if (s.sharpening != Sharpening::None)
    steps.push_back({nullptr, "sharpen", [&k, &p, s] { k.sharpen(s.sharpening, p.colour); }});
  if (s.colorRange != ColorRange::Normal)
    steps.push_back({nullptr, "color range", [&k, &p, s] { k.stretchColorRange(s.colorRange, p.colour); }});

  // The mixing plans and their preview; from a 327x207 picture, its best 320x200 window.
  steps.push_back({nullptr, "mix candidates",
                   [&c, &k, &p, atFramedSize] {
                     atFramedSize(p.plans);
                     atFramedSize(p.mixed);
                     k.mixCandidates(p.palette, p.colour, p.plans, p.mixed, c.result());
                     p.colour = {};
                   },
                   !wide});
  if (wide)
    steps.push_back({nullptr, "align grid",
                     [&c, &k, &p, atFramedSize] {
                       atFramedSize(p.gridEntries);
                       k.alignCellGrid(p.palette, p.mixed, p.plans, p.gridEntries, c.result());
                     },
                     true});

  // The Lab pairs: the mixed colours' Lab and the dithered one. The mix-aware dither dithers
  // as it pairs, and needs the mixed colours' Lab only for XS-DFLI's line shifts.
  if (!mixAware) {
    std::function<void()> dither;
    switch (s.dither) {
      case Dither::FloydSteinberg:
        dither = [&k, &p] { k.floydSteinberg(p.palette, p.mixed, p.labPairs); };
        break;
      case Dither::Pattern:
        dither = [&p, gridEntries] { patternDither(p.palette, {p.plans, gridEntries}, p.labPairs); };
        break;
      case Dither::Random:
        dither = [&c, &p, gridEntries] { randomDither(p.palette, {p.plans, gridEntries}, c.random, p.labPairs); };
        break;
      default:
        dither = [&k, &p] { k.noDither(p.mixed, p.labPairs); };
    }
    steps.push_back({stage::kLabPairs, "lab pairs and dither", [&k, &p, dither, atScreenSize] {
                       atScreenSize(p.labPairs);
                       k.mixedLab(p.mixed, p.labPairs);
                       dither();
                       k.blendLabPairs(p.labPairs);
                       p.mixed = {};
                       p.plans = {};
                       p.gridEntries = {};
                     }});
  } else if (xs) {
    steps.push_back({stage::kLabPairs, "mixed lab", [&k, &p, atScreenSize] {
                       atScreenSize(p.labPairs);
                       k.mixedLab(p.mixed, p.labPairs);
                     }});
  } else {
    steps.push_back({stage::kLabPairs, "lab pairs", [] {}});  // the caption only: nothing to make
  }

  // XS-DFLI: the line shifts, the rows stored rotated by them, and the viewer that sets them.
  if (xs) {
    steps.push_back({nullptr, "nearest entries", [&k, &p, atScreenSize] {
                       atScreenSize(p.shiftEntries);
                       k.findNearestEntries(p.palette, p.labPairs, p.shiftEntries);
                     }});
    steps.push_back({nullptr, "line shifts", [&k, &p] {
                       k.searchLineShifts(p.shiftEntries, p.shifts);
                       p.shiftEntries = {};
                     }});
    if (mixAware)
      steps.push_back({nullptr, "edge, rotation, raster code", [&p, &prg, gridEntries] {
                         p.labPairs = {};
                         smoothShiftedColours(p.shifts, p.mixed);
                         rotateShiftedColours(p.shifts, p.mixed, p.plans, gridEntries);
                         writeRasterRoutine(prg, p.shifts);
                       }});
    else
      steps.push_back({nullptr, "edge, rotation, raster code", [&p, &prg] {
                         smoothShiftedEdge(p.shifts, p.labPairs);
                         rotateShiftedRows(p.shifts, p.labPairs);
                         writeRasterRoutine(prg, p.shifts);
                       }});
  }

  // Every cell's pair, and the encoding of a row group from it.
  std::function<void(int group)> encode;
  if (mixAware) {
    const LineShifts* shifts = xs ? &p.shifts : nullptr;
    steps.push_back({stage::kCellPairs, "mix table", [&k, &p] { p.mixTable = k.buildMixTable(p.palette); }});
    steps.push_back({nullptr, "mix-aware pairs and dither", [&k, &p, grid, gridEntries, shifts, atScreenSize] {
                       p.pairs = CellPairs(grid);
                       atScreenSize(p.shown);
                       const DitherChoices choices{p.plans, gridEntries};
                       k.mixAwareRowGroups(*p.mixTable, p.palette, {choices, shifts, p.mixed, p.pairs, p.shown});
                     }});
    encode = [&c, &p, &prg](int g) { encodeShownRowGroup(p.shown, p.pairs, g, prg, c.result()); };
  } else if (const auto* tables = std::get_if<ByDistanceTables>(&k.pairing)) {
    const ByDistanceTables t = *tables;
    steps.push_back({stage::kErrorTable1, "error table 1", [&p, t, atScreenSize] {
                       atScreenSize(p.distances);
                       t.buildErrorTable(p.palette, p.labPairs, 0, p.distances);
                     }});
    steps.push_back(
        {stage::kErrorTable2, "error table 2", [&p, t] { t.buildErrorTable(p.palette, p.labPairs, 1, p.distances); }});
    steps.push_back({stage::kCellPairs, "cell pairs", [&p, t, grid] {
                       p.pairs = CellPairs(grid);
                       t.pairRowGroups(p.distances, p.pairs);
                     }});
    encode = [&c, &p, &prg, t](int g) { t.encodeRowGroup(p.distances, p.pairs, g, prg, c.result()); };
  } else {
    const ByMeasuring m = std::get<ByMeasuring>(k.pairing);
    steps.push_back({stage::kCellPairs, "cell pairs", [&p, m, grid] {
                       p.pairs = CellPairs(grid);
                       m.pairRowGroups(p.palette, p.labPairs, p.pairs);
                     }});
    encode = [&c, &p, &prg, m](int g) { m.encodeRowGroup(p.palette, p.labPairs, p.pairs, g, prg, c.result()); };
  }

  // Row group by row group from the top: the encoding, in XS-DFLI the last cell's fix and the
  // preview's rotation; the progress, and the preview every 8 rows.
  std::vector<std::function<void(int group)>> groupSteps = {encode};
  if (xs) {
    groupSteps.push_back([&p, &prg](int g) { fixLastCell(p.shifts, g, prg); });
    groupSteps.push_back([&c, &p](int g) { rotatePreviewRows(p.shifts, g, c.result()); });
  }
  steps.push_back({nullptr, "encoding", [&c, groupSteps, grid] {
                     const int groups = grid.rowGroups();
                     for (int g = 0; g < groups; ++g) {
                       for (const auto& step : groupSteps) step(g);
                       c.host.rowGroupsDone(g + 1, groups);
                       if ((g << grid.shift) % 8 == 0) c.host.previewChanged(&c.result());
                       throwIfStopped();
                     }
                   }});
  steps.push_back({nullptr, "finish", [&prg, s] { finishPrgImage(prg, s.mode); }, true});
  return steps;
}

}  // namespace

void Converter::run(const Picture& picture, const ConversionSettings& settings, ConversionOutput& out) {
  convert(picture, nullptr, settings, out);
}

void Converter::run(Picture&& picture, const ConversionSettings& settings, ConversionOutput& out) {
  convert(picture, &picture, settings, out);
}

void Converter::convert(const Picture& picture, Picture* owned, const ConversionSettings& settings,
                        ConversionOutput& out) {
  if (picture.empty()) throw std::invalid_argument("the picture has no pixels");
  // The planes live until the end of this call, also when a step throws.
  Conversion c{picture, owned, out, host_, random_, {}};
  const std::vector<Step> steps = stepList(settings, kernels_, c);
  for (const Step& step : steps) {
    if (step.caption) host_.stageStarted(step.caption);
    step.run();
    if (step.showsPreview) host_.previewChanged(&c.result());
    throwIfStopped();
    if (observer_) observer_(step.name);
  }
}

}  // namespace tavrix
