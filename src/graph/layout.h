// The neighbour lists in id order (NodeMap::offsets and adj), laid out from the edge list on all workers,
// each list sorted by neighbour, with the facts the estimators' vertex and edge counts use
// (NodeMap::neighbourDegrees, simple, unitProbabilities) and the first repeated edge.
//
// The lists can be laid out in shares of the vertices, by several processes that each hold the whole
// edge list (the processes of ubcount-mpi), in four steps; finishEdges runs them in one process over every
// vertex:
//   1. countDegrees over the process's share of degreeShares: its vertices' degrees. Then every share's
//      part of the degrees (offsets[lo + 1 .. hi]) goes to every process.
//   2. sumDegrees: every offset from the degrees, the entries sized; listShares then cuts the vertices
//      into shares of about equal entries for the next step.
//   3. layOutShare over the process's share [lo, hi): its lists, in file order, then sorted, and their
//      neighbourDegrees; it returns what the lists showed (ListFacts). Then every share's entries
//      (adj[offsets[lo] .. offsets[hi])), neighbourDegrees [lo, hi) and facts go to every process.
//   4. joinListFacts: the store's facts from every share's, and the first repeated edge.
// The lists are then the bytes finishEdges lays out, whatever the shares.
//
// Callers: the edge readers (graph/load.cpp) once the edge list is read, unless the lists are left to
// rankGraph (EdgeLists::Deferred); the cluster layer (src/cluster) for the steps in shares.
#pragma once

#include <cstddef>
#include <vector>

#include "graph/graph.h"
#include "text/read_result.h"

// Builds the lists of g from g.allEdges and looks for repeated edges on the way (`skipped` gives the line
// numbers of the edges); returns r with r.warnings.repeatedEdges set. Does nothing to a failed r.
ReadResult finishEdges(Graph& g, ReadResult r, const std::vector<SkippedRun>& skipped);

// What the lists of a share showed: whether none names a vertex twice, whether every probability lies in
// [0, 1] (or is not a number), and the vertices whose list names a neighbour twice (a repeated edge).
struct ListFacts {
  bool simple = true;
  bool unitProbabilities = true;
  std::vector<VertexIndex> repeated;
};

// Step 1's shares: `parts` ranges of equal numbers of the n vertices, range k [bounds[k], bounds[k + 1]).
std::vector<size_t> degreeShares(size_t n, size_t parts);
// Step 1: the degrees of the vertices [lo, hi) into nodeMap.offsets[i + 1] (the offsets as the readers
// leave them: n + 1 zeros), from g.allEdges.
void countDegrees(Graph& g, size_t lo, size_t hi);
// Step 2: once nodeMap.offsets[i + 1] holds the degree of every vertex i, the offsets (their running sums);
// the entries sized to hold every list.
void sumDegrees(NodeMap& nodeMap);
// Step 3's shares: `parts` ranges of the vertices of about equal entries, as in degreeShares.
std::vector<size_t> listShares(const NodeMap& nodeMap, size_t parts);
// Step 3: the lists of the vertices [lo, hi) from g.allEdges, in file order, each then sorted by neighbour,
// and their neighbourDegrees (sized n); the rest of the store's lists untouched.
ListFacts layOutShare(Graph& g, size_t lo, size_t hi);
// Step 4: the store's facts from every share's (`shares`, any order); r with r.warnings.repeatedEdges
// set (`skipped` gives the line numbers of the edges).
ReadResult joinListFacts(Graph& g, ReadResult r, const std::vector<SkippedRun>& skipped,
                         const std::vector<ListFacts>& shares);
