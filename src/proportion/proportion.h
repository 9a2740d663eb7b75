// Proportion-scaled estimators: certain local butterfly counts, the qualifying proportion alpha, and the
// PES-V / PES-E estimators.
//
// The certain vertex count of a vertex (edge count of an edge) is the number of butterflies through it with every
// edge taken as present: no probability and no threshold is read. propEs estimates alpha, the share of
// random draws of four distinct edges whose probability product reaches t. pesv and pese return alpha
// times the running mean of population size / 4 times the certain vertex or edge counts of a sample of vertices
// (edges), drawn without replacement through rSample.
//
// Callers: the driver (modes 5, 6, 15, 16). Every function takes the Graph it reads, as the full edge reader
// leaves it (every neighbour list in ascending neighbour order); the walks are those of
// wedges/count_walk.h, the sampling that of src/sampling. The caller keeps 0 <= sampleNum <= population
// size, and the edge count within 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graph/graph.h"
#include "sampling/sampling.h"

// Number of neighbours other than pivot common to the sorted lists [b1, e1) and [b2, e2); a neighbour
// repeated a and b times in the two lists counts min(a, b) times.
int64_t certainVecIntersection(const Adj* b1, const Adj* e1, const Adj* b2, const Adj* e2, VertexIndex pivot);

// Certain local butterfly count of vertex index node: the pairs of two-step paths from node that end at
// the same far vertex (grouped by the wedge map, wedges/wedge_map.h). 0 when node is not a vertex index.
int64_t blsv(const Graph& g, VertexIndex node, CountScratch& scratch);
// Certain local butterfly count of the edge at position edge of g.allEdges: the 4-cycles through it. In a
// simple graph one endpoint's neighbours are marked and the other's wedges walked, on whichever side walks
// fewer entries (countAroundEdge); otherwise the smaller-degree endpoint (n2 on equal degrees) is walked
// and the other endpoint's list merged with each far vertex's list.
int64_t blse(const Graph& g, int32_t edge, CountScratch& scratch);

// The number of propEs trials for an edge list of edgeCount edges, in long double:
// pop = edgeC^4, n = (pop * 16384) / ((pop + 16384) - 1), truncated. 0 for no edges, at most 16384.
int32_t propEsTrials(uint64_t edgeCount);
// Alpha: the share of propEsTrials(g.allEdges.size()) trials that succeed at threshold t. A trial draws up
// to four distinct edge positions (into `trial`), multiplying their probabilities, and fails at the first
// product below t; it also fails when it needs another edge and every position is drawn (fewer than four
// edges). 0 for an empty edge list.
double propEs(const Graph& g, double t, DrawnSet& trial);

// PES-V: alpha times the running mean over sampleNum positions p of g.vID of
// g.vID.size() * blsv(g.vID[p]) / 4.
long double pesv(const Graph& g, int32_t sampleNum, double alpha, SampleScratch& s,
                 const SampleCounter& counter = countOnWorkers);
// PES-E: alpha times the running mean over sampleNum positions p of g.allEdges of
// g.allEdges.size() * blse(p) / 4.
long double pese(const Graph& g, int32_t sampleNum, double alpha, SampleScratch& s,
                 const SampleCounter& counter = countOnWorkers);
