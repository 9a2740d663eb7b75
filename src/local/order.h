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
#include "local/local.h"

struct LocalInput {
  // Per edge: the endpoints of every edge line as ranks, in file order; a line below t has its first
  // rank complemented (~a, negative). Empty per vertex.
  std::vector<std::pair<Rank, Rank>> lineRanks;
  // Per edge: the edge line of every entry of rankedGraph (entryLines). Empty per vertex.
  std::vector<uint32_t> lineOf;
};

// Per edge, drops the lines below the store's t from allEdges (keeping their endpoints); then orders the
// store for the exact counters (initialiseVP: rankedGraph, vID in ranks, nodeMap.ids rank -> id).
LocalInput orderForLocal(LocalPer per);
