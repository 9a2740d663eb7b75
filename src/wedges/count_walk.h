// The walks of the estimators' vertex and edge counts that both estimator families share: the scratch of
// one worker's counts, the choice of the side of an edge to walk, the 4-cycles through an edge of a simple
// graph, and the merge walk of a graph with repeated entries.
//
// Callers: the uncertain vertex and edge counts (src/sampling: ublsv, ublse) and the certain ones (src/proportion:
// blsv, blse). Reads the id-order neighbour lists of a NodeMap (graph.h), every list in ascending neighbour
// order, as the full edge reader leaves them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graph/graph.h"
#include "wedges/far_ranges.h"
#include "wedges/lists.h"
#include "wedges/wedge_map.h"

// Scratch of the vertex and edge counts, one per worker (kept by the parallel layer's PerWorker). Both
// kinds walk in passes over ranges of at most `range` far vertices, each list taken up at a cursor: the counts of a
// vertex with a wedge map over the range (12 bytes a far vertex: forEachVertexWedge), those of an edge with
// a marker over it (a value per far vertex, not a number where unmarked, 8 bytes: countAroundEdge). Each is
// grown only by the counts that use it.
struct CountScratch {
  explicit CountScratch(VertexIndex farRange = kFarRange) : range(std::max<VertexIndex>(farRange, 1)) {}
  VertexIndex range;  // the far vertices tallied or marked at a time
  WedgeMap wedges;
  std::vector<const Adj*> cursor;  // per entry of the list walked: where its neighbour's list is taken up
  std::vector<double> wedge;       // per entry of the list walked, for the counts of an edge
  std::vector<double> mark;        // every entry not a number between calls
  void fitWedges(const NodeMap& m) { wedges.reserve(std::min(m.size(), range)); }
  // Whether the counts of an edge mark every vertex at once: a marker of up to 4 ranges (2 MiB at the
  // default range) costs less to walk in one pass than in passes.
  bool markAll(const NodeMap& m) const { return m.size() / 4 <= range; }
  void fitMark(const NodeMap& m) {
    const size_t n = static_cast<size_t>(markAll(m) ? m.size() : range);
    if (mark.size() < n) mark.resize(n, NAN);
  }
};

// A search of a long list costs about this many steps of a walk (a wedge inserted, an entry marked).
constexpr uint64_t kSearchSteps = 32;

