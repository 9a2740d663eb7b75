// The store made ready for the local counts (src/local/local.h): the ordering pass of the exact
// counters, and per edge the endpoints and edge line of every line and entry.
//
// Callers: tools/ublocal.cpp and the tests, after the vertex reader and an edge reader that left the
// lists to the ordering pass (EdgeLists::Deferred). Per vertex that is the thresholded reader; per edge
// the full reader, whose lines below t this leaves out of the ordered graph (they are printed, counting 0).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "graph/ranked.h"
#include "text/read_result.h"
#include "local/local.h"

struct LocalInput {
  RankedGraph graph;        // the ordered graph (rankGraph, the pass of initialiseVP)
  std::vector<Rank> order;  // the vertex order (the lines of the vertex file) as ranks of graph
  // Per edge: the endpoints of every edge line as ranks, in file order; a line below t has its first
  // rank complemented (~a, negative). Empty per vertex.
  std::vector<std::pair<Rank, Rank>> lineRanks;
  // The repeated edges among the lines kept (at or above t), found by the ordering pass.
  WarningCount repeats;
};

// Per edge, drops the lines of g below t from g.allEdges (keeping their endpoints); then orders g for the
// exact counters (rankGraph, which consumes g). Per vertex, `skipped` gives the runs of lines the
// thresholded reader skipped, for the line numbers of the repeated edges; per edge those come from the
// lines' endpoints (every line was read) and `skipped` is not read.
LocalInput orderForLocal(Graph& g, double t, LocalPer per, const std::vector<SkippedRun>& skipped);
