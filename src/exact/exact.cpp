#include "exact/exact.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "exact/work.h"
#include "graph/parallel.h"

void (*countProgress)(size_t, size_t) = nullptr;

// ---- pair counting ----------------------------------------------------------------------------------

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
  std::vector<uint32_t>& start = s.bucketStart;
  start.assign(buckets + 1, 0);
  for (const double* p = b; p != e; ++p) ++start[((orderKey(*p) - lo) >> shift) + 1];
  uint32_t crowded = 0;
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

int64_t imprListCount(double* b, double* e, double t) {
  PairScratch scratch;
  return imprListCount(b, e, t, scratch);
}

int64_t WedgeMap::count(double t) {
  // Without probabilities, or at t = 0, where any product of two non-negative entries passes, every pair
  // counts.
  if (values().empty() || t == 0) return allPairs();
  int64_t total = 0;
  forEachGroup([&](int32_t, double* b, double* e) { total += imprListCount(b, e, t, scratch_); });
  return total;
}

// ---- ordering passes --------------------------------------------------------------------------------

WarningCount initialiseVP(const std::vector<SkippedRun>& skipped) { return rankGraph(skipped); }

void epNeighbourSort(int32_t r) {
  RankedGraph& g = rankedGraph;
  const uint64_t b = g.begin(r), e = g.split(r);
  if (e - b < 2) return;
  std::vector<std::pair<double, int32_t>> row;
  row.reserve(e - b);
  for (uint64_t k = b; k < e; ++k) row.emplace_back(g.prob[k], g.nbr[k]);
  // A probability that is not a number goes last: it can be in no qualifying butterfly, and placed
  // anywhere else it would end a walk early (and break the sort's ordering).
  std::sort(row.begin(), row.end(), [](const auto& x, const auto& y) {
    return x.first > y.first || (!std::isnan(x.first) && std::isnan(y.first));
  });
  for (uint64_t k = b; k < e; ++k) {
    g.prob[k] = row[k - b].first;
    g.nbr[k] = row[k - b].second;
  }
}

WarningCount initialiseEP(const std::vector<SkippedRun>& skipped) {
  WarningCount repeats = rankGraph(skipped);
  for (int32_t r = 0; r < rankedGraph.size(); ++r) epNeighbourSort(r);
  return repeats;
}

// ---- counters ---------------------------------------------------------------------------------------

double baseListProbCalc(int32_t u, int32_t w, uint64_t b, uint64_t e) {
  const RankedGraph& g = rankedGraph;
  bool uTrig = false, wTrig = false;
  double uEProb = 0, wEProb = 0;
  for (; b != e; ++b) {
    if (g.nbr[b] == u) {
      uEProb = g.prob[b];
      uTrig = true;
    } else if (g.nbr[b] == w) {
      wEProb = g.prob[b];
      wTrig = true;
    }
    if (uTrig && wTrig) return uEProb * wEProb;
  }
  return 0;
}

int64_t baseListCount(int32_t u, int32_t w, const int32_t* wedges, int32_t n, double t) {
  const RankedGraph& g = rankedGraph;
  int64_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = i + 1; j < n; ++j) {
      const int32_t vi = wedges[i], vj = wedges[j];
      const double wedgeProb1 = baseListProbCalc(u, w, g.begin(vi), g.end(vi));
      const double wedgeProb2 = baseListProbCalc(u, w, g.begin(vj), g.end(vj));
      if (wedgeProb1 * wedgeProb2 >= t) ++count;
    }
  }
  return count;
}

namespace {

// The walk from a start vertex enters the rows of its lower neighbours one after the other, each at an
// address known only from the neighbour: asks for the bounds of the row 8 entries ahead and for the
// entries (and probabilities) of the row 4 entries ahead, whose bounds were asked for 4 entries ago.
template <bool kCertain>
inline void prefetchRow(const RankedGraph& g, uint64_t i, uint64_t end) {
  if (i + 8 < end) __builtin_prefetch(g.bounds.data() + 2 * static_cast<size_t>(g.nbr[i + 8]));
  if (i + 4 < end) {
    const uint64_t b = g.begin(g.nbr[i + 4]);
    __builtin_prefetch(g.nbr.data() + b);
    if (!kCertain) __builtin_prefetch(g.prob.data() + b);
  }
}

}  // namespace

ExactWalk::ExactWalk(Kind kind, double t, double maxT)
    : kind_(kind),
      t_(t),
      // At t = 0 every wedge can belong to a qualifying butterfly; 0 / 0 would be nan and prune them all.
      pruneT_(t == 0 ? 0.0 : t / (maxT * maxT)),
      // At t = 0 the pruned graph holds probabilities >= 0 only (and maybe nan, whose wedges must be
      // left out): without a nan every walked wedge passes and pairs with every other.
      certain_(t == 0 && !rankedGraph.hasNaN),
      wedges_(kind == Kind::Baseline ? 0 : rankedGraph.size()),
      middles_(kind == Kind::Baseline ? rankedGraph.size() : 0) {}

int64_t ExactWalk::from(int32_t u) {
  switch (kind_) {
    case Kind::Baseline: return baseline(u);
    case Kind::Priority: return certain_ ? priority<true>(u) : priority<false>(u);
    case Kind::Probability: return certain_ ? probability<true>(u) : probability<false>(u);
  }
  return 0;
}

