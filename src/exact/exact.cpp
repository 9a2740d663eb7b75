#include "exact/exact.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "exact/work.h"
#include "parallel/parallel.h"

// ---- ordering passes --------------------------------------------------------------------------------

RankedGraph initialiseVP(Graph& g, const std::vector<SkippedRun>& skipped, WarningCount* repeats) {
  return rankGraph(g, skipped, repeats);
}

namespace {

// The key of a probability in the order of a block: ascending keys are descending probabilities, 0 and -0
// the same key, and every probability that is not a number the largest key (last).
inline uint64_t probabilityKey(double p) {
  if (std::isnan(p)) return std::numeric_limits<uint64_t>::max();
  const uint64_t bits = std::bit_cast<uint64_t>(p == 0 ? 0.0 : p);
  const uint64_t ascending = bits >> 63 ? ~bits : bits | (uint64_t(1) << 63);  // ascending with p
  return ~ascending;  // below the largest key: no double maps to an ascending key of 0
}

// Blocks of up to this many entries are put in order by insertion (stable), longer ones by sorting their
// (key, position) pairs.
constexpr size_t kInsertionSort = 24;

// The entries [b, e) of g (one block of a lower part) in ascending key, entries of one key in the order
// they came in.
void sortBlock(RankedGraph& g, ListPosition b, ListPosition e, ProbabilitySortScratch& s) {
  Rank* nbr = g.nbr.data();
  double* prob = g.prob.data();
  // Most blocks of a long row in rank order are out of order at once; short ones may be in order.
  uint64_t last = probabilityKey(prob[b]);
  ListPosition k = b + 1;
  for (; k < e; ++k) {
    const uint64_t key = probabilityKey(prob[k]);
    if (key < last) break;
    last = key;
  }
  if (k == e) return;
  const size_t n = static_cast<size_t>(e - b);
  if (n <= kInsertionSort) {
    uint64_t keys[kInsertionSort];
    for (size_t i = 0; i < n; ++i) keys[i] = probabilityKey(prob[b + i]);
    for (size_t i = static_cast<size_t>(k - b); i < n; ++i) {
      const uint64_t key = keys[i];
      const Rank v = nbr[b + i];
      const double p = prob[b + i];
      size_t j = i;
      for (; j > 0 && keys[j - 1] > key; --j) {
        keys[j] = keys[j - 1];
        nbr[b + j] = nbr[b + j - 1];
        prob[b + j] = prob[b + j - 1];
      }
      keys[j] = key;
      nbr[b + j] = v;
      prob[b + j] = p;
    }
    return;
  }
  s.nbr.assign(nbr + b, nbr + e);
  s.prob.assign(prob + b, prob + e);
  s.keys.resize(n);
  // Probabilities in [0, 1] (or not numbers): a counting sort into n buckets of 1 - p (monotone in p, so
  // the buckets are in the order of the keys), the rest by insertion; clumps of values too close for the
  // buckets, or other probabilities, sort the (key, position) pairs instead. Both give the stable order.
  bool bucketed = true;
  for (size_t i = 0; i < n && bucketed; ++i) bucketed = std::isnan(s.prob[i]) || (s.prob[i] >= 0 && s.prob[i] <= 1);
  if (bucketed) {
    const double buckets = static_cast<double>(n);
    auto bucketOf = [&](double p) {
      return std::isnan(p) ? n : std::min(n - 1, static_cast<size_t>((1 - p) * buckets));
    };
    s.bucket.assign(n + 2, 0);  // buckets 0 to n - 1, and n for the probabilities that are not numbers
    for (size_t i = 0; i < n; ++i) ++s.bucket[bucketOf(s.prob[i]) + 1];
    for (size_t k = 1; k < n + 2; ++k) s.bucket[k] += s.bucket[k - 1];
    for (size_t i = 0; i < n; ++i)
      s.keys[s.bucket[bucketOf(s.prob[i])]++] = {probabilityKey(s.prob[i]), static_cast<uint32_t>(i)};
    size_t moves = 0;
    for (size_t i = 1; i < n && moves <= 8 * n; ++i) {
      const std::pair<uint64_t, uint32_t> x = s.keys[i];
      size_t j = i;
      for (; j > 0 && s.keys[j - 1].first > x.first; --j) s.keys[j] = s.keys[j - 1];
      s.keys[j] = x;
      moves += i - j;
    }
    bucketed = moves <= 8 * n;
  }
  if (!bucketed) {
    for (size_t i = 0; i < n; ++i) s.keys[i] = {probabilityKey(s.prob[i]), static_cast<uint32_t>(i)};
    std::sort(s.keys.begin(), s.keys.end());  // (key, position): no two alike, so the order is the stable one
  }
  for (size_t i = 0; i < n; ++i) {
    nbr[b + i] = s.nbr[s.keys[i].second];
    prob[b + i] = s.prob[s.keys[i].second];
  }
}

}  // namespace

