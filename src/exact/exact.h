// Exact threshold counting: the ordering passes, the baseline counter and the pruned counters.
//
// A butterfly counts when the product of its four edge probabilities is at least t. Every counter counts
// each butterfly once, from its highest-priority vertex (larger degree first, ties to the larger id).
//
// Callers: the driver runs, on the Graph it loaded with the lists deferred (EdgeLists::Deferred),
//   mode 0: initialiseEdge,      initialiseVP, ubfc
//   mode 1: initialiseEdgePrune, initialiseVP, vornavp
//   mode 2: initialiseEdgePrune, initialiseEP, vornaep
// The ordering passes turn the Graph into a RankedGraph (graph/ranked.h): vertices numbered by priority
// rank, so that "lower priority" is "smaller number" and no walk looks anything up. initialiseEP also puts
// the lower part of every row in descending probability. The counters take that graph and t as
// parameters and read nothing else; the wedges of a start vertex are grouped and their pairs counted by
// the wedge map (wedges/wedge_map.h), as the estimators' vertex counts do.
//
// Every counter object owns its scratch and reads the graph only: several can run at once, one per
// thread, over disjoint ranges of start vertices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "graph/ranked.h"
#include "parallel/progress.h"  // countProgress, which the counters report through
#include "text/read_result.h"
#include "wedges/far_ranges.h"
#include "wedges/wedge_map.h"

// ---- ordering passes --------------------------------------------------------------------------------

// Vertex-priority order: rankGraph (graph/ranked.h) numbers the vertices of g by rank and builds every row
// in ascending rank; g is consumed. `skipped` and `repeats` as for rankGraph (the reader's skipped lines;
// the repeated edges found).
RankedGraph initialiseVP(Graph& g, const std::vector<SkippedRun>& skipped = {}, WarningCount* repeats = nullptr);
// Scratch of epNeighbourSort, one per worker: a block's sort keys, and its entries while they are placed.
struct ProbabilitySortScratch {
  std::vector<std::pair<uint64_t, uint32_t>> keys;  // (sort key, position in the block)
  std::vector<Rank> nbr;
  std::vector<double> prob;
  std::vector<size_t> bucket;  // a counting sort's bucket starts
};
// Puts the lower part of row r of g (its lower-priority neighbours, in ascending rank as rankGraph leaves
// it) in blocks of g.probabilityBlock ranks, ascending, each block in descending probability, a
// probability that is not a number last in its block; entries of equal probability (0 and -0 equal, every
// probability that is not a number equal) keep their order, ascending rank and the copies of a repeated
// edge in file order. `scratch` is the worker's.
void epNeighbourSort(RankedGraph& g, Rank r, ProbabilitySortScratch& scratch);
// Edge-probability order: rankGraph, then epNeighbourSort on every row, the rows shared out to the workers.
// The upper parts stay in rank order, so both walks of vornaep can end on probability below u and on
// priority above it. The blocks (probabilityBlock ranks, kFarRange unless a test asks for fewer) let the
// walk from a start vertex above the first one go in passes, one block of far vertices each, as mode 1's
// walk goes in ranges of far vertices. On a graph of no more ranks than probabilityBlock the blocks are
// grains of kProbabilityGrain ranks instead (one block when the graph has no more): the walk from a start
// vertex of few wedges goes through the grains in one pass, one of many wedges in passes of whole grains
// that log about kPassWedges wedges each, so that a worker's log stays small however dense the graph.
constexpr Rank kProbabilityGrain = Rank(1) << 7;
RankedGraph initialiseEP(Graph& g, const std::vector<SkippedRun>& skipped = {}, WarningCount* repeats = nullptr,
                         Rank probabilityBlock = kFarRange);
// The ordering pass of one process of several (part `part` of `parts`): rankShare (graph/ranked.h),
// then, in edge-probability order (byProbability), epNeighbourSort on the share's rows. Every row of
// the share is the row initialiseVP or initialiseEP gives; the team's exchange fills in the others.
RankedGraph initialiseShare(Graph& g, bool byProbability, int part, int parts, RowShare& share,
                            Rank probabilityBlock = kFarRange);

// ---- counters ---------------------------------------------------------------------------------------

