// The program's operator new: blocks of 2 MiB or more start on a 2 MiB boundary and are advised to be
// backed by huge pages (madvise), so that the system fills them 2 MiB at a time.
//
// Why: the tool's large arrays (the store, the ordered graph, tallies, logs and counts) are written once
// right after they are allocated, and on the systems measured each 4 KiB page's first write (the fault and
// the zeroing) costs several microseconds: an 80 MB array took 0.21 s to fill with 4 KiB pages and 0.02 s
// with huge pages, about a sixth of a whole count on a 10^7-edge graph. Where the system gives huge pages
// only on request (the common default, "madvise") the request is this advice; where it has none, or has
// none left, the blocks get ordinary pages. The tail of a block short of a whole huge page keeps ordinary
// pages, so no block holds more memory than it is given.
//
// Every block comes from malloc or aligned_alloc, so the library's own forms of new and delete (arrays,
// nothrow, sized, aligned) stay consistent with these two. Builds with the address or thread sanitizer keep
// the sanitizer's own operator new, which checks how every block is given back.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t kHugePage = size_t(1) << 21;

void* allocate(size_t n) {
  if (n < kHugePage) return std::malloc(n == 0 ? 1 : n);
  void* p = std::aligned_alloc(kHugePage, n);
  if (p) madvise(p, n, MADV_HUGEPAGE);  // advice only: a refusal leaves ordinary pages
  return p;
}

}  // namespace

void* operator new(size_t n) {
  for (;;) {
    if (void* p = allocate(n)) return p;
    const std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

#endif
