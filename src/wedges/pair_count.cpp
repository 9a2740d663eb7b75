// The pair counting of the wedge map: imprListCount and WedgeMap::count (wedges/wedge_map.h).
#include <algorithm>
#include <cmath>

#include "wedges/partners.h"
#include "wedges/sort_by_value.h"
#include "wedges/wedge_map.h"

namespace {

// Every pair tested by itself.
int64_t everyPair(const double* b, const double* e, double t) {
  int64_t count = 0;
  for (const double* i = b; i < e; ++i) {
    const double x = *i;
    for (const double* j = i + 1; j < e; ++j) count += x * *j >= t;
  }
  return count;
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

// Sorted counting of a list of finite non-negative entries whose keys lie in [lo, hi]: sortByValue, then
// sweepSorted.
int64_t bucketCount(double* b, double* e, double t, uint64_t lo, uint64_t hi, PairScratch& s) {
  const double* v = sortByValue(b, e, lo, hi, [](double x) { return x; }, s.bucketStart, s.sorted);
  return sweepSorted(v, e - b, t);
}

}  // namespace

int64_t imprListCount(double* b, double* e, double t, PairScratch& scratch) {
  const ptrdiff_t n = e - b;
  double lo = INFINITY, hi = -INFINITY;
  for (const double* p = b; p != e; ++p) {
    lo = std::min(lo, *p);
    hi = std::max(hi, *p);
  }
  switch (groupWay(n, lo, hi, t)) {  // the local counts' ladder
    case GroupWay::None: return 0;
    case GroupWay::All: return int64_t(n) * (n - 1) / 2;
    case GroupWay::Pairwise: return everyPair(b, e, t);
    case GroupWay::Sweep: break;
  }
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

