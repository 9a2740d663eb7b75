// The exact counters' graph: the store renumbered by priority rank, built by the ordering pass rankGraph.
//
// Callers: the exact counters' ordering passes (src/exact: initialiseVP, initialiseEP) build one from the
// Graph the driver loaded with its lists deferred (EdgeLists::Deferred); the counters, their work
// estimates and bench/split.cpp read it. It owns everything the exact modes need afterwards: its rows, its
// rank -> id map, the start multiplicities of the vertex order and maxT.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "text/read_result.h"

// The neighbour lists of the exact counters, numbered by priority rank: rank 0 is the vertex of lowest
// priority (smallest degree, then smallest id), rank n - 1 the highest. Row r is the list of the vertex of
// rank r, entries [begin(r), end(r)) of nbr (neighbour ranks) and prob (probabilities). The entries before
// split(r) name lower ranks; from split(r) on come the entries naming r itself (a loop) and then the
// higher ranks, in ascending rank. rankGraph leaves the lower part in ascending rank too (the exact
// counters' initialiseEP then puts it in descending probability). A row's three bounds stand side by side
// in `bounds`, so that a walk entering a row finds them in one cache line. The copies of a repeated edge
// stand side by side in file order.
struct RankedGraph {
  std::vector<ListPosition> bounds;  // begin(r) = bounds[2r], split(r) = bounds[2r + 1], end(r) = bounds[2r + 2]
  std::vector<Rank, UninitAllocator<Rank>> nbr;
  std::vector<double, UninitAllocator<double>> prob;
  std::vector<VertexId> ids;     // rank -> id
  std::vector<uint32_t> starts;  // rank -> times the vertex order lists it (a start vertex that many times)
  bool hasNaN = false;           // some probability is not a number
  // The lower parts in blocks of probabilityBlock ranks, ascending, each block in descending probability
  // (initialiseEP: the walk of mode 2 ends on probability within a block and takes the blocks one pass
  // each), not in ascending rank. A block as large as the graph puts a whole lower part in descending
  // probability.
  bool lowerByProbability = false;
  Rank probabilityBlock = 0;
  double maxT = 0;               // the largest probability stored

  Rank size() const { return bounds.empty() ? 0 : static_cast<Rank>(bounds.size() / 2); }
  ListPosition begin(Rank r) const { return bounds[2 * static_cast<size_t>(r)]; }
  ListPosition split(Rank r) const { return bounds[2 * static_cast<size_t>(r) + 1]; }
  ListPosition end(Rank r) const { return bounds[2 * static_cast<size_t>(r) + 2]; }
  uint64_t degree(Rank r) const { return end(r) - begin(r); }
};

// The repeated edges found in some rows of the ordering pass (a stored edge whose pair of vertices, in
// either order, an earlier one has, found in the row of its lower rank): their number and the earliest in
// file order, kept as its position in allEdges (shifted left by one, the low bit set when the line names
// the lower rank first) and its two ranks. Tallies of disjoint rows add up to the tally of all of them.
struct RepeatTally {
  uint64_t count = 0;
  uint64_t first = ~uint64_t(0);
  Rank high = 0, low = 0;
  void note(uint64_t tagged, Rank h, Rank l) {
    ++count;
    if (tagged < first) {
      first = tagged;
      high = h;
      low = l;
    }
  }
  void add(const RepeatTally& other) {
    const uint64_t count0 = count;
    if (other.count) note(other.first, other.high, other.low);
    count = count0 + other.count;
  }
};

// The repeated-edge warning of a tally over the rows of g: the number, the first one's line (numbered
// from its position and the runs of lines the reader skipped) and its ids as the line gives them.
WarningCount repeatWarning(const RepeatTally& repeats, const RankedGraph& g, const std::vector<SkippedRun>& skipped);

// The ordering pass of the exact counters: ranks the vertices of g by priority with one counting sort by
// (degree, id) and builds the ranked graph from g.allEdges directly in rank numbering. Consumes g: its edge
// list is given back to the system as it is read (peak memory stays near 28 bytes per edge), and g is left
// empty. When `repeats` is given it gets the repeated edges (a stored edge whose pair of vertices, in
// either order, an earlier one has): their number and the first one's line and ids as written, the line
// numbered from the edge's position and the runs of lines the reader skipped (`skipped`, from its
// ReadResult). They are found on the way, where the rows put the copies of an edge side by side: the
// file is not read again. When `rankOf` is given it gets the rank of every vertex index of g. Every step
// (rank by degree, size the lower parts, scatter, place the loops and upper parts, mirror, finish) is
// shared out to the workers, the scatters in one chunk of the edges per worker (as many as the graph has
// 2 edges a vertex), with the same result at any number of workers.
RankedGraph rankGraph(Graph& g, const std::vector<SkippedRun>& skipped = {}, WarningCount* repeats = nullptr,
                      std::vector<Rank>* rankOf = nullptr);

// One process's part of the ordering pass when several build the rows between them: the ranks cut into
// `parts` consecutive ranges of about equal entries (from the degrees, which every process knows), part k
// the rows of ranks [cut[k], cut[k + 1]), and the repeated edges found in this process's rows. When
// sumDegrees is given, part k counts the degrees of range k of the edges only (equalPlan(edges, parts)),
// and sumDegrees adds every part's counts (one per vertex index) into each's; otherwise every part counts
// every edge's.
struct RowShare {
  std::function<void(std::vector<uint64_t>& counts)> sumDegrees;
  int part = 0;
  std::vector<Rank> cut;
  RepeatTally repeats;
  Rank first() const { return cut[static_cast<size_t>(part)]; }
  Rank last() const { return cut[static_cast<size_t>(part) + 1]; }
};

// The share form of rankGraph: ranks the vertices of g as rankGraph does and gives every row's begin and
// end, the ids, the start multiplicities, maxT and hasNaN as rankGraph does, but writes the rows of part
// `part` of `parts` only (share.cut): their entries, each as rankGraph writes it, and their splits; the
// entries of the other rows are allocated, not written (nor touched: their memory is not taken until
// they are), and their splits given as their begins (the exchange brings both). Consumes g as rankGraph
// does. share gets the cut and the repeated edges found in its rows; the tallies of every part add up to
// rankGraph's. A row is the stable sort by neighbour rank of the entries of its edges in file order, a
// loop two entries: one pass over the edge list keeps the share's entries (in file order, counted by
// neighbour rank), which are put in buckets by neighbour rank, and the buckets taken in ascending rank
// write the rows front to back; a row's split is then its first entry naming a rank not below its own.
// Beyond the degrees, the edge list is read once; the rest of the work is the share's entries'.
RankedGraph rankShare(Graph& g, int part, int parts, RowShare& share);

// The row layout every reader of a ranked graph relies on (the walks, their far-range passes and work
// estimates, the probability order, the local counts' line entries): rows back to back, ranked by
// (degree, id); each row's lower part naming lower ranks only, in ascending rank (in descending probability,
// each block of probabilityBlock ranks, the blocks ascending, a probability that is not a number last
// in its block, when lowerByProbability); then its loops, two entries each,
// and its higher ranks, in ascending rank; every entry mirrored by one with the same probability in the
// other end's row. Returns "" when g is laid out so, otherwise the first fault found. For tests: it takes
// time and memory of the order of the entries' sort.
std::string checkRowLayout(const RankedGraph& g);
