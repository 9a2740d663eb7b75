#include "graph/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {

// The whole pages of `unit` bytes inside [p, p + bytes), as [b, e); b >= e when there is none.
void wholePages(const void* p, size_t bytes, uintptr_t unit, uintptr_t& b, uintptr_t& e) {
  b = (reinterpret_cast<uintptr_t>(p) + unit - 1) & ~(unit - 1);
  e = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(unit - 1);
}

}  // namespace

void adviseHugePages(const void* p, size_t bytes) {
  uintptr_t b, e;
  wholePages(p, bytes, uintptr_t(1) << 21, b, e);
  if (e > b) madvise(reinterpret_cast<void*>(b), e - b, MADV_HUGEPAGE);
}

void releasePages(const void* p, size_t bytes) {
  uintptr_t b, e;
  wholePages(p, bytes, static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)), b, e);
  if (e > b) madvise(reinterpret_cast<void*>(b), e - b, MADV_DONTNEED);
}
