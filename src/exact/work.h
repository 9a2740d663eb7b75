// The work of the exact counters' start vertices, known from the degrees before any walk, for sharing the
// start vertices out to workers in ranges of about equal work (parallel/parallel.h).
//
// Callers: the exact counters, and bench/split.cpp. Reads the ranked graph of an ordering pass.
#pragma once

#include <cstdint>
#include <vector>

#include "graph/rank_work.h"
#include "graph/ranked.h"

// The work of every rank as a start vertex: g.starts[r] (the times the vertex order lists it) times
// rankWork(g, r). The exact counters split the ranks into ranges by it.
std::vector<uint64_t> startWork(const RankedGraph& g);
// The steps the walk of modes 0 and 1 takes from every rank as a start vertex, g.starts[r] times over:
// for each lower-priority neighbour, one step to it and one per entry of its row up to the start vertex.
// One pass over the rows, no walk; the processes of a run over a cluster split the ranks by it, which
// balances them far better than startWork does (the walk stops at the start vertex in each row).
std::vector<uint64_t> startSteps(const RankedGraph& g);
