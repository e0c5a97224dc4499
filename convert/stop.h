#pragma once
// Ending a conversion or a load early: whoever runs one puts a StopScope around it, and the
// work checks between its stages and in its bands and rows of work, so a stop takes effect
// within a fraction of a stage.
#include <stop_token>

namespace tavrix {

// Thrown where a stop was requested. No std::exception, so that no handler of errors takes it
// for one.
struct Stopped {};

// While it lives, a stop requested of `token` makes throwIfStopped() throw on this thread, and
// in every band of work it hands to other cores (convert/parallel.h).
class StopScope {
 public:
  explicit StopScope(std::stop_token token);
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

 private:
  std::stop_token token_;
  const std::stop_token* previous_;
};

// Throws Stopped when the innermost StopScope's token has been asked to stop.
void throwIfStopped();
// The same question, for code that must clean up before it throws.
bool stopRequested();

// The token in force on this thread, or nullptr; parallelBands hands it on to its bands.
const std::stop_token* currentStopToken();
// Puts `token` in force on this thread while it lives (a band of work on another core).
class StopTokenInForce {
 public:
  explicit StopTokenInForce(const std::stop_token* token);
  ~StopTokenInForce();
  StopTokenInForce(const StopTokenInForce&) = delete;
  StopTokenInForce& operator=(const StopTokenInForce&) = delete;

 private:
  const std::stop_token* previous_;
};

}  // namespace tavrix
