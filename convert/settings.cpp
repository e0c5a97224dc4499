#include "convert/settings.h"

namespace tavrix {

int oversaturatePercent(Oversaturation o) {
  switch (o) {
    case Oversaturation::None: return 100;
    case Oversaturation::Low: return 125;
    case Oversaturation::Mid: return 150;
    case Oversaturation::Hi: return 175;
    case Oversaturation::Max: return 200;
    case Oversaturation::Desaturate: return 75;
  }
  return 100;
}

int rowGroupShift(OutputMode mode) {
  switch (mode) {
    case OutputMode::Qfli: return 2;
    case OutputMode::Dfli:
    case OutputMode::XsDfli: return 1;
    case OutputMode::Normal:
    case OutputMode::NormalWithoutViewer: return 3;
  }
  return 3;
}

}  // namespace tavrix
