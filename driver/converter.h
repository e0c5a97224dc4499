#pragma once
// The conversion driver: the one place that knows every stage and their order. It reaches
// whoever runs it only through Host, and the stages only through the tier's Kernels.
#include <functional>
#include <optional>

#include "convert/picture.h"
#include "convert/random.h"
#include "convert/settings.h"
#include "driver/host.h"
#include "driver/kernels.h"
#include "plus4/prg_image.h"

namespace tavrix {

// What outlives a conversion: ResultImage and PrgImage (with PrgLength).
struct ConversionOutput {
  std::optional<Picture> resultImage;
  PrgImage prgImage;
};

class Converter {
 public:
  // `random` serves "Random dither": its sequence carries on from one conversion to the next.
  Converter(Host& host, Random& random, Tier tier) : host_(host), random_(random), kernels_(kernelsFor(tier)) {}

  // Called with each stage's name as it ends; the benchmark times stages with it.
  void setStageObserver(std::function<void(const char*)> observer) { observer_ = std::move(observer); }

  // Converts `source` (320x200 or 327x207) into out.resultImage and out.prgImage.
  // Throws on failure (for example memory exhausted); out.prgImage.length is then 0.
  void run(const Picture& source, const ConversionSettings& settings, ConversionOutput& out);

 private:
  void convert(const Picture& source, const ConversionSettings& settings, ConversionOutput& out);
  void stageDone(const char* name) {
    if (observer_) observer_(name);
  }

  Host& host_;
  Random& random_;
  const Kernels& kernels_;
  std::function<void(const char*)> observer_;
};

}  // namespace tavrix