void epNeighbourSort(RankedGraph& g, Rank r, ProbabilitySortScratch& scratch) {
  const ListPosition b = g.begin(r), e = g.split(r);
  if (e - b < 2) return;
  // A probability that is not a number goes last in its block: it can be in no qualifying butterfly, and
  // placed anywhere else it would end a walk early. The lower part is in ascending rank, so each block's
  // entries lie side by side.
  const Rank block = g.probabilityBlock;
  if (block >= r) return sortBlock(g, b, e, scratch);  // one block: every lower rank is below r
  for (ListPosition x = b; x < e;) {
    const int64_t end = (int64_t(g.nbr[x]) / block + 1) * block;  // the first rank past x's block
    ListPosition y = x + 1;
    while (y < e && g.nbr[y] < end) ++y;
    if (y - x >= 2) sortBlock(g, x, y, scratch);
    x = y;
  }
}

namespace {

// The lower parts of rows [first, last) in blocks of probabilityBlock ranks (epNeighbourSort), every row
// by itself: the rows are shared out to the workers by their lower parts' lengths.
void sortByProbability(RankedGraph& ranked, Rank first, Rank last, Rank probabilityBlock) {
  ranked.lowerByProbability = true;
  ranked.probabilityBlock = std::max(Rank(1), probabilityBlock);
  if (ranked.size() <= ranked.probabilityBlock) ranked.probabilityBlock = kProbabilityGrain;
  std::vector<uint64_t> work(static_cast<size_t>(last - first));
  for (Rank r = first; r < last; ++r) work[static_cast<size_t>(r - first)] = 1 + ranked.split(r) - ranked.begin(r);
  parallelFor(
      planStep(work), [] { return ProbabilitySortScratch(); },
      [&](ProbabilitySortScratch& scratch, size_t begin, size_t end) {
        for (size_t r = begin; r < end; ++r) epNeighbourSort(ranked, first + static_cast<Rank>(r), scratch);
      });
}

}  // namespace

RankedGraph initialiseEP(Graph& g, const std::vector<SkippedRun>& skipped, WarningCount* repeats,
                         Rank probabilityBlock) {
  RankedGraph ranked = rankGraph(g, skipped, repeats);
  sortByProbability(ranked, 0, ranked.size(), probabilityBlock);
  return ranked;
}

RankedGraph initialiseShare(Graph& g, bool byProbability, int part, int parts, RowShare& share,
                            Rank probabilityBlock) {
  RankedGraph ranked = rankShare(g, part, parts, share);
  if (byProbability) sortByProbability(ranked, share.first(), share.last(), probabilityBlock);
  return ranked;
}

// ---- counters ---------------------------------------------------------------------------------------

double baseListProbCalc(const RankedGraph& g, Rank u, Rank w, ListPosition b, ListPosition e) {
  const Rank* nbr = g.nbr.data();
  // The first entry naming either, then the first naming the other (u != w).
  for (; b != e; ++b)
    if (nbr[b] == u || nbr[b] == w) break;
  if (b == e) return 0;
  const Rank other = nbr[b] == u ? w : u;
  const double first = g.prob[b];
  for (++b; b != e; ++b)
    if (nbr[b] == other) return first * g.prob[b];  // a product of two doubles is the same either way round
  return 0;
}