// The wedge probability u-v-w read from row v of g, [b, e): the product of the probabilities of the first
// entries naming u and w (of a repeated edge, the copy given first in the edge file: the rows keep the
// copies side by side in file order); 0 when one is missing.
double baseListProbCalc(const RankedGraph& g, Rank u, Rank w, ListPosition b, ListPosition e);
// Pairs of middle vertices in `wedges` (n of them) whose butterfly u-v-w-x reaches t; every pair
// rescans both middle vertices' rows.
int64_t baseListCount(const RankedGraph& g, Rank u, Rank w, const Rank* wedges, int64_t n, double t);

// One exact counter's walk from single start vertices, with its own scratch. Rank u's count covers
// the butterflies whose highest-priority vertex is u.
class ExactWalk {
 public:
  enum class Kind { Baseline, Priority, Probability };  // ubfc, vornavp, vornaep
  // Walks g (which must outlive the walk) at threshold t; the priority walk tallies at most farRange far
  // vertices at a time, and goes in passes over them for a start vertex of more than longLog wedges
  // whose probabilities it logs (wedges/far_ranges.h). The probability walk takes the blocks of a graph
  // of at most farRange ranks for grains (initialiseEP), in passes of whole grains for a start vertex of
  // more than longLog wedges; those of a larger graph one pass each, in passes of ranges of a
  // block's ranks for a start vertex of more than longLog wedges.
  ExactWalk(Kind kind, const RankedGraph& g, double t, Rank farRange = kFarRange, uint64_t longLog = kLongLog);
  int64_t from(Rank u);

 private:
  int64_t baseline(Rank u);
  template <bool kCertain>
  int64_t priority(Rank u);
  template <bool kCertain>
  int64_t priorityByRanges(Rank u);
  template <bool kCertain>
  int64_t probability(Rank u);
  template <bool kCertain>
  int64_t probabilityByBlocks(Rank u);
  int64_t probabilityBlocksInPasses(Rank u, uint64_t wedges);
  int64_t probabilityByGrains(Rank u);

  Kind kind_;
  const RankedGraph& g_;
  double t_;
  double pruneT_;
  uint64_t longLog_;
  bool certain_;  // every wedge that is walked counts with every other: no probability is read
  // The priority walk tallies far vertices ranges_.range() ranks at a time (kFarRange), and logs about
  // kPassWedges wedges a pass, so that a worker's tallies and wedge log stay small on large graphs and
  // dense ones.
  FarRanges ranges_;
  WedgeMap wedges_;
  // The probability walk in blocks: per lower neighbour of the start vertex whose edge reaches pruneT,
  // where its row was left, its split and end, and the edge's probability.
  struct BlockRow {
    ListPosition at, split, end;
    double uvProb;
    Rank next;     // the rank at `at` (the start vertex once the row is done)
    bool byBreak;  // its grains end on probability (the grain walk)
    // The block walk in passes: where the row's entries of the block that reach pruneT end, and where
    // the walk has left the row in the block (past the block's lower entries).
    ListPosition cut, stop;
  };
  std::vector<BlockRow> blockRows_;
  bool byGrains_;  // the graph's ranks fit the tallies: its blocks are grains (probabilityByGrains)
  WedgeGroups<Rank> middles_;  // the baseline's wedges, each with its middle vertex
};

// The counts of the three exact modes over the whole vertex order of g at threshold t: the ranks shared
// out to threadCount() workers in ranges of about equal work (startWork), a walk each (a vertex listed
// twice in the vertex order is a start vertex twice); the calling thread reports progress through
// countProgress. ubfc and vornavp need g from initialiseVP, vornaep from initialiseEP.
int64_t ubfc(const RankedGraph& g, double t);
int64_t vornavp(const RankedGraph& g, double t);
int64_t vornaep(const RankedGraph& g, double t);
// The same over a part of the start ranks, ranges [first, last) (disjoint): one process's part of a count
// that several processes share (the parts' counts add up to the whole count).
using RankRanges = std::vector<std::pair<Rank, Rank>>;
int64_t ubfc(const RankedGraph& g, double t, const RankRanges& part);
int64_t vornavp(const RankedGraph& g, double t, const RankRanges& part);
int64_t vornaep(const RankedGraph& g, double t, const RankRanges& part);
