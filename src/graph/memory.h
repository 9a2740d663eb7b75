// Memory of the store's large arrays: an allocator that leaves new elements uninitialised, and advice to
// the system about pages no longer needed. (Every block of 2 MiB or more is already asked to be backed by
// huge pages when it is allocated: src/memory/operator_new.cpp.)
//
// Callers: the store (graph.h), its readers and the ordering pass. Assumes Linux (madvise).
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

// Asks the system to take back the whole pages inside [p, p + bytes), whose content is then lost. The
// standard library cannot ask for that, hence madvise; it is advice only.
void releasePages(const void* p, size_t bytes);
