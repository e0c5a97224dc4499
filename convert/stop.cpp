#include "convert/stop.h"

namespace tavrix {

namespace {
thread_local const StopRequest* current = nullptr;
}  // namespace

StopScope::StopScope(const StopRequest& request) : previous_(current) { current = &request; }
StopScope::~StopScope() { current = previous_; }

bool stopRequested() { return current && current->requested(); }

void throwIfStopped() {
  if (stopRequested()) throw Stopped{};
}

const StopRequest* currentStopRequest() { return current; }

StopRequestInForce::StopRequestInForce(const StopRequest* request) : previous_(current) { current = request; }
StopRequestInForce::~StopRequestInForce() { current = previous_; }

}  // namespace tavrix
