// The pair counting of the wedge map: imprListCount and WedgeMap::count (wedges/wedge_map.h).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "wedges/wedge_map.h"

namespace {

constexpr ptrdiff_t kShortList = 24;   // counted pair by pair up to this length
constexpr uint32_t kCrowdedBucket = 32;  // a bucket this full is sorted by itself, not by insertion

// Every pair tested by itself.
int64_t everyPair(const double* b, const double* e, double t) {
  int64_t count = 0;
  for (const double* i = b; i < e; ++i) {
    const double x = *i;
    for (const double* j = i + 1; j < e; ++j) count += x * *j >= t;
  }
  return count;
}

// The order of non-negative doubles is the order of their bit patterns as unsigned integers (the sign
// bit cleared, so that -0 is 0).
inline uint64_t orderKey(double x) {
  uint64_t k;
  std::memcpy(&k, &x, sizeof k);
  return k & ~(uint64_t(1) << 63);
}

// Pairs of the ascending list a[0, n) whose product is at least t, in one sweep from both ends: when the
// smallest entry left and the largest pass together, the largest passes with every entry left (the
// product only grows with its factors, in doubles too) and leaves; otherwise the smallest passes with
// none and leaves. Each step is decided without a branch, so the sweep costs about the same whatever
// the values.
int64_t sweepSorted(const double* a, ptrdiff_t n, double t) {
  int64_t count = 0;
  ptrdiff_t i = 0, j = n - 1;
  while (i < j) {
    const bool pass = a[i] * a[j] >= t;
    count += pass ? j - i : 0;
    j -= pass;
    i += !pass;
  }
  return count;
}

// Insertion sort of [b, e), linear when the list is nearly sorted.
void insertionSort(double* b, double* e) {
  for (double* k = b + 1; k < e; ++k) {
    const double x = *k;
    double* m = k;
    for (; m > b && m[-1] > x; --m) *m = m[-1];
    *m = x;
  }
}

// Sorted counting of a list of finite non-negative entries whose keys lie in [lo, hi]: the entries are
// put in ascending order by a counting sort into about two buckets per entry over that range (each
// bucket a range of keys), then sorted inside their buckets, and their pairs counted by sweepSorted.
int64_t bucketCount(double* b, double* e, double t, uint64_t lo, uint64_t hi, PairScratch& s) {
  const size_t n = static_cast<size_t>(e - b);
  int shift = std::max(0, static_cast<int>(std::bit_width(hi - lo)) - static_cast<int>(std::bit_width(2 * n)));
  while (((hi - lo) >> shift) >= 2 * n) ++shift;  // once at most
  const size_t buckets = static_cast<size_t>((hi - lo) >> shift) + 1;
  // bucket k starts at start[k]; after the scatter start[k] is where it ends
  std::vector<uint64_t>& start = s.bucketStart;
  start.assign(buckets + 1, 0);
  for (const double* p = b; p != e; ++p) ++start[((orderKey(*p) - lo) >> shift) + 1];
  uint64_t crowded = 0;
  for (size_t k = 1; k <= buckets; ++k) {
    crowded = std::max(crowded, start[k]);
    start[k] += start[k - 1];
  }
  if (s.sorted.size() < n) s.sorted.resize(n);
  double* v = s.sorted.data();
  for (const double* p = b; p != e; ++p) v[start[(orderKey(*p) - lo) >> shift]++] = *p;
  if (crowded <= kCrowdedBucket) {
    insertionSort(v, v + n);  // only entries of one bucket can be out of order
  } else {
    // Values in clumps: a crowded bucket is sorted by itself (one of equal values is already sorted).
    for (size_t k = 0; k < buckets; ++k) {
      double* bk = v + (k == 0 ? 0 : start[k - 1]);
      double* ek = v + start[k];
      if (ek - bk > kCrowdedBucket) {
        if (!std::is_sorted(bk, ek)) std::sort(bk, ek);
      } else if (ek - bk > 1) {
        insertionSort(bk, ek);
      }
    }
  }
  return sweepSorted(v, static_cast<ptrdiff_t>(n), t);
}

}  // namespace

int64_t imprListCount(double* b, double* e, double t, PairScratch& scratch) {
  const ptrdiff_t n = e - b;
  if (n <= kShortList) return everyPair(b, e, t);
  double lo = INFINITY, hi = -INFINITY;
  for (const double* p = b; p != e; ++p) {
    lo = std::min(lo, *p);
    hi = std::max(hi, *p);
  }
  // Infinity times 0 is not a number: with an infinite entry the products are not monotone.
  if (std::isinf(hi)) return everyPair(b, e, t);
  // A list whose smallest entry passes with itself counts every pair, one whose largest fails with
  // itself counts none.
  if (lo * lo >= t) return int64_t(n) * (n - 1) / 2;
  if (!(hi * hi >= t)) return 0;
  return bucketCount(b, e, t, orderKey(lo), orderKey(hi), scratch);
}

int64_t WedgeMap::count(double t) {
  // Without probabilities, or at t = 0, where any product of two non-negative entries passes, every pair
  // counts.
  if (values().empty() || t == 0) return allPairs();
  int64_t total = 0;
  forEachGroup([&](int32_t, double* b, double* e) { total += imprListCount(b, e, t, scratch_); });
  return total;
}

