// The work of the exact counters' start vertices, known from the degrees before any walk, for sharing the
// start vertices out to workers in ranges of about equal work (parallel/parallel.h).
//
// Callers: the exact counters, and bench/split.cpp. Reads the ranked graph of an ordering pass.
#pragma once

#include <cstdint>
#include <vector>

#include "graph/ranked.h"

// The work of the start vertex of rank r: 1, plus the degree of every neighbour of lower priority (a bound
// on the wedges walked through that neighbour).
uint64_t rankWork(const RankedGraph& g, Rank r);
// The work of every rank as a start vertex: g.starts[r] (the times the vertex order lists it) times
// rankWork(g, r). The exact counters split the ranks into ranges by it.
std::vector<uint64_t> startWork(const RankedGraph& g);