int64_t baseListCount(const RankedGraph& g, Rank u, Rank w, const Rank* wedges, int64_t n, double t) {
  int64_t count = 0;
  for (int64_t i = 0; i < n; ++i) {
    for (int64_t j = i + 1; j < n; ++j) {
      const int32_t vi = wedges[i], vj = wedges[j];
      const double wedgeProb1 = baseListProbCalc(g, u, w, g.begin(vi), g.end(vi));
      const double wedgeProb2 = baseListProbCalc(g, u, w, g.begin(vj), g.end(vj));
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

// The wedges of the entries of g from j on, before e, while their rank is below `to`, through an edge of
// probability uvProb, each kept when it reaches pruneT (at its rank less `from`); returns where it stopped.
// The caller has made room for them (openRow).
inline ListPosition insertTested(WedgeMap& wedges, const RankedGraph& g, ListPosition j, ListPosition e, Rank from,
                                 Rank to, double uvProb, double pruneT) {
  const Rank* nbr = g.nbr.data();
  const double* prob = g.prob.data();
  for (; j < e && nbr[j] < to; ++j) {
    const double wProb = uvProb * prob[j];
    wedges.insertIf(nbr[j] - from, wProb, wProb >= pruneT);
  }
  return j;
}

}  // namespace

ExactWalk::ExactWalk(Kind kind, const RankedGraph& g, double t, Rank farRange, uint64_t longLog)
    : kind_(kind),
      g_(g),
      t_(t),
      pruneT_(pruneBound(t, g.maxT)),
      longLog_(longLog),
      // At t = 0 the pruned graph holds probabilities >= 0 only (and maybe nan, whose wedges must be
      // left out): without a nan every walked wedge passes and pairs with every other.
      certain_(t == 0 && !g.hasNaN),
      // The probability walk on a graph of more ranks than farRange tallies a block at a time.
      ranges_(kind == Kind::Priority      ? std::min(g.size(), farRange)
              : kind == Kind::Probability && g.size() > farRange ? std::min(g.size(), g.probabilityBlock)
                                                                 : g.size()),
      wedges_(kind == Kind::Baseline ? 0 : ranges_.range()),
      byGrains_(g.size() <= farRange),
      middles_(kind == Kind::Baseline ? g.size() : 0) {}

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
  const RankedGraph& g = g_;
  const int32_t* nbr = g.nbr.data();
  for (uint64_t i = g.begin(u); i < g.split(u); ++i) {
    const int32_t v = nbr[i];
    uint64_t j = g.begin(v);
    for (; j < g.split(v); ++j) middles_.insert(nbr[j], v);
    for (const uint64_t e = g.end(v); j < e && nbr[j] < u; ++j) middles_.insert(nbr[j], v);
  }
  int64_t count = 0;
  middles_.forEachGroup([&](int32_t w, int32_t* b, int32_t* e) {
    count += baseListCount(g, u, w, b, e - b, t_);
  });
  middles_.clear();
  return count;
}

// VORNA-VP: the same wedges as the baseline, each kept when its probability reaches pruneT. Row v's lower
// part lies below u entirely; its upper part is walked up to u.
template <bool kCertain>
int64_t ExactWalk::priority(int32_t u) {
  // In passes when the far vertices are more than the tallies span, or when there are many wedges to log.
  if (u > ranges_.range() || (!kCertain && rankWork(g_, u) > longLog_)) return priorityByRanges<kCertain>(u);
  const RankedGraph& g = g_;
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
    }
  }
  const int64_t count = wedges_.count(t_);
  wedges_.clear();
  return count;
}

// The same walk when the far vertices of u (the ranks below it) are more than the tallies span, or its
// wedges more than longLog: in passes over ranges of far ranks (wedges/far_ranges.h), each counted and
// forgotten before the next (cut by the far vertices' degrees in the second case, so that each logs about
// kPassWedges wedges). Every far vertex's wedges fall in one pass, in the order of the single walk, so
// the count is the same.
template <bool kCertain>
int64_t ExactWalk::priorityByRanges(int32_t u) {
  const int32_t* nbr = g_.nbr.data();
  const double* prob = g_.prob.data();
  const double pruneT = pruneT_;
  int64_t count = 0;
  auto row = [&](uint64_t i, uint64_t j, uint64_t e, Rank from, Rank to) {
    if constexpr (kCertain) {
      for (; j < e && nbr[j] < to; ++j) wedges_.insertCertain(nbr[j] - from);
    } else {
      const double uvProb = prob[i];
      wedges_.openRow(e - j);
      for (; j < e && nbr[j] < to; ++j) {
        const double wProb = uvProb * prob[j];
        wedges_.insertIf(nbr[j] - from, wProb, wProb >= pruneT);
      }
    }
    return j;
  };
  auto pass = [&](Rank) {
    const size_t logged = wedges_.values().size();
    count += wedges_.count(t_);
    wedges_.clear();
    return logged;
  };
  auto ahead = [&](uint64_t j) {
    __builtin_prefetch(nbr + j);
    if (!kCertain) __builtin_prefetch(prob + j);
  };
  // Far vertices that fit the tallies: the passes cut by their degrees.
  ranges_.walk<!kCertain>(g_, u, row, ahead, pass, std::numeric_limits<Rank>::max(), u <= ranges_.range());
  return count;
}

