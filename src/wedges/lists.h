// List primitives over the store's neighbour lists (graph/graph.h): which end of an edge an edge count walks,
// and the merge of two sorted lists with its search of a far longer one.
//
// Callers: the local edge counts of src/sampling and src/proportion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "graph/graph.h"

// The endpoints of an edge as (u, v), v being the one of smaller degree (n2 when the degrees are equal):
// the edge counts walk v's list and merge u's.
inline std::pair<VertexIndex, VertexIndex> edgeEnds(const Edge& e, const NodeMap& m) {
  return m.degree(e.n1) < m.degree(e.n2) ? std::pair{e.n2, e.n1} : std::pair{e.n1, e.n2};
}

// Counts the entries common to the sorted lists [b1, e1) and [b2, e2), pivot excluded, for which
// match(entry of list 1, entry of list 2) holds. A vertex repeated a and b times in the two lists is
// matched min(a, b) times, the k-th occurrences paired with each other, as a linear merge pairs them.
// When one list is far longer than the other, the longer one is searched (exponential then binary
// search) for each entry of the shorter one instead of being walked: a hub's list is not walked once for
// every short list merged with it. The local edge counts of the estimators
// (src/sampling, src/proportion) merge through this.
template <class Match>
int64_t countCommon(const Adj* b1, const Adj* e1, const Adj* b2, const Adj* e2, VertexIndex pivot, Match match);

// ---- template definitions ---------------------------------------------------------------------------

namespace lists_detail {

// The first entry of [b, e) whose vertex is not below x.
inline const Adj* gallop(const Adj* b, const Adj* e, VertexIndex x) {
  if (b == e || b->v >= x) return b;
  ptrdiff_t lo = 0, hi = 1;  // b[lo].v < x throughout
  const ptrdiff_t n = e - b;
  while (hi < n && b[hi].v < x) {
    lo = hi;
    hi *= 2;
  }
  if (hi > n) hi = n;
  while (hi - lo > 1) {  // b[lo].v < x, and b[hi].v >= x or hi == n
    const ptrdiff_t mid = lo + (hi - lo) / 2;
    if (b[mid].v < x) lo = mid;
    else hi = mid;
  }
  return b + hi;
}

constexpr ptrdiff_t kGallopRatio = 16;

// countCommon when the list [lb, le) is far longer than [sb, se): walks the short list and searches the
// long one. kLongFirst says which list is countCommon's list 1, so that match gets its entries in order.
template <bool kLongFirst, class Match>
int64_t searchCommon(const Adj* lb, const Adj* le, const Adj* sb, const Adj* se, VertexIndex pivot, Match& match) {
  int64_t count = 0;
  for (; sb != se; ++sb) {
    if (sb->v == pivot) continue;
    lb = gallop(lb, le, sb->v);
    if (lb == le) break;
    if (lb->v == sb->v) {
      if (kLongFirst ? match(*lb, *sb) : match(*sb, *lb)) ++count;
      ++lb;
    }
  }
  return count;
}

}  // namespace lists_detail

template <class Match>
int64_t countCommon(const Adj* b1, const Adj* e1, const Adj* b2, const Adj* e2, VertexIndex pivot, Match match) {
  using lists_detail::kGallopRatio;
  const ptrdiff_t n1 = e1 - b1, n2 = e2 - b2;
  if (n1 > kGallopRatio * n2) return lists_detail::searchCommon<true>(b1, e1, b2, e2, pivot, match);
  if (n2 > kGallopRatio * n1) return lists_detail::searchCommon<false>(b2, e2, b1, e1, pivot, match);
  int64_t count = 0;
  while (b1 != e1 && b2 != e2) {
    const VertexIndex x1 = b1->v;
    const VertexIndex x2 = b2->v;
    if (x1 == pivot) {
      ++b1;
    } else if (x2 == pivot) {
      ++b2;
    } else if (x1 == x2) {
      if (match(*b1, *b2)) ++count;
      ++b1;
      ++b2;
    } else if (x1 < x2) {
      ++b1;
    } else {
      ++b2;
    }
  }
  return count;
}
