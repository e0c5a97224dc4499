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

// What outlives a conversion: the result picture and the program image with its length.
struct ConversionOutput {
  std::optional<Picture> resultImage;
  PrgImage prgImage;
};

class Converter {
 public:
  // `random` serves "Random dither": its sequence carries on from one conversion to the next.
  Converter(Host& host, Random& random, Tier tier) : host_(host), random_(random), kernels_(kernelsFor(tier)) {}

  // Called with each step's name as it ends; the benchmark times steps with it.
  void setStageObserver(std::function<void(const char*)> observer) { observer_ = std::move(observer); }

  // Frames `picture` (any decoded picture) by the settings and converts it into
  // out.resultImage and out.prgImage. Throws on failure (std::invalid_argument for a picture
  // without pixels, before anything changes; memory exhausted), and Stopped when the caller's
  // StopScope asks (convert/stop.h); out.prgImage.length is then 0.
  void run(const Picture& picture, const ConversionSettings& settings, ConversionOutput& out);
  // The same, taking the picture over: one already of the framed size is used as it is, not
  // copied, and every picture is released once framed.
  void run(Picture&& picture, const ConversionSettings& settings, ConversionOutput& out);

 private:
  void convert(const Picture& picture, Picture* owned, const ConversionSettings& settings, ConversionOutput& out);

  Host& host_;
  Random& random_;
  const Kernels& kernels_;
  std::function<void(const char*)> observer_;
};

}  // namespace tavrix