// The wedges of the vertex count of a vertex: for every entry node-x of node's list that leg(entry) takes
// (a number; not a number passes x over), wedge(w - from, entry x-w, that number) for every entry x-w of
// x's list with w != node, in passes over ranges of far vertices [from, from + range) (one pass when the
// graph has at most `range` vertices past the lowest far vertex); after each pass, pass(). Every far
// vertex's wedges fall in one pass; within a pass the order of the calls is not fixed, and every wedge that
// can pair with another in `map` (the map that wedge() fills, emptied by pass()) is handed over. Each pass
// takes up every list of a neighbour at a cursor (`cursor`, per entry of node's list: a worker's scratch)
// where the last one left it, and the next pass starts at the lowest far vertex left in any of them.
// - With repeated entries, the run of entries naming node in x's list is stepped over by a search, so that
//   an edge given many times costs linear time, not quadratic.
// - In a simple graph a far vertex gets at most one wedge through each x, so the wedges through the x
//   with the longest list pair only with wedges through the others: that x comes last in each pass, and
//   when its list's part in the pass is far longer than the far vertices met in it (32 times or more),
//   each of those is searched for in it instead (a vertex whose only neighbour is a hub costs nothing, not
//   a walk of the hub's list). Once the other lists are done, no wedge left can pair: the passes stop.
template <class V, class Leg, class Wedge, class Pass>
void forEachVertexWedge(const NodeMap& m, VertexIndex node, const WedgeGroups<V>& map, VertexIndex range,
                        std::vector<const Adj*>& cursor, Leg leg, Wedge wedge, Pass pass) {
  const Adj* const nb = m.begin(node);
  const size_t d = static_cast<size_t>(m.end(node) - nb);
  if (cursor.size() < d) cursor.resize(d);
  const Adj* last = nullptr;  // in a simple graph, the neighbour taken with the longest list
  for (size_t k = 0; k < d; ++k) {
    const Adj& a = nb[k];
    const bool taken = !std::isnan(leg(a));
    cursor[k] = taken ? m.begin(a.v) : m.end(a.v);  // a list passed over starts at its end
    if (m.simple && taken && (!last || m.degree(a.v) > m.degree(last->v))) last = &a;
  }
  const size_t lastK = last ? static_cast<size_t>(last - nb) : d;
  for (;;) {
    // The next pass: from the lowest far vertex left in the lists (but the last one's).
    VertexIndex from = m.size();
    for (size_t k = 0; k < d; ++k)
      if (k != lastK && cursor[k] != m.end(nb[k].v)) from = std::min(from, cursor[k]->v);
    if (from == m.size()) return;
    const VertexIndex to = m.size() - from <= range ? m.size() : from + range;
    for (size_t k = 0; k < d; ++k) {
      if (k == lastK) continue;
      const Adj* b = cursor[k];
      const Adj* const xe = m.end(nb[k].v);
      if (b == xe || b->v >= to) continue;
      const double f = leg(nb[k]);
      while (b != xe && b->v < to) {
        if (b->v == node) {  // the run of entries naming node
          b = m.simple ? b + 1 : lists_detail::gallop(b, xe, node + 1);
          continue;
        }
        wedge(b->v - from, *b, f);
        ++b;
      }
      cursor[k] = b;
    }
    if (last) {
      const double f = leg(*last);
      // (its entries below `from` lie where no other list has a far vertex: they pair with nothing)
      const Adj* const hb = lists_detail::gallop(cursor[lastK], m.end(last->v), from);
      const Adj* const he = to == m.size() ? m.end(last->v) : lists_detail::gallop(hb, m.end(last->v), to);
      const size_t far = map.farCount();
      if (far * kSearchSteps < static_cast<size_t>(he - hb)) {
        for (size_t k = 0; k < far; ++k) {
          const VertexIndex w = map.farAt(k) + from;
          const Adj* at = lists_detail::gallop(hb, he, w);  // from the start: the far vertices come in no order
          if (at != he && at->v == w) wedge(w - from, *at, f);
        }
      } else {
        for (const Adj* b = hb; b != he; ++b)
          if (b->v != node) wedge(b->v - from, *b, f);
      }
      cursor[lastK] = he;
    }
    pass();
  }
}

// The steps of the 4-cycle walk around the edge a-b when a's neighbours are marked (countAroundEdge):
// a's list marked and unmarked, every list of b's neighbours but a's walked. Searching a's list instead
// of marking it costs kSearchSteps per entry walked.
inline uint64_t markedWalkSteps(const NodeMap& m, VertexIndex a, VertexIndex b) {
  return m.degree(a) + m.neighbourDegrees[b];
}
inline uint64_t searchedWalkSteps(const NodeMap& m, VertexIndex a, VertexIndex b) {
  return m.degree(b) + kSearchSteps * (m.neighbourDegrees[b] - m.degree(a));
}
// The steps of countAroundEdge(m, a, b, ...): the cheaper of marking and searching a's list.
inline uint64_t edgeWalkSteps(const NodeMap& m, VertexIndex a, VertexIndex b) {
  return std::min(markedWalkSteps(m, a, b), searchedWalkSteps(m, a, b));
}

// True when the 4-cycle walk around the edge a-b walks fewer steps with a's list marked or searched and
// the wedges of b walked (countAroundEdge(m, a, b, ...)) than the other way round; ties walk b.
inline bool walkSecond(const NodeMap& m, VertexIndex a, VertexIndex b) {
  return edgeWalkSteps(m, a, b) <= edgeWalkSteps(m, b, a);
}

