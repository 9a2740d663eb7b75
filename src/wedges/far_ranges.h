// Walking a start vertex in passes over ranges of far vertices, so that a walk's tallies (one per far
// vertex) and its wedge log stay small on large graphs.
//
// Callers: the exact counters' priority walk (src/exact) and the local counts (src/local), for a start
// vertex u with more far vertices (the ranks below it) than their tallies span (kFarRange). Reads the ranked
// graph, every row in ascending rank (its lower part, its loops, its upper part), as rankGraph builds it.
//
// Each pass takes the wedges u-v-w whose far vertex w lies in the ranks [from, from + span): every row of a
// lower neighbour v of u is taken up at a cursor where the last pass left it, and the next pass starts at
// the lowest rank left in any row, below u. So every far vertex's wedges fall in one pass, in the order of
// the single walk over the whole row.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "graph/graph.h"
#include "graph/ranked.h"

// The far vertices a walk (the exact counters' priority walk, the local counts) tallies at a time: 12
// bytes each (768 KiB) per worker; and about the wedges it logs at a time when it walks a start vertex in
// passes over ranges of far vertices (the priority walk: 20 bytes each with their grouped copy, 320 KiB;
// more for a start vertex of more than 8192 lower neighbours: 2 wedges each).
constexpr Rank kFarRange = Rank(1) << 16;
constexpr uint64_t kPassWedges = uint64_t(1) << 14;

class FarRanges {
 public:
  // At most `range` ranks a pass (at least 1).
  explicit FarRanges(Rank range) : range_(std::max(Rank(1), range)), span_(range_) {}
  Rank range() const { return range_; }

  // The passes of start vertex u of g. row(i, j, e, from, to) logs the wedges of u's entry i (its lower
  // neighbour v = g.nbr[i]) from position j of v's row on, before e, while the far vertex is below `to`
  // (it is at least `from`), and returns where it stopped; ahead(j) is called a few rows before row(i, j,
  // ...), to fetch what the row will read from position j on. pass(from) counts and forgets the pass's
  // wedges and returns how many it logged. kLogged: the wedges are logged; the span of the next pass (kept
  // from start vertex to start vertex) is then scaled so that it logs about kPassWedges (at least 2 for
  // each lower neighbour, so that stepping through them costs little beside the wedges). A caller that
  // knows u's wedges to be many gives firstSpan, the span of the first pass; each later pass then spans at
  // most twice the one before (u's first far ranks, of the sparsest vertices, would call for the widest).
  template <bool kLogged, class Row, class Ahead, class Pass>
  void walk(const RankedGraph& g, Rank u, Row row, Ahead ahead, Pass pass,
            Rank firstSpan = std::numeric_limits<Rank>::max()) {
    const bool bounded = firstSpan < range_;
    if (bounded) span_ = std::max(Rank(1), firstSpan);
    const Rank* nbr = g.nbr.data();
    const ListPosition bu = g.begin(u), su = g.split(u);
    cursor_.resize(su - bu);
    end_.resize(su - bu);
    for (ListPosition i = bu; i < su; ++i) {
      cursor_[i - bu] = g.begin(nbr[i]);
      end_[i - bu] = g.end(nbr[i]);
    }
    const uint64_t passWedges = std::max<uint64_t>(kPassWedges, 2 * (su - bu));
    for (Rank from = 0; from < u;) {
      const Rank to = from + std::min(span_, u - from);
      Rank next = u;
      for (ListPosition i = bu; i < su; ++i) {
        if (i + 4 < su) ahead(cursor_[i + 4 - bu]);  // the rows are entered at the cursors, known only now
        const ListPosition e = end_[i - bu];
        const ListPosition j = row(i, cursor_[i - bu], e, from, to);
        cursor_[i - bu] = j;
        if (j < e) next = std::min(next, nbr[j]);
      }
      const size_t logged = pass(from);
      if constexpr (kLogged) {
        const double n = static_cast<double>(std::max<size_t>(logged, 1));
        double scaled = span_ * static_cast<double>(passWedges) / n;
        if (bounded) scaled = std::min(scaled, 2.0 * span_);
        span_ = static_cast<Rank>(std::clamp(scaled, 1.0, double(range_)));
      }
      from = next;
    }
  }

 private:
  Rank range_;
  Rank span_;
  // Per lower neighbour of the start vertex: where its row was left, and where it ends (read once, not
  // from the graph's bounds, far apart, in every pass).
  std::vector<ListPosition> cursor_;
  std::vector<ListPosition> end_;
};
