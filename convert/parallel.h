#pragma once
// Work split over the cores, for the fast kernels only. The split is into fixed bands that
// never depend on the number of threads, so neither do the results.
#include <functional>

namespace tavrix {

// Runs body(begin, end) over [0, count) in bands of `band` items, on every core. Before each
// band it throws Stopped when a stop of the caller's StopScope was requested (convert/stop.h).
void parallelBands(int count, int band, const std::function<void(int, int)>& body);

// How many bands parallelBands runs at the same time from here (1 inside a band).
int parallelWorkers();

}  // namespace tavrix
