// Sampling estimators on the uncertain graph: local uncertain butterfly counts, sampling without
// replacement, and the UBS-V / UBS-E estimators.
//
// The local uncertain count of a vertex (of an edge) is the number of butterflies through it whose
// probability, the product of its four edge probabilities, is at least t. ubsv and ubse draw a sample of
// vertex-order positions (edge-list positions) without replacement and return population size / 4 times
// the mean local count of the sample, kept as a running mean in extended precision (long double).
//
// Callers: the driver (modes 3, 4, 13, 14) and the PES estimators of src/proportion, which draw through
// rSample. Assumes the store as the full edge reader leaves it: every neighbour list in ascending
// neighbour order (ublse and vecIntersection merge the lists; ublsv does not depend on their order). The
// caller keeps 0 <= sampleNum <= population size.
//
// All random numbers of the estimators come from rand() through rSample, one call per attempt.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "exact/exact.h"
#include "graph/graph.h"
#include "graph/lists.h"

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

// Scratch of the local counts, one per thread: the wedge map over the vertices, and a dense marker with
// a value per vertex (not a number where unmarked). Grows to the store's size on use.
struct LocalScratch {
  WedgeMap wedges;
  std::vector<double> mark;  // every entry not a number between calls
  void fit();
};
// The scratch of the calling thread, for the calls without one.
LocalScratch& threadScratch();

// Local uncertain butterfly count of vertex index node: the pairs, per far vertex, of the wedges
// node-x-w whose product of wedge probabilities reaches t. An edge at node below t starts no wedge, and a
// wedge below t is not kept. The pairs are counted by the wedge map (src/exact).
int64_t ublsv(VertexIndex node, LocalScratch& scratch);
int64_t ublsv(VertexIndex node);
// Local uncertain butterfly count of the edge at position edge of allEdges (0 when its probability is
// below t): the butterflies u-v-w-x through it with v-w below t left out and (p(w,x) p(u,x)) (p(v,w) p(e))
// >= t, v being the endpoint of smaller degree (n2 on equal degrees) and the products grouped so. In a
// simple graph the count marks one endpoint's neighbours with their probabilities and walks the other
// endpoint's wedges, on whichever side walks fewer entries (countAroundEdge); otherwise it merges the lists
// as vecIntersection does.
int64_t ublse(int32_t edge, LocalScratch& scratch);
int64_t ublse(int32_t edge);
// Counts the neighbours other than pivot common to the sorted lists [b1, e1) and [b2, e2) for which
// (p2 * p1) * exWProb >= t, p1 and p2 being the probabilities of the matching entries. A neighbour
// repeated a and b times in the two lists is matched min(a, b) times.
int64_t vecIntersection(const Adj* b1, const Adj* e1, const Adj* b2, const Adj* e2, VertexIndex pivot,
                        double exWProb);

// When set, sampleMean calls it, from the calling thread, now and then while the local counts of a sample
// are computed, with the work done and the total (the share of the sample counted); the driver shows a
// progress line with it.
extern void (*sampleProgress)(uint64_t done, uint64_t total);

// The work of a local count, known from the degrees, by which the samples are shared out to workers: of a
// vertex, the entries of its wedges (its degree plus its neighbours' degrees); of the edge at a position of
// allEdges, those of the cheaper of its two sides.
uint64_t vertexCountWork(VertexIndex node);
uint64_t edgeCountWork(int32_t edge);

// The estimates, their running means and propEs's trial count are computed step by step in the x87 80-bit
// format; another long double would print other figures.
static_assert(std::numeric_limits<long double>::digits == 64, "long double must be the x87 80-bit format");

// The local counts of a sample, which the estimators hand to a SampleCounter: the count of the item at a
// position of the population, and its work as known from the degrees (by which the positions are shared
// out to workers).
struct PositionCounts {
  int64_t (*count)(int32_t position);
  uint64_t (*work)(int32_t position);
};
// Fills local[i] with f.count(positions[i]) for i in the ranges [first, last) of `slices` on all workers
// (threadCount(), the positions shared out by f.work): the part of a sample that one process counts.
using SampleSlices = std::vector<std::pair<size_t, size_t>>;
void countSlices(const std::vector<int32_t>& positions, const SampleSlices& slices, const PositionCounts& f,
                 std::vector<int64_t>& local);
