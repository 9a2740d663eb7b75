// The work of a start vertex of the walks over a ranked graph (the exact counters, the local counts),
// known from the degrees before any walk, for sharing the start vertices out to workers in ranges of about
// equal work (parallel/parallel.h).
//
// Callers: src/exact (startWork), src/local. Reads the ranked graph of an ordering pass.
#pragma once

#include <cstdint>
#include <vector>

#include "graph/ranked.h"
#include "parallel/parallel.h"

// The work of the start vertex of rank r: 1, plus the degree of every neighbour of lower priority (a bound
// on the wedges walked through that neighbour).
uint64_t rankWork(const RankedGraph& g, Rank r);
// rankWork of every rank, on the workers.
std::vector<uint64_t> rankWork(const RankedGraph& g);
// A step over every row of g: ranges of consecutive rows of about equal entries, 8 per worker (the rows
// are ranked by degree: ranges of equal numbers of rows would leave the hubs' to the last worker).
StepPlan rowsPlan(const RankedGraph& g);
