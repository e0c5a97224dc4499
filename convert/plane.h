#pragma once
// A plane: one value of type T for every pixel of the picture, indexed (y, x), row by row,
// zero-filled when made. The conversion's planes are listed in ARCHITECTURE.md, each with
// the one thing it holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "convert/buffer_allocator.h"

namespace tavrix {

template <class T>
struct Plane {
  int width = 0;
  int height = 0;
  BufferVector<T> values;  // large planes on huge pages (convert/buffer_allocator.h)

  Plane() = default;
  Plane(int w, int h) : width(w), height(h), values(size_t(w) * size_t(h)) {}

  T& at(int y, int x) { return values[size_t(y) * size_t(width) + size_t(x)]; }
  const T& at(int y, int x) const { return values[size_t(y) * size_t(width) + size_t(x)]; }
  T* row(int y) { return values.data() + size_t(y) * size_t(width); }
  const T* row(int y) const { return values.data() + size_t(y) * size_t(width); }
  bool empty() const { return values.empty(); }

  // Keeps the w x h window whose top-left pixel is (top, left), as a plane of that size: in
  // place, since no pixel of the window lies before the place it moves to.
  void keepWindow(int top, int left, int w, int h) {
    for (int y = 0; y < h; ++y) std::copy_n(row(y + top) + left, w, values.data() + size_t(y) * size_t(w));
    width = w;
    height = h;
  }
};

}  // namespace tavrix