// The 4-cycles a-b-y-z through the edge a-b of a simple graph: for every neighbour y != a of b whose
// wedgeOf(entry of y in b's list) is a number, adds hit(probability of z in y's list, that number, mark of
// z) for every neighbour z of y, where the mark of z is markOf(entry of z in a's list) when a's list names
// z (and z != b), not a number otherwise. a's list is searched when that is cheaper (a hub's list, walked
// past few wedges); otherwise marked in s.mark (fitMark), at once on a graph of at most 4 * s.range
// vertices (CountScratch::markAll), on a larger one in passes over ranges of s.range far vertices z,
// each pass marking a's entries in the range and taking up every list of a y at a cursor where the last one
// left it, from the next far vertex of a's list at or after the lowest one left in them. A z that a's list
// does not name adds nothing (hit of a mark that is not a number is 0), so the passes skip over it.
template <class MarkOf, class WedgeOf, class Hit>
int64_t countAroundEdge(const NodeMap& m, VertexIndex a, VertexIndex b, CountScratch& s, MarkOf markOf,
                        WedgeOf wedgeOf, Hit hit) {
  const Adj* const ab = m.begin(a);
  const Adj* const ae = m.end(a);
  int64_t count = 0;
  if (searchedWalkSteps(m, a, b) < markedWalkSteps(m, a, b)) {
    for (const Adj* y = m.begin(b); y != m.end(b); ++y) {
      if (y->v == a) continue;
      const double wedge = wedgeOf(*y);
      if (std::isnan(wedge)) continue;
      const Adj* at = ab;  // y's list is in ascending order: the search goes on from the last match
      for (const Adj* z = m.begin(y->v); z != m.end(y->v); ++z) {
        at = lists_detail::gallop(at, ae, z->v);
        if (at == ae) break;
        if (at->v == z->v && z->v != b) count += hit(z->p, wedge, markOf(*at));
      }
    }
    return count;
  }
  double* mk = s.mark.data();
  if (s.markAll(m)) {  // one pass over every far vertex
    for (const Adj* x = ab; x != ae; ++x)
      if (x->v != b) mk[x->v] = markOf(*x);
    for (const Adj* y = m.begin(b); y != m.end(b); ++y) {
      if (y->v == a) continue;
      const double wedge = wedgeOf(*y);
      if (std::isnan(wedge)) continue;
      for (const Adj* z = m.begin(y->v); z != m.end(y->v); ++z) count += hit(z->p, wedge, mk[z->v]);
    }
    for (const Adj* x = ab; x != ae; ++x) mk[x->v] = NAN;
    return count;
  }
  const Adj* const yb = m.begin(b);
  const size_t d = static_cast<size_t>(m.end(b) - yb);
  if (s.cursor.size() < d) s.cursor.resize(d);
  if (s.wedge.size() < d) s.wedge.resize(d);
  for (size_t k = 0; k < d; ++k) {
    const Adj& y = yb[k];
    s.wedge[k] = y.v == a ? NAN : wedgeOf(y);
    s.cursor[k] = std::isnan(s.wedge[k]) ? m.end(y.v) : m.begin(y.v);  // a list passed over starts at its end
  }
  const Adj* x = ab;  // a's entries not yet marked
  for (;;) {
    VertexIndex lowest = m.size();
    for (size_t k = 0; k < d; ++k)
      if (s.cursor[k] != m.end(yb[k].v)) lowest = std::min(lowest, s.cursor[k]->v);
    x = lists_detail::gallop(x, ae, lowest);
    if (x == ae) return count;
    const VertexIndex from = x->v;
    const VertexIndex to = m.size() - from <= s.range ? m.size() : from + s.range;
    const Adj* const marked = x;
    for (; x != ae && x->v < to; ++x)
      if (x->v != b) mk[x->v - from] = markOf(*x);
    for (size_t k = 0; k < d; ++k) {
      const Adj* const ye = m.end(yb[k].v);
      const Adj* z = s.cursor[k];
      if (z == ye || z->v >= to) continue;
      if (z->v < from) z = lists_detail::gallop(z, ye, from);
      const double wedge = s.wedge[k];
      for (; z != ye && z->v < to; ++z) count += hit(z->p, wedge, mk[z->v - from]);
      s.cursor[k] = z;
    }
    for (const Adj* u = marked; u != x; ++u) mk[u->v - from] = NAN;
  }
}

// The walk of the edge count of an edge u-v in a graph with repeated entries: the sum of
// merge(entry v-w, begin of u's list, end of u's list) over the entries of v's list that do not name u.
template <class Merge>
int64_t mergeAroundEdge(const NodeMap& m, VertexIndex u, VertexIndex v, Merge merge) {
  int64_t count = 0;
  for (const Adj* a = m.begin(v); a != m.end(v); ++a)
    if (a->v != u) count += merge(*a, m.begin(u), m.end(u));
  return count;
}