// VORNA-EP: u's lower part in descending probability ends at the first middle vertex whose edge is below
// pruneT; row v's lower part, in descending probability too, ends at the first wedge below pruneT; its
// upper part, in rank order, ends at u. Probabilities lie in [0, 1], so no wedge after an end can pass.
template <bool kCertain>
int64_t ExactWalk::probability(int32_t u) {
  if (kCertain && byGrains_) return priority<true>(u);  // at t = 0 no walk ends on probability
  if (u > g_.probabilityBlock) {
    if constexpr (!kCertain)
      if (byGrains_) return probabilityByGrains(u);
    return probabilityByBlocks<kCertain>(u);
  }
  if constexpr (kCertain) return priority<true>(u);
  const RankedGraph& g = g_;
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
  }
  const int64_t count = wedges_.count(t_);
  wedges_.clear();
  return count;
}

// The same walk from a start vertex above the first block of ranks: one pass per block of far ranks, each
// counted and forgotten before the next, so that the tallies touched span a block. u's lower part (in
// blocks too) is gone through whole, its entries below pruneT left out; in each row, a block's entries
// end at the first wedge below pruneT (the rest of the block is passed over) and the upper part, in rank
// order, is taken up in the passes of its ranks. Every far vertex's wedges fall in the pass of its block.
// kCertain (t = 0): every entry, tallied only.
template <bool kCertain>
int64_t ExactWalk::probabilityByBlocks(int32_t u) {
  const RankedGraph& g = g_;
  const int32_t* nbr = g.nbr.data();
  const double* prob = g.prob.data();
  const double pruneT = pruneT_;
  const Rank block = g.probabilityBlock;
  blockRows_.clear();
  uint64_t wedges = 1;
  for (ListPosition i = g.begin(u), su = g.split(u); i < su; ++i) {
    if (!kCertain && !(prob[i] >= pruneT)) continue;
    const Rank v = nbr[i];
    blockRows_.push_back({g.begin(v), g.split(v), g.end(v), prob[i], 0, true, 0, 0});
    wedges += g.degree(v);
  }
  if constexpr (!kCertain)
    if (wedges > longLog_) return probabilityBlocksInPasses(u, wedges);
  int64_t count = 0;
  for (Rank from = 0; from < u; from += std::min(block, u - from)) {
    const Rank to = from + std::min(block, u - from);
    for (size_t k = 0; k < blockRows_.size(); ++k) {
      if (k + 4 < blockRows_.size()) {
        __builtin_prefetch(nbr + blockRows_[k + 4].at);
        if (!kCertain) __builtin_prefetch(prob + blockRows_[k + 4].at);
      }
      BlockRow& row = blockRows_[k];
      ListPosition j = row.at;
      const ListPosition s = row.split, e = row.end;
      if constexpr (kCertain) {
        for (; j < e && nbr[j] < to; ++j) wedges_.insertCertain(nbr[j] - from);
        row.at = j;
        continue;
      }
      const double uvProb = row.uvProb;
      wedges_.openRow(e - j);
      for (; j < s && nbr[j] < to; ++j) {
        const double wProb = uvProb * prob[j];
        if (!(wProb >= pruneT)) {
          while (j < s && nbr[j] < to) ++j;
          break;
        }
        wedges_.insertIf(nbr[j] - from, wProb, true);
      }
      if (j >= s) j = insertTested(wedges_, g, j, e, from, to, uvProb, pruneT);
      row.at = j;
    }
    count += wedges_.count(t_);
    wedges_.clear();
  }
  return count;
}

