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
// The wedges (a bound on them: the degrees of its lower neighbours) of a start vertex above which a walk
// that logs them goes in passes even when its far vertices fit the tallies: a worker's log then holds
// about kPassWedges wedges, whatever the graph's densest start vertex (about 20 bytes each with their
// grouped copy: 1.3 MiB at most below this bound).
constexpr uint64_t kLongLog = uint64_t(1) << 15;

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
            Rank firstSpan = std::numeric_limits<Rank>::max(), bool byDegrees = false) {
    const bool bounded = firstSpan < range_;
    if (bounded) span_ = std::max(Rank(1), firstSpan);
    const Rank* nbr = g.nbr.data();
    const ListPosition bu = g.begin(u), su = g.split(u);
    cursor_.resize(su - bu);
    end_.resize(su - bu);
    at_.resize(su - bu);
    for (ListPosition i = bu; i < su; ++i) {
      cursor_[i - bu] = g.begin(nbr[i]);
      end_[i - bu] = g.end(nbr[i]);
      if constexpr (kLogged) at_[i - bu] = nbr[cursor_[i - bu]];  // a lower neighbour's row names u at least
    }
    const uint64_t passWedges = std::max<uint64_t>(kPassWedges, 2 * (su - bu));
    // byDegrees (a logged walk whose far vertices fit the tallies, but not their wedges the log): the
    // passes are cut by the far vertices' degrees instead of their number. The wedges of a far vertex go
    // with its degree (it has no more wedges with u than its
    // degree), so a pass spans the far ranks whose degrees add up to passWedges over the share of them
    // that the last pass logged (at first, u's lower neighbours' degrees over those of all its far ranks).
    double share = 1;
    if (kLogged && byDegrees) {
      uint64_t wedges = 1;
      for (ListPosition i = bu; i < su; ++i) wedges += end_[i - bu] - cursor_[i - bu];
      const ListPosition farDegrees = std::max<ListPosition>(g.begin(u), 1);  // of the ranks below u
      share = std::min(1.0, static_cast<double>(wedges) / static_cast<double>(farDegrees));
    }
    for (Rank from = 0; from < u;) {
      Rank to = from + std::min(span_, u - from);
      if (kLogged && byDegrees)
        to = degreesUpTo(g, from, std::min<Rank>(u, from + std::min(range_, u - from)),
                         static_cast<uint64_t>(std::max(1.0, static_cast<double>(passWedges) / share)));
      Rank next = u;
      for (ListPosition i = bu; i < su; ++i) {
        if constexpr (!kLogged) {
          // A walk that only tallies enters every row: passing rows over costs it more than it saves
          // (mode 1 at t = 0 on gen-10m: 13 % more instructions in the walk with it).
          if (i + 4 < su) ahead(cursor_[i + 4 - bu]);
          const ListPosition e = end_[i - bu];
          const ListPosition j = row(i, cursor_[i - bu], e, from, to);
          cursor_[i - bu] = j;
          if (j < e) next = std::min(next, nbr[j]);
          continue;
        }
        // The rows are entered at the cursors, known only now; a row whose next far vertex lies beyond
        // the pass is passed over without reading it.
        if (i + 4 < su && at_[i + 4 - bu] < to) ahead(cursor_[i + 4 - bu]);
        if (at_[i - bu] >= to) {
          next = std::min(next, at_[i - bu]);
          continue;
        }
        const ListPosition e = end_[i - bu];
        const ListPosition j = row(i, cursor_[i - bu], e, from, to);
        cursor_[i - bu] = j;
        at_[i - bu] = j < e ? nbr[j] : u;
        next = std::min(next, at_[i - bu]);
      }
      const size_t logged = pass(from);
      if (kLogged && byDegrees) {
        const double degrees = static_cast<double>(g.begin(to) - g.begin(from));
        share = std::clamp(static_cast<double>(std::max<size_t>(logged, 1)) / degrees, 1e-9, 1.0);
      } else if constexpr (kLogged) {
        const double n = static_cast<double>(std::max<size_t>(logged, 1));
        double scaled = span_ * static_cast<double>(passWedges) / n;
        if (bounded) scaled = std::min(scaled, 2.0 * span_);
        span_ = static_cast<Rank>(std::clamp(scaled, 1.0, double(range_)));
      }
      from = next;
    }
  }

  // The last rank `to` in (from, most] whose ranks [from, to) have degrees adding up to `degrees` at
  // most, from + 1 when none: rows lie back to back, so begin(to) - begin(from) is their sum.
  static Rank degreesUpTo(const RankedGraph& g, Rank from, Rank most, uint64_t degrees) {
    Rank lo = from + 1, hi = most;  // the answer lies in [lo, hi]
    while (lo < hi) {
      const Rank mid = lo + (hi - lo + 1) / 2;
      if (g.begin(mid) - g.begin(from) <= degrees) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

 private:
  Rank range_;
  Rank span_;
  // Per lower neighbour of the start vertex: where its row was left, and where it ends (read once, not
  // from the graph's bounds, far apart, in every pass), and the far vertex it was left at.
  std::vector<ListPosition> cursor_;
  std::vector<ListPosition> end_;
  std::vector<Rank> at_;  // the rank at the cursor, u once the row is done
};
