// Sampling estimators on the uncertain graph: uncertain vertex and edge butterfly counts, sampling without
// replacement, and the UBS-V / UBS-E estimators.
//
// The uncertain vertex count of a vertex (edge count of an edge) is the number of butterflies through it whose
// probability, the product of its four edge probabilities, is at least t. ubsv and ubse draw a sample of
// vertex-order positions (edge-list positions) without replacement and return population size / 4 times
// the mean vertex or edge count of the sample, kept as a running mean in extended precision (long double).
//
// Callers: the driver (modes 3, 4, 13, 14) and the PES estimators of src/proportion, which draw through
// rSample and average through sampleMean. Every function takes the Graph it reads (as the full edge reader
// leaves it: every neighbour list in ascending neighbour order) and t; the scratch comes from the caller
// (SampleScratch, one per run of the driver, kept across the repeated runs). The caller keeps
// 0 <= sampleNum <= population size.
//
// All random numbers of the estimators come from rand() through rSample, one call per attempt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "parallel/parallel.h"
#include "wedges/count_walk.h"

// The positions drawn so far in one sample: a bitmap over the positions plus the list of drawn positions,
// so that emptying it costs O(number drawn) and one set can be reused for many samples.
struct DrawnSet {
  std::vector<uint64_t> bits;
  std::vector<int32_t> drawn;

  bool contains(int32_t p) const {
    size_t w = static_cast<size_t>(p) >> 6;
    return w < bits.size() && ((bits[w] >> (p & 63)) & 1);
  }
  int32_t count() const { return static_cast<int32_t>(drawn.size()); }
  // Adds p (not yet drawn); grows the bitmap when p lies beyond it.
  void insert(int32_t p);
  // Forgets every drawn position; the bitmap keeps its size.
  void clear();
};

// Draws a position in [0, size) not yet in map and records it there: one rand() per attempt, taken
// modulo size, redrawn while it is already drawn. Returns -1, without calling rand(), when no position
// is left (size <= 0, or all size positions drawn).
int32_t rSample(int32_t size, DrawnSet& map);

// What the estimators keep from one call to the next (the 500 runs of modes 13 to 16 share one): the
// positions of a sample, the edge positions of a propEs trial, and each worker's count scratch;
// whether this process draws the samples (false on the processes of a run over several but the leading
// one, whose drawn positions their SampleCounter is given instead).
struct SampleScratch {
  DrawnSet sampled;
  DrawnSet trial;
  PerWorker<CountScratch> workers;
  bool draws = true;
};

// Uncertain vertex count (butterflies through it) of vertex index node of g: the pairs, per far vertex,
// of the wedges node-x-w whose product of wedge probabilities reaches t. An edge at node below t starts no
// wedge, and a wedge below t is not kept. The pairs are counted by the wedge map (wedges/wedge_map.h).
int64_t ublsv(const Graph& g, double t, VertexIndex node, CountScratch& scratch);
// Uncertain edge count (butterflies through it) of the edge at position edge of g.allEdges (0 when its
// probability is below t): the butterflies u-v-w-x through it with v-w below t left out and (p(w,x) p(u,x))
// (p(v,w) p(e)) >= t, v being the endpoint of smaller degree (n2 on equal degrees) and the products grouped so. In a
// simple graph the count marks one endpoint's neighbours with their probabilities and walks the other
// endpoint's wedges, on whichever side walks fewer entries (countAroundEdge); otherwise it merges the lists
// as vecIntersection does.
int64_t ublse(const Graph& g, double t, int32_t edge, CountScratch& scratch);
// Counts the neighbours other than pivot common to the sorted lists [b1, e1) and [b2, e2) for which
// (p2 * p1) * exWProb >= t, p1 and p2 being the probabilities of the matching entries. A neighbour
// repeated a and b times in the two lists is matched min(a, b) times.
int64_t vecIntersection(const Adj* b1, const Adj* e1, const Adj* b2, const Adj* e2, VertexIndex pivot,
                        double exWProb, double t);

// When set, sampleMean calls it, from the calling thread, now and then while the vertex or edge counts of a sample
// are computed, with the work done and the total (the share of the sample counted); the driver shows a
// progress line with it.
extern void (*sampleProgress)(uint64_t done, uint64_t total);

