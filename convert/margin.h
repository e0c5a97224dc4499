#pragma once
// How far a float pass's least distance must lie below the runner-up before the fast kernels
// trust it: the float distance is within about 5 float roundings of the exact one, and so is
// the stored (rounded) exact one; 2^-16 relative is far wider than both. Closer calls go to
// the exact search.
namespace tavrix {

constexpr double kClearMargin = 1.0 + 1.0 / 65536;

}  // namespace tavrix