// The wedges a pass of the block walk in passes logs about: more than the grain walk's, since each pass
// goes through the entries of a block that reach pruneT again (a worker's log and its grouped copy about
// 5 MiB; 2^15 cost gen-10m 1.10x the time of one pass a block at t = 0.05, 2^17 1.02x, 2^18 0.97x).
constexpr uint64_t kBlockPassWedges = uint64_t(1) << 18;

// The block walk of a start vertex of more than longLog wedges (a bound: rankWork): each block of far
// ranks in passes over ranges of its ranks whose degrees, times the share of them that the last pass
// logged (at first, u's lower neighbours' degrees over those of all its far ranks), add up to about
// kBlockPassWedges (longLog when below kPassWedges, as tests ask), each counted and forgotten before the
// next. A row's entries of a block are in descending probability, not in rank order: the block's first
// pass finds where those that reach pruneT end (cut) and where the block ends in the row (stop); each
// later pass goes through [at, cut) again and keeps the wedges of its ranks. The upper part, in rank
// order, is taken up pass by pass. Every far vertex's wedges fall in the pass of its ranks.
int64_t ExactWalk::probabilityBlocksInPasses(Rank u, uint64_t wedges) {
  const RankedGraph& g = g_;
  const Rank* nbr = g.nbr.data();
  const double* prob = g.prob.data();
  const double pruneT = pruneT_;
  const Rank block = g.probabilityBlock;
  const uint64_t passWedges = longLog_ < kPassWedges ? std::max<uint64_t>(1, longLog_) : kBlockPassWedges;
  const double farDegrees = static_cast<double>(std::max<ListPosition>(g.begin(u), 1));  // of the ranks below u
  double share = std::min(1.0, static_cast<double>(wedges) / farDegrees);
  int64_t count = 0;
  for (Rank from = 0; from < u; from += std::min(block, u - from)) {
    const Rank to = from + std::min(block, u - from);
    for (Rank a = from; a < to;) {
      const uint64_t budget = static_cast<uint64_t>(std::max(1.0, static_cast<double>(passWedges) / share));
      const Rank b = FarRanges::degreesUpTo(g, a, to, budget);
      for (size_t k = 0; k < blockRows_.size(); ++k) {
        if (k + 4 < blockRows_.size()) {
          __builtin_prefetch(nbr + blockRows_[k + 4].at);
          __builtin_prefetch(prob + blockRows_[k + 4].at);
        }
        BlockRow& row = blockRows_[k];
        const ListPosition s = row.split, e = row.end;
        const double uvProb = row.uvProb;
        wedges_.openRow(e - row.at);  // (cut - at) + (e - stop) at most
        if (a == from) {
          ListPosition j = row.at;
          for (; j < s && nbr[j] < to; ++j) {
            const double wProb = uvProb * prob[j];
            if (!(wProb >= pruneT)) break;
            if (nbr[j] < b) wedges_.insertIf(nbr[j] - from, wProb, true);  // always in a block of one pass
          }
          row.cut = j;
          while (j < s && nbr[j] < to) ++j;
          row.stop = j;
        } else {
          // A pass takes a few of the block's entries: a test each, not a tally each.
          const uint32_t span = static_cast<uint32_t>(b - a);
          for (ListPosition j = row.at; j < row.cut; ++j)
            if (static_cast<uint32_t>(nbr[j] - a) < span) wedges_.insertIf(nbr[j] - from, uvProb * prob[j], true);
        }
        if (row.stop >= s) row.stop = insertTested(wedges_, g, row.stop, e, from, b, uvProb, pruneT);
      }
      const size_t logged = wedges_.values().size();
      count += wedges_.count(t_);
      wedges_.clear();
      const double degrees = static_cast<double>(std::max<ListPosition>(g.begin(b) - g.begin(a), 1));
      share = std::clamp(static_cast<double>(std::max<size_t>(logged, 1)) / degrees, 1e-9, 1.0);
      a = b;
    }
    for (BlockRow& row : blockRows_) row.at = row.stop;
  }
  return count;
}

