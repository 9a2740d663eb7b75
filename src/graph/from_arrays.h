// The store built from arrays in memory instead of the two files: each edge's two vertex ids and its
// probability as three arrays, and the vertex order as a fourth (or every id the edges name, ascending).
//
// Callers: the Python module (python/ubcount.cpp) and the tests. The store is the one the full edge reader
// leaves with EdgeLists::ById (graph/load.h): the same vertex table and id lookup, the edge list in array
// order, the neighbour lists in id order, maxT, and the same warnings (repeated vertex ids, repeated edges,
// loops), numbered by position (from 1, as lines are: describeArrayWarnings shows position - 1). The arrays
// are stricter than the files: a probability must lie in [0, 1] (not NaN), an id within 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "graph/graph.h"
#include "text/read_result.h"

// What building a store from arrays gives: the warnings, or what is wrong at the first bad position
// ("u[3]: vertex 99 is not in vertices", "p[7]: 1.5 is not a probability in [0, 1]"), in position order and
// within a position in the order u, v, p (the fields of an edge line).
struct ArrayResult {
  std::string fault;  // empty when the arrays are good
  ReadResult read;    // the warnings (status Ok)
  bool ok() const { return fault.empty(); }
};

// Fills g (emptied first) from u[k], v[k], p[k] for k = 0 .. edges - 1 and the vertex order vertices[0 ..
// count - 1]; with vertices null, the vertex order is every id of u and v once, ascending. On the workers
// (threadCount()). Id is int32_t or int64_t (an id beyond 32 bits is refused).
template <class Id>
ArrayResult graphFromArrays(Graph& g, const Id* u, const Id* v, const double* p, size_t edges, const Id* vertices,
                            size_t count);

// The store that an exact mode's reader would have left (EdgeLists::Deferred) had it read g's edges
// again, for an ordering pass (which consumes it) over a store that is kept: g's vertex order and vertex
// ids, and its edges in order; with `prune`, those whose probability is not below t (the thresholded
// reader's), maxT their largest. The neighbour lists are left to the ordering pass.
Graph storeForOrdering(const Graph& g, bool prune, double t);