// Every wedge u-v-w with v and w below u; the pairs of each far vertex's middle vertices tested one by
// one.
int64_t ExactWalk::baseline(int32_t u) {
  const RankedGraph& g = rankedGraph;
  const int32_t* nbr = g.nbr.data();
  for (uint64_t i = g.begin(u); i < g.split(u); ++i) {
    const int32_t v = nbr[i];
    uint64_t j = g.begin(v);
    for (; j < g.split(v); ++j) middles_.insert(nbr[j], v);
    for (const uint64_t e = g.end(v); j < e && nbr[j] < u; ++j) middles_.insert(nbr[j], v);
  }
  int64_t count = 0;
  middles_.forEachGroup([&](int32_t w, int32_t* b, int32_t* e) {
    count += baseListCount(u, w, b, static_cast<int32_t>(e - b), t_);
  });
  middles_.clear();
  return count;
}

// VORNA-VP: the same wedges as the baseline, each kept when its probability reaches pruneT. Row v's lower
// part lies below u entirely; its upper part is walked up to u.
template <bool kCertain>
int64_t ExactWalk::priority(int32_t u) {
  const RankedGraph& g = rankedGraph;
  const int32_t* nbr = g.nbr.data();
  const double* prob = g.prob.data();
  const double pruneT = pruneT_;
  const uint64_t su = g.split(u);
  for (uint64_t i = g.begin(u); i < su; ++i) {
    prefetchRow<kCertain>(g, i, su);
    const int32_t v = nbr[i];
    const double uvProb = kCertain ? 0 : prob[i];
    uint64_t j = g.begin(v);
    const uint64_t s = g.split(v), e = g.end(v);
    if constexpr (kCertain) {
      for (; j < s; ++j) wedges_.insertCertain(nbr[j]);
      for (; j < e && nbr[j] < u; ++j) wedges_.insertCertain(nbr[j]);
    } else {
      wedges_.openRow(e - j);
      for (; j < s; ++j) {
        const double wProb = uvProb * prob[j];
        wedges_.insertIf(nbr[j], wProb, wProb >= pruneT);
      }
      for (; j < e && nbr[j] < u; ++j) {
        const double wProb = uvProb * prob[j];
        wedges_.insertIf(nbr[j], wProb, wProb >= pruneT);
      }
      wedges_.closeRow();
    }
  }
  const int64_t count = wedges_.count(t_);
  wedges_.clear();
  return count;
}

// VORNA-EP: u's lower part in descending probability ends at the first middle vertex whose edge is below
// pruneT; row v's lower part, in descending probability too, ends at the first wedge below pruneT; its
// upper part, in rank order, ends at u. Probabilities lie in [0, 1], so no wedge after an end can pass.
template <bool kCertain>
int64_t ExactWalk::probability(int32_t u) {
  if constexpr (kCertain) return priority<true>(u);  // at t = 0 no walk ends on probability
  const RankedGraph& g = rankedGraph;
  const int32_t* nbr = g.nbr.data();
  const double* prob = g.prob.data();
  const double pruneT = pruneT_;
  const uint64_t su = g.split(u);
  for (uint64_t i = g.begin(u); i < su; ++i) {
    prefetchRow<false>(g, i, su);
    const double uvProb = prob[i];
    if (!(uvProb >= pruneT)) break;
    const int32_t v = nbr[i];
    uint64_t j = g.begin(v);
    const uint64_t s = g.split(v), e = g.end(v);
    wedges_.openRow(e - j);
    for (; j < s; ++j) {
      const double wProb = uvProb * prob[j];
      if (!(wProb >= pruneT)) break;
      wedges_.insertIf(nbr[j], wProb, true);
    }
    for (j = s; j < e && nbr[j] < u; ++j) {
      const double wProb = uvProb * prob[j];
      wedges_.insertIf(nbr[j], wProb, wProb >= pruneT);
    }
    wedges_.closeRow();
  }
  const int64_t count = wedges_.count(t_);
  wedges_.clear();
  return count;
}

std::vector<uint32_t> startMultiplicity() {
  std::vector<uint32_t> starts(static_cast<size_t>(rankedGraph.size()), 0);
  for (int32_t u : vID) ++starts[u];
  return starts;
}

namespace {

// The start ranks of `part` shared out to the workers in ranges of about equal work, each worker with its
// own walk; the counts summed. The calling thread reports the work done.
int64_t countRanks(ExactWalk::Kind kind, const RankRanges& part) {
  const std::vector<uint32_t> starts = startMultiplicity();
  const std::vector<uint64_t> all = startWork(starts);
  std::vector<Rank> ranks;  // the part's ranks, in order
  std::vector<uint64_t> work;
  for (const auto& [first, last] : part)
    for (Rank r = first; r < last; ++r) {
      ranks.push_back(r);
      work.push_back(all[static_cast<size_t>(r)]);
    }
  struct Part {
    ExactWalk walk;
    int64_t count = 0;
  };
  std::vector<Part> parts = parallelFor(
      planStep(work), [&] { return Part{ExactWalk(kind, t, maxT)}; },
      [&](Part& p, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
          const Rank u = ranks[i];
          if (starts[static_cast<size_t>(u)] != 0) p.count += static_cast<int64_t>(starts[static_cast<size_t>(u)]) * p.walk.from(u);
        }
      },
      countProgress);
  int64_t count = 0;
  for (const Part& p : parts) count += p.count;
  return count;
}

}  // namespace

int64_t ubfc(const RankRanges& part) { return countRanks(ExactWalk::Kind::Baseline, part); }
int64_t vornavp(const RankRanges& part) { return countRanks(ExactWalk::Kind::Priority, part); }
int64_t vornaep(const RankRanges& part) { return countRanks(ExactWalk::Kind::Probability, part); }
int64_t ubfc() { return ubfc({{0, rankedGraph.size()}}); }
int64_t vornavp() { return vornavp({{0, rankedGraph.size()}}); }
int64_t vornaep() { return vornaep({{0, rankedGraph.size()}}); }
