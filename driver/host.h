#pragma once
// What a conversion tells whoever runs it: the window, the command line, the web page or a
// test. The events come on the converting thread, in order; a host that shows them elsewhere
// copies what it needs before it returns. How the conversion ends, Converter::run says: it
// returns, or throws.
// A host may end a conversion early by throwing from an event: the exception goes on to the
// caller. So does Stopped, from a stop requested of the caller's StopScope (convert/stop.h).
#include "convert/picture.h"

namespace tavrix {

// The steps a conversion announces, by the caption the window shows for each.
namespace stage {
inline constexpr const char* kPreparing = "Converting to color profile.";  // up to the candidate preview
inline constexpr const char* kLabPairs = "Generating conversion buffers.";  // dithering, XS-DFLI's shifts
inline constexpr const char* kErrorTable1 = "calculating error table 1";    // where a tier keeps whole tables
inline constexpr const char* kErrorTable2 = "calculating error table 2";
inline constexpr const char* kCellPairs = "calculating cell pairs";  // every cell's best colour pair
}  // namespace stage

class Host {
 public:
  virtual ~Host() = default;
  virtual void stageStarted(const char* caption) { (void)caption; }
  // Row groups encoded so far, of all the picture's (25, 50 or 100).
  virtual void rowGroupsDone(int done, int total) { (void)done, (void)total; }
  // The result picture as far as the conversion has written it; nullptr while there is none.
  virtual void previewChanged(const Picture* preview) { (void)preview; }
};

}  // namespace tavrix
