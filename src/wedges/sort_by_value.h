// The ascending sort of wedges by a non-negative value (a wedge probability) that the pair counting of the
// wedge map (pair_count.cpp) and the local counts (src/local) share: a counting sort by the value's
// leading bits, then an insertion sort inside the buckets.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// The order of non-negative doubles is the order of their bit patterns as unsigned integers (the sign
// bit cleared, so that -0 is 0).
inline uint64_t orderKey(double x) {
  uint64_t k;
  std::memcpy(&k, &x, sizeof k);
  return k & ~(uint64_t(1) << 63);
}

namespace sort_detail {

constexpr uint64_t kCrowdedBucket = 32;  // a bucket this full is sorted by itself, not by insertion

// Insertion sort of [b, e) by value, linear when the list is nearly sorted.
template <class T, class Value>
void insertionSort(T* b, T* e, Value value) {
  for (T* k = b + 1; k < e; ++k) {
    const T x = *k;
    T* m = k;
    for (; m > b && value(m[-1]) > value(x); --m) *m = m[-1];
    *m = x;
  }
}

}  // namespace sort_detail

// The entries of [b, e), whose values (value(entry): finite, >= 0) have keys in [lo, hi], in ascending
// value in `out` (grown as needed); returns out's data. A counting sort into about two buckets per entry
// over [lo, hi] (each bucket a range of keys), then each bucket sorted by insertion, or by std::sort when
// crowded (values in clumps); `start` is scratch.
template <class T, class Value>
T* sortByValue(const T* b, const T* e, uint64_t lo, uint64_t hi, Value value, std::vector<uint64_t>& start,
               std::vector<T>& out) {
  using sort_detail::kCrowdedBucket;
  const size_t n = static_cast<size_t>(e - b);
  int shift = std::max(0, static_cast<int>(std::bit_width(hi - lo)) - static_cast<int>(std::bit_width(2 * n)));
  while (((hi - lo) >> shift) >= 2 * n) ++shift;  // once at most
  const size_t buckets = static_cast<size_t>((hi - lo) >> shift) + 1;
  // bucket k starts at start[k]; after the scatter start[k] is where it ends
  start.assign(buckets + 1, 0);
  for (const T* p = b; p != e; ++p) ++start[((orderKey(value(*p)) - lo) >> shift) + 1];
  uint64_t crowded = 0;
  for (size_t k = 1; k <= buckets; ++k) {
    crowded = std::max(crowded, start[k]);
    start[k] += start[k - 1];
  }
  if (out.size() < n) out.resize(n);
  T* v = out.data();
  for (const T* p = b; p != e; ++p) v[start[(orderKey(value(*p)) - lo) >> shift]++] = *p;
  if (crowded <= kCrowdedBucket) {
    sort_detail::insertionSort(v, v + n, value);  // only entries of one bucket can be out of order
  } else {
    // Values in clumps: a crowded bucket is sorted by itself (one of equal values is already sorted).
    const auto less = [&value](const T& x, const T& y) { return value(x) < value(y); };
    for (size_t k = 0; k < buckets; ++k) {
      T* bk = v + (k == 0 ? 0 : start[k - 1]);
      T* ek = v + start[k];
      if (ek - bk > static_cast<std::ptrdiff_t>(kCrowdedBucket)) {
        if (!std::is_sorted(bk, ek, less)) std::sort(bk, ek, less);
      } else if (ek - bk > 1) {
        sort_detail::insertionSort(bk, ek, value);
      }
    }
  }
  return v;
}
