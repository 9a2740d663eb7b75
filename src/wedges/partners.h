// The partner counting of one group of wedges (a start vertex's wedges to one far vertex): each wedge's
// number of qualifying partners (the other wedges of the group whose product with it reaches t, one double
// product), optionally the sum of their probabilities, and the group's qualifying pairs; and the ladder
// that chooses how a group is counted (groupWay), which the pair counting of the exact modes shares
// (imprListCount, pair_count.cpp).
//
// Callers: the local counts (src/local), one GroupPartners per worker. It reads no graph: the caller hands
// in the group (wedges of a type W with a probability p), and, for the weighted counting of a graph with
// repeated lines, the weight of every wedge and its middle vertex.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include "wedges/sort_by_value.h"

// How a group of n wedges whose probabilities lie in [lo, hi] is counted at t: no pair qualifies (the
// largest fails with itself), every pair does (the smallest passes with itself), pair by pair (short
// groups, and any with an infinite probability, whose products with 0 are not numbers, so not monotone),
// or sorted and swept.
enum class GroupWay { None, All, Pairwise, Sweep };
// Counted pair by pair up to this length: 32 took the least time of 8 to 64 in mode 1 and ublocal on ml1m
// and gowalla (bench/results/2027-01-05-ublocal-groups.md).
constexpr ptrdiff_t kPairwiseGroup = 32;
inline GroupWay groupWay(ptrdiff_t n, double lo, double hi, double t) {
  if (!(hi * hi >= t)) return GroupWay::None;
  if (lo * lo >= t && !std::isinf(hi)) return GroupWay::All;
  if (n <= kPairwiseGroup || std::isinf(hi)) return GroupWay::Pairwise;
  return GroupWay::Sweep;
}

// The scratch and results of the partner counting, one group at a time. kWeighted: wedge k of the group
// stands for weight[k] wedges (the caller fills weight, or weigh does after the sort), none of which pairs
// with another of the same wedge; pairs and partners count those wedges. With `expected`, partnerSum and
// the pairs' summed probabilities too. The pair-by-pair and the sorted ways sum a wedge's partners'
// probabilities in different orders, so those sums can differ in their last bits with kPairwiseGroup.
template <class W>
class GroupPartners {
 public:
  std::vector<int64_t> partners;   // per wedge of the group: its qualifying partners
  std::vector<double> partnerSum;  // and the sum of their probabilities
  std::vector<int64_t> weight;     // kWeighted: per wedge, the wedges it stands for

  // Room for a group of n wedges.
  void fit(ptrdiff_t n) {
    if (partners.size() < static_cast<size_t>(n)) {
      partners.resize(n);
      partnerSum.resize(n);
      weight.resize(n);
    }
  }

  // Every pair qualifies.
  template <bool kWeighted>
  void all(const W* b, ptrdiff_t n, bool expected, int64_t& pairs, double& sum);
  // Every pair by itself (finite: every probability is, so no branch per pair); kWeighted: two wedges
  // through one middle vertex (mid(wedge)) are no pair.
  template <bool kWeighted, class Mid>
  void pairwise(const W* b, ptrdiff_t n, double t, bool expected, bool finite, Mid mid, int64_t& pairs,
                double& sum);
  // The group (finite probabilities, order keys in [keyLo, keyHi]) sorted by probability, then the partners
  // of every wedge from one sweep; weigh(a, n) fills weight for the sorted group a when kWeighted. Returns
  // the group sorted (in this scratch): partners and partnerSum are in its order.
  template <bool kWeighted, class Weigh>
  W* sweep(const W* b, ptrdiff_t n, uint64_t keyLo, uint64_t keyHi, double t, bool expected, Weigh weigh,
           int64_t& pairs, double& sum);
  // Takes back the pairs that all or sweep counted between two wedges through one middle vertex.
  template <class Mid>
  void sameMiddle(const W* b, ptrdiff_t n, double t, bool expected, Mid mid, int64_t& pairs, double& sum);

 private:
  std::vector<double> suffix_;
  std::vector<int64_t> weightSuffix_;
  std::vector<uint32_t> order_;
  std::vector<uint64_t> bucketStart_;
  std::vector<W> sorted_;
};

// ---- template definitions ---------------------------------------------------------------------------

template <class W>
template <bool kWeighted>
void GroupPartners<W>::all(const W* b, ptrdiff_t n, bool expected, int64_t& pairs, double& sum) {
  auto weightOf = [&](ptrdiff_t k) { return kWeighted ? weight[k] : int64_t(1); };
  int64_t total = 0;
  unsigned __int128 squares = 0;
  for (ptrdiff_t k = 0; k < n; ++k) {
    total += weightOf(k);
    squares += static_cast<unsigned __int128>(weightOf(k)) * static_cast<uint64_t>(weightOf(k));
  }
  pairs += static_cast<int64_t>((static_cast<unsigned __int128>(total) * static_cast<uint64_t>(total) - squares) / 2);
  for (ptrdiff_t k = 0; k < n; ++k) partners[k] = total - weightOf(k);
  if (!expected) return;
  double allP = 0, before = 0;
  for (ptrdiff_t k = 0; k < n; ++k) allP += weightOf(k) * b[k].p;
  for (ptrdiff_t k = 0; k < n; ++k) {
    const double x = weightOf(k) * b[k].p;
    partnerSum[k] = allP - x;
    sum += x * before;
    before += x;
  }
}

