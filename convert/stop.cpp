#include "convert/stop.h"

namespace tavrix {

namespace {
thread_local const std::stop_token* current = nullptr;
}  // namespace

StopScope::StopScope(std::stop_token token) : token_(std::move(token)), previous_(current) { current = &token_; }
StopScope::~StopScope() { current = previous_; }

bool stopRequested() { return current && current->stop_requested(); }

void throwIfStopped() {
  if (stopRequested()) throw Stopped{};
}

const std::stop_token* currentStopToken() { return current; }

StopTokenInForce::StopTokenInForce(const std::stop_token* token) : previous_(current) { current = token; }
StopTokenInForce::~StopTokenInForce() { current = previous_; }

}  // namespace tavrix
