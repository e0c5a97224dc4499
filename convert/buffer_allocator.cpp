#include "convert/buffer_allocator.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tavrix {

#if defined(__linux__)
namespace {

constexpr size_t kLarge = size_t(192) << 10;  // smaller blocks come from calloc
constexpr size_t kHugePage = size_t(2) << 20;

size_t roundUp(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace
#endif

void* allocateBuffer(size_t bytes) {
#if defined(__linux__)
  if (bytes >= kLarge) {
    // Mapped one huge page longer, then cut to a 2 MB boundary: huge pages need the alignment.
    const size_t size = roundUp(bytes), mapped = size + kHugePage;
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start) munmap(p, aligned - start);
    if (start + mapped > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), start + mapped - (aligned + size));
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);  // a hint: without it, 4 KB pages
    return reinterpret_cast<void*>(aligned);
  }
#endif
  void* p = std::calloc(bytes ? bytes : 1, 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void releaseBuffer(void* p, [[maybe_unused]] size_t bytes) noexcept {
#if defined(__linux__)
  if (bytes >= kLarge) {
    munmap(p, roundUp(bytes));
    return;
  }
#endif
  std::free(p);
}

}  // namespace tavrix
