#include "graph/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

void releasePages(const void* p, size_t bytes) {
  // the whole pages inside [p, p + bytes), as [b, e)
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t b = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t e = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
  if (e > b) madvise(reinterpret_cast<void*>(b), e - b, MADV_DONTNEED);
}