// How the local counts of a drawn sample are computed: given the positions in draw order, fills `local`
// (resized to as many) with their counts, in the same order. The default, countOnWorkers, is countSlices
// over the whole sample; a run over several processes shares the positions out between them instead.
using SampleCounter = std::function<void(const std::vector<int32_t>& positions, const PositionCounts& f,
                                         std::vector<int64_t>& local)>;
void countOnWorkers(const std::vector<int32_t>& positions, const PositionCounts& f, std::vector<int64_t>& local);

// The running mean shared by the four estimators: draws sampleNum positions of a population of the given
// size without replacement, all of them first, in this thread and in order, so the random source is read
// as one thread reading it sample after sample would; then computes their local counts on all workers
// (threadCount(), the samples shared out by work(position)); then, in draw order, after the value
// x = (population * localCount(position)) / 4 of sample i (from 0) sets mean = (i * mean + x) / (i + 1),
// every step in long double. The estimate is thus the same, bit for bit, at any worker count. One drawn
// set, kept between calls, serves every call. Returns 0 when sampleNum <= 0; stops early should the
// positions run out. localCount must use only its thread's scratch (threadScratch()). `counter` computes
// the local counts (they are the same whoever computes them).
long double sampleMean(int32_t sampleNum, uint64_t population, const PositionCounts& f,
                       const SampleCounter& counter = countOnWorkers);

// UBS-V: sampleNum positions of vID, each vertex's ublsv scaled by vID.size() / 4, averaged. 0 when
// sampleNum <= 0.
long double ubsv(int32_t sampleNum, const SampleCounter& counter = countOnWorkers);
// UBS-E: sampleNum positions of allEdges, each edge's ublse scaled by allEdges.size() / 4, averaged.
long double ubse(int32_t sampleNum, const SampleCounter& counter = countOnWorkers);

// True when walking the wedges of b (marking a's list) walks fewer entries than walking those of a
// (marking b's list), by the sums of the neighbours' degrees; ties walk b.
inline bool walkSecond(VertexIndex a, VertexIndex b) {
  return nodeMap.degree(a) + nodeMap.neighbourDegrees[b] <= nodeMap.degree(b) + nodeMap.neighbourDegrees[a];
}

// The 4-cycles a-b-y-z through the edge a-b of a simple graph: marks every neighbour x != b of a with
// markOf(entry of x in a's list) (not a number: left unmarked), then, for every neighbour y != a of b whose
// wedgeOf(entry of y in b's list) is a number, adds hit(probability of z in y's list, that number, mark
// of z) for every neighbour z of y. Unmarked vertices hold a value that is not a number.
template <class MarkOf, class WedgeOf, class Hit>
int64_t countAroundEdge(VertexIndex a, VertexIndex b, std::vector<double>& mark, MarkOf markOf, WedgeOf wedgeOf, Hit hit);

// The walk of the local counts of an edge u-v in a graph with repeated entries: the sum of
// merge(entry v-w, begin of u's list, end of u's list) over the entries of v's list that do not name u.
template <class Merge>
int64_t mergeAroundEdge(VertexIndex u, VertexIndex v, Merge merge) {
  int64_t count = 0;
  for (const Adj* a = nodeMap.begin(v); a != nodeMap.end(v); ++a)
    if (a->v != u) count += merge(*a, nodeMap.begin(u), nodeMap.end(u));
  return count;
}

// ---- template definitions ---------------------------------------------------------------------------

template <class MarkOf, class WedgeOf, class Hit>
int64_t countAroundEdge(VertexIndex a, VertexIndex b, std::vector<double>& mark, MarkOf markOf, WedgeOf wedgeOf, Hit hit) {
  double* m = mark.data();
  for (const Adj* x = nodeMap.begin(a); x != nodeMap.end(a); ++x)
    if (x->v != b) m[x->v] = markOf(*x);
  int64_t count = 0;
  for (const Adj* y = nodeMap.begin(b); y != nodeMap.end(b); ++y) {
    if (y->v == a) continue;
    const double wedge = wedgeOf(*y);
    if (std::isnan(wedge)) continue;
    for (const Adj* z = nodeMap.begin(y->v); z != nodeMap.end(y->v); ++z) count += hit(z->p, wedge, m[z->v]);
  }
  for (const Adj* x = nodeMap.begin(a); x != nodeMap.end(a); ++x) m[x->v] = NAN;
  return count;
}
