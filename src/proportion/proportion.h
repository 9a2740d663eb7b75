// Proportion-scaled estimators: certain local butterfly counts, the qualifying proportion alpha, and the
// PES-V / PES-E estimators.
//
// The certain local count of a vertex (of an edge) is the number of butterflies through it with every
// edge taken as present: no probability and no threshold is read. propEs estimates alpha, the share of
// random draws of four distinct edges whose probability product reaches t. pesv and pese return alpha
// times the running mean of population size / 4 times the certain local counts of a sample of vertices
// (edges), drawn without replacement through rSample.
//
// Callers: the driver (modes 5, 6, 15, 16). Assumes the store as the full edge reader leaves it: every
// neighbour list in ascending neighbour order. The caller keeps 0 <= sampleNum <= population size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graph/graph.h"
#include "sampling/sampling.h"

// Number of neighbours other than pivot common to the sorted lists [b1, e1) and [b2, e2); a neighbour
// repeated a and b times in the two lists counts min(a, b) times.
int64_t certainVecIntersection(const Adj* b1, const Adj* e1, const Adj* b2, const Adj* e2, VertexIndex pivot);

// Unordered pairs among n: n (n - 1) / 2, and 0 for n < 2.
int64_t scalableChoose(int32_t n);
// Sum of scalableChoose(paths[f]) over the far vertices f in [farB, farE): a wedge map of path counts
// held densely, paths indexed by vertex and [farB, farE) listing its keys.
int64_t wCertain(const int32_t* paths, const VertexIndex* farB, const VertexIndex* farE);

// Certain local butterfly count of vertex index node: the pairs of two-step paths from node that end at
// the same far vertex (grouped by the wedge map of src/exact). 0 when node is not a vertex index.
int64_t blsv(VertexIndex node, LocalScratch& scratch);
int64_t blsv(VertexIndex node);
// Certain local butterfly count of the edge at position edge of allEdges: the 4-cycles through it. In a
// simple graph one endpoint's neighbours are marked and the other's wedges walked, on whichever side walks
// fewer entries (countAroundEdge); otherwise the smaller-degree endpoint (n2 on equal degrees) is walked
// and the other endpoint's list merged with each far vertex's list.
int64_t blse(int32_t edge, LocalScratch& scratch);
int64_t blse(int32_t edge);

// The number of propEs trials for an edge list of edgeCount edges, in long double:
// pop = edgeC^4, n = (pop * 16384) / ((pop + 16384) - 1), truncated. 0 for no edges, at most 16384.
int32_t propEsTrials(uint64_t edgeCount);
// Alpha: the share of propEsTrials(allEdges.size()) trials that succeed. A trial draws up to four
// distinct edge positions, multiplying their probabilities, and fails at the first product below t; it
// also fails when it needs another edge and every position is drawn (fewer than four edges). 0 for an
// empty edge list.
double propEs();

// PES-V: alpha times the running mean over sampleNum positions p of vID of vID.size() * blsv(vID[p]) / 4.
long double pesv(int32_t sampleNum, double alpha, const SampleCounter& counter = countOnWorkers);
// PES-E: alpha times the running mean over sampleNum positions p of allEdges of
// allEdges.size() * blse(p) / 4.
long double pese(int32_t sampleNum, double alpha, const SampleCounter& counter = countOnWorkers);