namespace {

// The first position in [j, e) whose rank is not below `end`, in a lower part in blocks (ascending) of
// `block` ranks, `end` a block's end: an exponential search, then a binary one.
inline ListPosition blockEnd(const Rank* nbr, ListPosition j, ListPosition e, int64_t end) {
  // Most grains of a row hold a few entries: a few steps first.
  for (const ListPosition near = std::min(e, j + 4); j < near; ++j)
    if (nbr[j] >= end) return j;
  if (j == e) return e;
  ListPosition lo = j, step = 1;  // nbr[lo] < end, or lo == j
  while (lo + step < e && nbr[lo + step] < end) {
    lo += step;
    step *= 2;
  }
  ListPosition hi = std::min(e, lo + step);  // nbr[hi] >= end, or hi == e
  while (hi - lo > 1) {
    const ListPosition mid = lo + (hi - lo) / 2;
    if (nbr[mid] < end) lo = mid;
    else hi = mid;
  }
  return nbr[lo] < end ? hi : lo;
}

}  // namespace

// The entries a grain of a row holds on average (its lower part's length over its grains) from which the
// grain walk ends each grain on probability.
constexpr uint64_t kBreakGrain = 16;

// The probability walk on a graph whose lower parts are in grains (blocks of kProbabilityGrain ranks,
// each in descending probability): in each row, a grain's entries end at the first wedge below pruneT and the
// rest of the grain is stepped over by a search. A start vertex whose wedges (a bound: rankWork) are at
// most longLog goes in one pass; one of more in passes of whole grains, each spanning the far ranks whose
// degrees, times the share of them that the last pass logged (at first, u's lower neighbours' degrees over
// those of all its far ranks), add up to about kPassWedges, each counted and forgotten before the next.
// Every far vertex's wedges fall in the pass of its grain. u's lower part (in grains too) is gone through
// whole, its entries below pruneT left out.
int64_t ExactWalk::probabilityByGrains(Rank u) {
  const RankedGraph& g = g_;
  const Rank* nbr = g.nbr.data();
  const double* prob = g.prob.data();
  const double pruneT = pruneT_;
  const int64_t grain = g.probabilityBlock;
  // The end of the grain of rank r: a power of two (kProbabilityGrain) without a division.
  const int64_t mask = std::has_single_bit(static_cast<uint64_t>(grain)) ? grain - 1 : -1;
  auto grainEnd = [grain, mask](Rank r) {
    return mask >= 0 ? (int64_t(r) | mask) + 1 : (int64_t(r) / grain + 1) * grain;
  };
  blockRows_.clear();
  uint64_t wedges = 1;
  for (ListPosition i = g.begin(u), su = g.split(u); i < su; ++i) {
    if (!(prob[i] >= pruneT)) continue;
    const Rank v = nbr[i];
    // A row of a few entries a grain is walked without ending its grains on probability: a test per
    // entry costs less than a search per grain.
    const bool byBreak =
        (g.split(v) - g.begin(v)) * static_cast<uint64_t>(grain) >= kBreakGrain * static_cast<uint64_t>(v);
    blockRows_.push_back({g.begin(v), g.split(v), g.end(v), prob[i], 0, byBreak, 0, 0});
    wedges += g.degree(v);
  }
  for (BlockRow& row : blockRows_) row.next = nbr[row.at];  // a lower neighbour's row names u at least
  const bool inPasses = wedges > longLog_;
  const uint64_t passWedges = std::max<uint64_t>(kPassWedges, 2 * blockRows_.size());
  const double farDegrees = static_cast<double>(std::max<ListPosition>(g.begin(u), 1));  // of the ranks below u
  double share = std::min(1.0, static_cast<double>(wedges) / farDegrees);
  int64_t count = 0;
  for (Rank from = 0; from < u;) {
    Rank to = u;
    if (inPasses) {
      // The last grain end `to` whose ranks [from, to) have degrees adding up to the budget at most (one
      // grain at least): rows lie back to back, so begin(to) - begin(from) is their sum.
      const uint64_t budget = static_cast<uint64_t>(std::max(1.0, static_cast<double>(passWedges) / share));
      Rank lo = 1, hi = static_cast<Rank>((u - from + grain - 1) / grain);  // grains in the pass
      while (lo < hi) {
        const Rank mid = lo + (hi - lo + 1) / 2;
        if (g.begin(static_cast<Rank>(std::min<int64_t>(u, from + mid * grain))) - g.begin(from) <= budget) lo = mid;
        else hi = mid - 1;
      }
      to = static_cast<Rank>(std::min<int64_t>(u, from + lo * grain));
    }
    Rank next = u;
    for (size_t k = 0; k < blockRows_.size(); ++k) {
      BlockRow& row = blockRows_[k];
      if (row.next >= to) {
        next = std::min(next, row.next);
        continue;
      }
      if (k + 4 < blockRows_.size() && blockRows_[k + 4].next < to) {
        __builtin_prefetch(nbr + blockRows_[k + 4].at);
        __builtin_prefetch(prob + blockRows_[k + 4].at);
      }
      ListPosition j = row.at;
      const ListPosition s = row.split, e = row.end;
      const double uvProb = row.uvProb;
      wedges_.openRow(e - j);
      if (!row.byBreak) j = insertTested(wedges_, g, j, s, from, to, uvProb, pruneT);
      while (j < s && nbr[j] < to) {
        const int64_t end = grainEnd(nbr[j]);  // `to` is a grain's end or u
        for (; j < s && nbr[j] < end; ++j) {
          const double wProb = uvProb * prob[j];
          if (!(wProb >= pruneT)) {
            j = blockEnd(nbr, j, s, end);
            break;
          }
          wedges_.insertIf(nbr[j] - from, wProb, true);
        }
      }
      if (j >= s) j = insertTested(wedges_, g, j, e, from, to, uvProb, pruneT);
      row.at = j;
      row.next = j < e ? nbr[j] : u;
      next = std::min(next, row.next);
    }
    const size_t logged = wedges_.values().size();
    count += wedges_.count(t_);
    wedges_.clear();
    if (inPasses) {
      const double degrees = static_cast<double>(std::max<ListPosition>(g.begin(to) - g.begin(from), 1));
      share = std::clamp(static_cast<double>(std::max<size_t>(logged, 1)) / degrees, 1e-9, 1.0);
    }
    from = std::max<Rank>(to, static_cast<Rank>(int64_t(next) / grain * grain));
  }
  return count;
}

