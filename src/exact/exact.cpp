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

void epNeighbourSort(RankedGraph& g, Rank r, std::vector<std::pair<double, int32_t>>& row) {
  const uint64_t b = g.begin(r), e = g.split(r);
  if (e - b < 2) return;
  row.clear();
  for (uint64_t k = b; k < e; ++k) row.emplace_back(g.prob[k], g.nbr[k]);
  // A probability that is not a number goes last in its block: it can be in no qualifying butterfly, and
  // placed anywhere else it would end a walk early (and break the sort's ordering).
  const Rank block = g.probabilityBlock;
  std::sort(row.begin(), row.end(), [block](const auto& x, const auto& y) {
    const Rank bx = x.second / block, by = y.second / block;
    return bx < by || (bx == by && (x.first > y.first || (!std::isnan(x.first) && std::isnan(y.first))));
  });
  for (uint64_t k = b; k < e; ++k) {
    g.prob[k] = row[k - b].first;
    g.nbr[k] = row[k - b].second;
  }
}

namespace {

// The lower parts of rows [first, last) in blocks of probabilityBlock ranks (epNeighbourSort), every row
// by itself: the rows are shared out to the workers by their lower parts' lengths.
void sortByProbability(RankedGraph& ranked, Rank first, Rank last, Rank probabilityBlock) {
  ranked.lowerByProbability = true;
  ranked.probabilityBlock = std::max(Rank(1), probabilityBlock);
  std::vector<uint64_t> work(static_cast<size_t>(last - first));
  for (Rank r = first; r < last; ++r) work[static_cast<size_t>(r - first)] = 1 + ranked.split(r) - ranked.begin(r);
  parallelFor(
      planStep(work), [] { return std::vector<std::pair<double, int32_t>>(); },
      [&](std::vector<std::pair<double, int32_t>>& row, size_t begin, size_t end) {
        for (size_t r = begin; r < end; ++r) epNeighbourSort(ranked, first + static_cast<Rank>(r), row);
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
      ranges_(kind == Kind::Priority ? std::min(g.size(), farRange) : g.size()),
      wedges_(kind == Kind::Baseline ? 0 : ranges_.range()),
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
  if (u > g_.probabilityBlock) return probabilityByBlocks<kCertain>(u);
  if constexpr (kCertain) return priority<true>(u);  // at t = 0 no walk ends on probability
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
  for (ListPosition i = g.begin(u), su = g.split(u); i < su; ++i) {
    if (!kCertain && !(prob[i] >= pruneT)) continue;
    const Rank v = nbr[i];
    blockRows_.push_back({g.begin(v), g.split(v), g.end(v), prob[i]});
  }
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
      if (j >= s) {
        for (; j < e && nbr[j] < to; ++j) {
          const double wProb = uvProb * prob[j];
          wedges_.insertIf(nbr[j] - from, wProb, wProb >= pruneT);
        }
      }
      row.at = j;
    }
    count += wedges_.count(t_);
    wedges_.clear();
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
