#pragma once
// Ending a conversion or a load early: whoever runs one puts a StopScope around it, and the
// work checks between its stages and in its bands and rows of work, so a stop takes effect
// within a fraction of a stage.
#include <atomic>

namespace tavrix {

// Thrown where a stop was requested. No std::exception, so that no handler of errors takes it
// for one.
struct Stopped {};

// A request to stop, made on one thread and seen on others.
class StopRequest {
 public:
  void request() { requested_.store(true, std::memory_order_relaxed); }
  bool requested() const { return requested_.load(std::memory_order_relaxed); }
  void withdraw() { requested_.store(false, std::memory_order_relaxed); }  // for the next job

 private:
  std::atomic<bool> requested_{false};
};

// While it lives, `request` makes throwIfStopped() throw on this thread, and in every band of
// work it hands to other cores (convert/parallel.h).
class StopScope {
 public:
  explicit StopScope(const StopRequest& request);
  ~StopScope();
  StopScope(const StopScope&) = delete;
  StopScope& operator=(const StopScope&) = delete;

 private:
  const StopRequest* previous_;
};

// Throws Stopped when the innermost StopScope's request has been made.
void throwIfStopped();
// The same question, for code that must clean up before it throws.
bool stopRequested();

// The request in force on this thread, or nullptr; parallelBands hands it on to its bands.
const StopRequest* currentStopRequest();
// Puts `request` in force on this thread while it lives (a band of work on another core).
class StopRequestInForce {
 public:
  explicit StopRequestInForce(const StopRequest* request);
  ~StopRequestInForce();
  StopRequestInForce(const StopRequestInForce&) = delete;
  StopRequestInForce& operator=(const StopRequestInForce&) = delete;

 private:
  const StopRequest* previous_;
};

}  // namespace tavrix