// The work of a vertex or edge count, known from the degrees, by which the samples are shared out to workers
// and processes: of a vertex, the entries of its wedges (its degree plus its neighbours' degrees); of the
// edge at a position of g.allEdges, those of the cheaper of its two sides, for ublse at t > 0 scaled by the
// share of wedges that can reach t (1 for an edge below t, which ublse does not walk).
uint64_t vertexCountWork(const NodeMap& m, VertexIndex node);
uint64_t edgeCountWork(const Graph& g, int32_t edge, double t = 0);

// The estimates, their running means and propEs's trial count are computed step by step in the x87 80-bit
// format; another long double would print other figures.
static_assert(std::numeric_limits<long double>::digits == 64, "long double must be the x87 80-bit format");

// The vertex or edge count of a sample position, with the scratch of the worker that computes it; and its work.
using CountAt = std::function<int64_t(CountScratch& scratch, int32_t position)>;
using WorkAt = std::function<uint64_t(int32_t position)>;
// The vertex or edge counts of a sample, which the estimators hand to a SampleCounter: the count of the item at a
// position of the population, and its work as known from the degrees (by which the positions are shared
// out to workers).
struct PositionCounts {
  CountAt count;
  WorkAt work;
};

// Fills local[i] with f.count(scratch, positions[i]) for i in the ranges [first, last) of `slices` on all
// workers (threadCount(), the positions shared out by f.work, each worker with its scratch of `workers`):
// the part of a sample that one process counts.
using SampleSlices = std::vector<std::pair<size_t, size_t>>;
void countSlices(const std::vector<int32_t>& positions, const SampleSlices& slices, const PositionCounts& f,
                 PerWorker<CountScratch>& workers, std::vector<int64_t>& local);
// A sample's positions dealt out to `parts` processes by their work (dealByWork, parallel.h), every process
// dealing alike: each process's slices of the sample, and every process's counts, gathered process after
// process (each in draw order), put back in draw order.
struct SampleDeal {
  std::vector<uint32_t> owner;  // each position's process
  size_t parts = 1;

  SampleDeal(const std::vector<uint64_t>& work, size_t parts);
  SampleSlices slicesOf(uint32_t part) const;
  std::vector<size_t> sizes() const;  // each process's number of positions
  void putBack(const std::vector<int64_t>& gathered, std::vector<int64_t>& local) const;
};
// How the vertex or edge counts of a drawn sample are computed: given the positions in draw order, fills `local`
// (resized to as many) with their counts, in the same order. The default, countOnWorkers, is countSlices
// over the whole sample; a run over several processes shares the positions out between them instead.
using SampleCounter = std::function<void(const std::vector<int32_t>& positions, const PositionCounts& f,
                                         PerWorker<CountScratch>& workers, std::vector<int64_t>& local)>;
void countOnWorkers(const std::vector<int32_t>& positions, const PositionCounts& f, PerWorker<CountScratch>& workers,
                    std::vector<int64_t>& local);

// The running mean shared by the four estimators: draws sampleNum positions of a population of the given
// size without replacement (into s.sampled; none unless s.draws), all of them first, in this thread and in order, so the random
// source is read as one thread reading it sample after sample would; then has `counter` compute their local
// counts (by default on all workers, threadCount(), the samples shared out by f.work, each worker with its
// scratch of s.workers; they are the same whoever computes them); then, in draw order, after the value
// x = (population * localCount(position)) / 4 of sample i (from 0) sets mean = (i * mean + x) / (i + 1),
// every step in long double. The estimate is thus the same, bit for bit, at any worker count. Returns 0
// when sampleNum <= 0; stops early should the positions run out.
long double sampleMean(int32_t sampleNum, uint64_t population, SampleScratch& s, const PositionCounts& f,
                       const SampleCounter& counter = countOnWorkers);

// UBS-V: sampleNum positions of g.vID, each vertex's ublsv scaled by g.vID.size() / 4, averaged. 0 when
// sampleNum <= 0.
long double ubsv(const Graph& g, double t, int32_t sampleNum, SampleScratch& s,
                 const SampleCounter& counter = countOnWorkers);
// UBS-E: sampleNum positions of g.allEdges, each edge's ublse scaled by g.allEdges.size() / 4, averaged.
long double ubse(const Graph& g, double t, int32_t sampleNum, SampleScratch& s,
                 const SampleCounter& counter = countOnWorkers);
