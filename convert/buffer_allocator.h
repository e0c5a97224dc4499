#pragma once
// Memory for pictures and per-pixel buffers. Blocks of 192 KB or more come straight from the
// system in whole 2 MB units, with transparent huge pages asked for: touching fresh memory
// 4 KB at a time costs about 10-14 us a page on the virtual machines this runs on (2.5 ms a
// megabyte), and one 2 MB page about 0.15 ms, so even a quarter-filled huge page is quicker.
// The system hands memory over zero-filled, so value-initialising an element writes nothing.
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace tavrix {

void* allocateBuffer(size_t bytes);  // zero-filled; throws std::bad_alloc
void releaseBuffer(void* p, size_t bytes) noexcept;

template <class T>
struct BufferAllocator {
  using value_type = T;

  BufferAllocator() = default;
  template <class U>
  BufferAllocator(const BufferAllocator<U>&) noexcept {}

  T* allocate(size_t n) { return static_cast<T*>(allocateBuffer(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { releaseBuffer(p, n * sizeof(T)); }

  // The memory is zero already: value-initialising an element writes nothing.
  template <class U>
  void construct(U*) noexcept {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const BufferAllocator<U>&) const noexcept {
    return true;
  }
};

// Scratch of a stage: zero-filled without a pass over it, large blocks on huge pages.
template <class T>
using BufferVector = std::vector<T, BufferAllocator<T>>;

}  // namespace tavrix
