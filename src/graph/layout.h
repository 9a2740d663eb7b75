// The neighbour lists in id order (NodeMap::offsets and adj), laid out from the edge list on all workers,
// each list sorted by neighbour, with the facts the estimators' vertex and edge counts use
// (NodeMap::neighbourDegrees, simple, unitProbabilities) and the first repeated edge.
//
// Callers: the edge readers (graph/load.cpp) once the edge list is read, unless the lists are left to
// rankGraph (EdgeLists::Deferred).
#pragma once

#include <vector>

#include "graph/graph.h"
#include "text/read_result.h"

// Builds the lists of g from g.allEdges and looks for repeated edges on the way (`skipped` gives the line
// numbers of the edges); returns r with r.warnings.repeatedEdges set. Does nothing to a failed r.
ReadResult finishEdges(Graph& g, ReadResult r, const std::vector<SkippedRun>& skipped);
