// The repeat finders of the store: the first repeated vertex line and the first repeated edge, with their
// numbers, for the readers' warnings.
//
// Callers: the readers (graph/load.cpp, graph/layout.cpp), and only when their cheap tests have seen a
// repeat, so that a clean file costs nothing here. The exact modes' readers leave the lists to rankGraph,
// which finds the repeated edges itself (graph/ranked.h).
#pragma once

#include <vector>

#include "graph/graph.h"
#include "text/read_result.h"

// The vertex lines (ids in file order) whose id an earlier line gave: their number, the first one.
WarningCount findRepeatedIds(const std::vector<VertexId>& ids);
// The stored edges of g.allEdges whose pair of vertices (in either order) an earlier edge has: their
// number and the first one. Only edges between vertices marked in `marked` (a vertex whose list names a
// neighbour twice) can be such edges; `skipped` turns an edge's position into its line.
WarningCount findRepeatedEdges(const Graph& g, const std::vector<char>& marked, const std::vector<SkippedRun>& skipped);
