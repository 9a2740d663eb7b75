// The walks of the local counts that both estimator families share: the scratch of one worker's local
// counts, the choice of the side of an edge to walk, the 4-cycles through an edge of a simple graph, and
// the merge walk of a graph with repeated entries.
//
// Callers: the local uncertain counts (src/sampling: ublsv, ublse) and the certain ones (src/proportion:
// blsv, blse). Reads the id-order neighbour lists of a NodeMap (graph.h), every list in ascending neighbour
// order, as the full edge reader leaves them.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graph/graph.h"
#include "wedges/wedge_map.h"

// Scratch of the local counts, one per worker (kept by the parallel layer's PerWorker): the wedge map over
// the vertices, and a dense marker with a value per vertex (not a number where unmarked). fit() grows it
// to the graph's size.
struct LocalScratch {
  WedgeMap wedges;
  std::vector<double> mark;  // every entry not a number between calls
  void fit(const NodeMap& m) {
    wedges.reserve(m.size());
    if (mark.size() < static_cast<size_t>(m.size())) mark.resize(static_cast<size_t>(m.size()), NAN);
  }
};

// True when walking the wedges of b (marking a's list) walks fewer entries than walking those of a
// (marking b's list), by the sums of the neighbours' degrees; ties walk b.
inline bool walkSecond(const NodeMap& m, VertexIndex a, VertexIndex b) {
  return m.degree(a) + m.neighbourDegrees[b] <= m.degree(b) + m.neighbourDegrees[a];
}

// The 4-cycles a-b-y-z through the edge a-b of a simple graph: marks every neighbour x != b of a with
// markOf(entry of x in a's list) (not a number: left unmarked), then, for every neighbour y != a of b whose
// wedgeOf(entry of y in b's list) is a number, adds hit(probability of z in y's list, that number, mark
// of z) for every neighbour z of y. Unmarked vertices hold a value that is not a number.
template <class MarkOf, class WedgeOf, class Hit>
int64_t countAroundEdge(const NodeMap& m, VertexIndex a, VertexIndex b, std::vector<double>& mark, MarkOf markOf,
                        WedgeOf wedgeOf, Hit hit) {
  double* mk = mark.data();
  for (const Adj* x = m.begin(a); x != m.end(a); ++x)
    if (x->v != b) mk[x->v] = markOf(*x);
  int64_t count = 0;
  for (const Adj* y = m.begin(b); y != m.end(b); ++y) {
    if (y->v == a) continue;
    const double wedge = wedgeOf(*y);
    if (std::isnan(wedge)) continue;
    for (const Adj* z = m.begin(y->v); z != m.end(y->v); ++z) count += hit(z->p, wedge, mk[z->v]);
  }
  for (const Adj* x = m.begin(a); x != m.end(a); ++x) mk[x->v] = NAN;
  return count;
}

// The walk of the local counts of an edge u-v in a graph with repeated entries: the sum of
// merge(entry v-w, begin of u's list, end of u's list) over the entries of v's list that do not name u.
template <class Merge>
int64_t mergeAroundEdge(const NodeMap& m, VertexIndex u, VertexIndex v, Merge merge) {
  int64_t count = 0;
  for (const Adj* a = m.begin(v); a != m.end(v); ++a)
    if (a->v != u) count += merge(*a, m.begin(u), m.end(u));
  return count;
}