namespace {

// The start ranks of `part` shared out to the workers in ranges of about equal work, each worker with its
// own walk; the counts summed. The calling thread reports the work done.
int64_t countRanks(ExactWalk::Kind kind, const RankedGraph& g, double t, const RankRanges& part) {
  const std::vector<uint32_t>& starts = g.starts;
  std::vector<uint64_t> work = startWork(g);
  std::vector<Rank> ranks;  // the part's ranks, in order (none kept for the whole range)
  const bool whole = part.size() == 1 && part[0].first == 0 && part[0].second == g.size();
  if (!whole) {
    std::vector<uint64_t> partWork;
    for (const auto& [first, last] : part)
      for (Rank r = first; r < last; ++r) {
        ranks.push_back(r);
        partWork.push_back(work[static_cast<size_t>(r)]);
      }
    work.swap(partWork);
  }
  struct Part {
    ExactWalk walk;
    int64_t count = 0;
  };
  std::vector<Part> parts = parallelFor(
      planStep(work), [&] { return Part{ExactWalk(kind, g, t)}; },
      [&](Part& p, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
          const Rank u = whole ? static_cast<Rank>(i) : ranks[i];
          if (starts[static_cast<size_t>(u)] != 0) p.count += static_cast<int64_t>(starts[static_cast<size_t>(u)]) * p.walk.from(u);
        }
      },
      countProgress);
  int64_t count = 0;
  for (const Part& p : parts) count += p.count;
  return count;
}

RankRanges allRanks(const RankedGraph& g) { return {{0, g.size()}}; }

}  // namespace

int64_t ubfc(const RankedGraph& g, double t, const RankRanges& part) {
  return countRanks(ExactWalk::Kind::Baseline, g, t, part);
}
int64_t vornavp(const RankedGraph& g, double t, const RankRanges& part) {
  return countRanks(ExactWalk::Kind::Priority, g, t, part);
}
int64_t vornaep(const RankedGraph& g, double t, const RankRanges& part) {
  return countRanks(ExactWalk::Kind::Probability, g, t, part);
}
int64_t ubfc(const RankedGraph& g, double t) { return ubfc(g, t, allRanks(g)); }
int64_t vornavp(const RankedGraph& g, double t) { return vornavp(g, t, allRanks(g)); }
int64_t vornaep(const RankedGraph& g, double t) { return vornaep(g, t, allRanks(g)); }
