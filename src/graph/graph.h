// The graph store: the uncertain bipartite graph of one run, as the readers (graph/load.h) leave it.
//
// A Graph holds, under the names the whole code uses:
//   vID       the vertex order: one entry per line of the vertex file, in file order, repeats included;
//   nodeMap   the vertex table: one vertex per distinct id, with its neighbour list;
//   allEdges  one record per accepted edge line, in file order;
//   maxT      the largest accepted probability.
// The driver builds one Graph and hands it to the estimators (and, through rankGraph, to the exact
// counters as a RankedGraph, graph/ranked.h); every kernel takes the graph it reads and the threshold t as
// parameters. Nothing here is process-wide.
//
// Vertices are numbered densely, 0 .. n-1, in ascending id order ("vertex index"). Because index order is
// id order, everything that the tool orders or compares by id it can order or compare by index. vID,
// allEdges and the neighbour lists hold indices; nodeMap.ids turns an index back into its id.
//
// The neighbour lists are one compressed array: the list of vertex i is entries [offsets[i], offsets[i+1]).
// After loading every list is in ascending neighbour order. The exact counters do not use these lists: their
// readers leave the lists unbuilt (EdgeLists::Deferred) and rankGraph builds the counters' own lists, in
// priority-rank numbering, straight from allEdges. The primitives over the lists (the merge of two lists,
// the end of an edge that an edge count walks) are in graph/lists.h.
//
// Callers: every module above it. Assumes nothing; includes only graph/memory.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "graph/memory.h"

// The kinds of integer of the store. They are plain integers (the arrays hold millions of them); the names
// say which kind a field or a parameter holds.
using VertexId = int32_t;     // a vertex as the files name it: any signed 32-bit number
using VertexIndex = int32_t;  // a vertex of the store: 0 .. n-1, in ascending id order
using Rank = int32_t;         // a vertex by priority, 0 .. n-1, lowest first: the exact counters' numbering
using ListPosition = uint64_t;  // an entry of the neighbour arrays (NodeMap::adj, RankedGraph::nbr and prob)

// One accepted edge line: its two endpoint indices and its existence probability.
struct Edge {
  VertexIndex n1;
  VertexIndex n2;
  double prob;
};

// One neighbour-list entry: the vertex at the other end of the edge (its index) and the edge's
// probability. Packed to 12 bytes; the lists take most of the store's memory.
struct __attribute__((packed)) Adj {
  VertexIndex v;
  double p;
};

// Orders neighbour-list entries by neighbour, ascending; probabilities take no part.
struct PairComp {
  bool operator()(const Adj& a, const Adj& b) const { return a.v < b.v; }
};

// The vertex table: an array indexed by vertex index (not an associative map), with the id -> index lookup.
struct NodeMap {
  std::vector<VertexId> ids;          // index -> id, strictly ascending
  std::vector<ListPosition> offsets;  // size n + 1 once edges are loaded
  std::vector<Adj, UninitAllocator<Adj>> adj;  // all neighbour lists, back to back

  VertexIndex size() const { return static_cast<VertexIndex>(ids.size()); }
  // The index of vertex `id`, or -1 when the vertex file did not name it.
  VertexIndex find(VertexId id) const;
  uint32_t degree(VertexIndex i) const { return static_cast<uint32_t>(offsets[i + 1] - offsets[i]); }
  const Adj* begin(VertexIndex i) const { return adj.data() + offsets[i]; }
  const Adj* end(VertexIndex i) const { return adj.data() + offsets[i + 1]; }
  Adj* begin(VertexIndex i) { return adj.data() + offsets[i]; }
  Adj* end(VertexIndex i) { return adj.data() + offsets[i + 1]; }

  // id -> index lookup: plain arithmetic when the ids are lo .. lo + n - 1, a direct table over
  // [lo, lo + direct.size()) when they are dense enough, otherwise an open-addressing hash table.
  VertexId lo = 0;
  bool identity = false;
  std::vector<VertexIndex> direct;  // id - lo -> index, or -1
  std::vector<uint64_t> hashed;  // (index << 32) | uint32 id, or kEmpty
  static constexpr uint64_t kEmpty = ~uint64_t(0);

  // Facts about the lists, set when they are built, that let the estimators' edge counts take shortcuts:
  // the sum of the degrees of each vertex's neighbours (the work of walking a vertex's wedges); whether no
  // list names a vertex twice (no repeated edge, no loop); whether every probability lies in [0, 1] or is
  // not a number.
  std::vector<uint64_t> neighbourDegrees;
  bool simple = true;
  bool unitProbabilities = true;
};

// Builds the id -> index lookup of m from m.ids (strictly ascending); graph/lookup.cpp.
void buildLookup(NodeMap& m);

// The store of one run (see the top of this file).
struct Graph {
  std::vector<VertexIndex> vID;  // the vertex order as vertex indices, not ids
  NodeMap nodeMap;              // the vertex table: an array by index, not an associative map
  std::vector<Edge, UninitAllocator<Edge>> allEdges;
  double maxT = 0;
};