template <class W>
template <bool kWeighted, class Mid>
void GroupPartners<W>::pairwise(const W* b, ptrdiff_t n, double t, bool expected, bool finite, Mid mid,
                                int64_t& pairs, double& sum) {
  auto weightOf = [&](ptrdiff_t k) { return kWeighted ? weight[k] : int64_t(1); };
  std::fill(partners.begin(), partners.begin() + n, 0);
  if (expected) std::fill(partnerSum.begin(), partnerSum.begin() + n, 0.0);
  for (ptrdiff_t i = 0; i < n; ++i) {
    const double x = b[i].p;
    const auto mi = mid(b[i]);
    const int64_t wi = weightOf(i);
    int64_t count = 0;
    double partnerTotal = 0;
    for (ptrdiff_t j = i + 1; j < n; ++j) {
      const double prod = x * b[j].p;
      const bool q = prod >= t && !(kWeighted && mid(b[j]) == mi);
      const int64_t wj = weightOf(j);
      count += q * wj;
      partners[j] += q * wi;
      if (!expected) continue;
      if (finite) {
        partnerTotal += q * (wj * b[j].p);
        partnerSum[j] += q * (wi * x);
        sum += q * ((wi * wj) * prod);
      } else if (q) {
        partnerTotal += wj * b[j].p;
        partnerSum[j] += wi * x;
        sum += (wi * wj) * prod;
      }
    }
    partners[i] += count;
    pairs += wi * count;
    if (expected) partnerSum[i] += partnerTotal;
  }
}

template <class W>
template <bool kWeighted, class Weigh>
W* GroupPartners<W>::sweep(const W* b, ptrdiff_t n, uint64_t keyLo, uint64_t keyHi, double t, bool expected,
                           Weigh weigh, int64_t& pairs, double& sum) {
  W* a = sortByValue(b, b + n, keyLo, keyHi, [](const W& w) { return w.p; }, bucketStart_, sorted_);
  if (kWeighted) {
    weigh(a, n);
    if (weightSuffix_.size() < static_cast<size_t>(n) + 1) weightSuffix_.resize(n + 1);
    weightSuffix_[n] = 0;
    for (ptrdiff_t k = n - 1; k >= 0; --k) weightSuffix_[k] = weightSuffix_[k + 1] + weight[k];
  }
  auto weightOf = [&](ptrdiff_t k) { return kWeighted ? weight[k] : int64_t(1); };
  auto from = [&](ptrdiff_t k) { return kWeighted ? weightSuffix_[k] : int64_t(n - k); };  // the weights from k on
  if (expected) {
    if (suffix_.size() < static_cast<size_t>(n) + 1) suffix_.resize(n + 1);
    suffix_[n] = 0;
    for (ptrdiff_t k = n - 1; k >= 0; --k) suffix_[k] = suffix_[k + 1] + weightOf(k) * a[k].p;
  }
  // The partners of position i: the positions from lo(i) on, lo(i) being the first whose product with it
  // reaches t (a product only grows with its factors, in doubles too), itself excepted. lo of every
  // position, from both ends without a branch: when the smallest entry left (bottom) and the largest (top)
  // pass together, top's lo is bottom and top leaves; otherwise bottom passes with none of those left, its
  // lo is top + 1, and bottom leaves. The last one left passes with exactly those that left from the top.
  int64_t* first = partners.data();
  ptrdiff_t bottom = 0, top = n - 1;
  while (bottom < top) {
    const bool pass = a[bottom].p * a[top].p >= t;
    first[pass ? top : bottom] = pass ? bottom : top + 1;
    top -= pass;
    bottom += !pass;
  }
  first[bottom] = a[bottom].p * a[bottom].p >= t ? bottom : bottom + 1;
  for (ptrdiff_t i = n - 1; i >= 0; --i) {
    const ptrdiff_t lo = first[i];
    const bool self = lo <= i;
    partners[i] = from(lo) - (self ? weightOf(i) : 0);
    const ptrdiff_t above = std::max(lo, i + 1);  // the partners counted as pairs from i
    pairs += weightOf(i) * from(above);
    if (expected) {
      partnerSum[i] = self ? suffix_[lo] - weightOf(i) * a[i].p : suffix_[lo];
      sum += weightOf(i) * a[i].p * suffix_[above];
    }
  }
  return a;
}

template <class W>
template <class Mid>
void GroupPartners<W>::sameMiddle(const W* b, ptrdiff_t n, double t, bool expected, Mid mid, int64_t& pairs,
                                  double& sum) {
  order_.resize(n);
  std::iota(order_.begin(), order_.end(), 0u);
  std::sort(order_.begin(), order_.end(), [&](uint32_t x, uint32_t y) {
    return mid(b[x]) < mid(b[y]) || (mid(b[x]) == mid(b[y]) && x < y);
  });
  for (ptrdiff_t r = 0; r < n;) {
    ptrdiff_t end = r + 1;
    while (end < n && mid(b[order_[end]]) == mid(b[order_[r]])) ++end;
    for (ptrdiff_t x = r; x < end; ++x)
      for (ptrdiff_t y = x + 1; y < end; ++y) {
        const uint32_t i = order_[x], j = order_[y];
        const double prod = b[i].p * b[j].p;
        if (!(prod >= t)) continue;
        const int64_t wi = weight[i], wj = weight[j];
        partners[i] -= wj;
        partners[j] -= wi;
        pairs -= wi * wj;
        if (expected) {
          partnerSum[i] -= wj * b[j].p;
          partnerSum[j] -= wi * b[i].p;
          sum -= (wi * wj) * prod;
        }
      }
    r = end;
  }
}
