// Memory of the store's large arrays: an allocator that leaves new elements uninitialised, and advice to
// the system about huge pages and pages no longer needed.
//
// Callers: the store (graph.h), its readers and the ordering pass. Assumes Linux (madvise); where the
// system has no huge pages the advice changes nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

// An allocator whose resize leaves new elements uninitialised (they are written right after), sparing a
// pass of zeroes over the largest array of the store.
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};

// Asks the system to back the whole huge pages inside [p, p + bytes) with huge pages (call before the
// memory is touched), and to take back the whole pages inside [p, p + bytes), whose content is then lost.
// The standard library can ask for neither, hence madvise; it is advice only.
void adviseHugePages(const void* p, size_t bytes);
void releasePages(const void* p, size_t bytes);

// adviseHugePages over the capacity of a vector (call before it is filled).
template <class V>
void preferHugePages(V& v) {
  adviseHugePages(v.data(), v.capacity() * sizeof(*v.data()));
}
