// Exact local counts: for every vertex (or every edge) the number of butterflies through it whose
// probability reaches t, and the expected number (the sum of those butterflies' probabilities), in one
// walk of the whole graph.
//
// Callers: tools/ublocal.cpp, after the ordering pass of the exact counters (the graph in priority-rank
// numbering, every row's lower part in ascending rank: initialiseVP). The kernel reads only what it is
// given: the ranked graph, t, the largest probability and, per edge, the edge line of every entry.
//
// The walk is the pruned walk of the exact counters (VORNA-VP): from every start vertex u, the wedges
// u-v-w with v and w of lower priority, kept when their probability p has p * maxT^2 >= t (pruneBound),
// grouped by far vertex w; a pair of wedges of one group is a butterfly, and it qualifies when the
// product of the two wedge probabilities is at least t (one double product, the exact modes' test). Each
// qualifying pair credits its start and far vertex once, and each wedge its middle vertex (per edge: both
// of its edges) once for every qualifying partner it has. So every count is an exact 64-bit integer, and the counts of
// all vertices (or all edges) sum to 4 times the number of qualifying butterflies.
//
// A butterfly is four distinct vertices a-b-c-d-a and one edge line for each of its four edges: an edge
// line given twice makes two butterflies of every 4-cycle through it, and a loop is in none. (The exact
// modes also pair two wedges through two copies of one line, or through a loop; this walk leaves such
// pairs out.) On a graph without repeated edge lines and loops the counts are the estimators' ublsv and
// ublse of every vertex and edge, whenever no product lands within rounding of t.
//
// Work is shared out to workers by start vertex, as the exact counters share it; counts are integers and
// the expected numbers fixed-point sums (FixedSum), so every result is the same at any worker count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graph/graph.h"
#include "graph/line_entries.h"
#include "graph/ranked.h"
#include "wedges/far_ranges.h"

// A sum of non-negative doubles whose value does not depend on the order of the terms: each term is
// split at a fixed binary point into a whole part (units of 2^-16) and a fraction (units of 2^-48), and
// the two are summed as integers. Terms are clamped to [0, 2^46]; the sum of the terms' parts must stay
// below 2^63 (an entity's expected number below about 10^14). Each term loses at most 2^-49.
struct FixedSum {
  int64_t whole = 0;  // units of 2^-16
  int64_t frac = 0;   // units of 2^-48
  // The parts of x: x = whole * 2^-16 + frac * 2^-48, frac rounded to the nearest unit.
  static FixedSum of(double x);
  void add(const FixedSum& s) {
    whole += s.whole;
    frac += s.frac;
  }
  // The parts of k equal terms, as k adds of this one would give them.
  FixedSum times(int64_t k) const { return {whole * k, frac * k}; }
  double value() const;
};

enum class LocalPer { Vertex, Edge };

struct LocalOptions {
  LocalPer per = LocalPer::Vertex;
  bool expected = false;  // also the expected numbers (the sum of the qualifying butterflies' probabilities)
  // Per edge without the expected numbers, the walk counts in 32 bits by entry of the graph and, should an
  // entry's count pass this, again by line in 64 bits. (Tests lower it to take that path.)
  uint64_t entryLimit = UINT32_MAX;
  // A start vertex with more wedges than this is walked in passes over ranges of far vertices (as one with
  // more far vertices than a walk tallies at a time), so that its wedge log stays small. (Tests lower it.)
  uint64_t longLog = uint64_t(1) << 16;
  // Per vertex with more than one worker, each worker counts into results of its own (added up after the
  // walk) when they take at most this many bytes, so that they stay in its cache and no two workers add to
  // the same counts; larger ones are shared, added to atomically. (Tests set it to 0 to share them.)
  size_t ownResults = size_t(1) << 18;
  // Per edge by entry with more than one worker, likewise when a worker's counts by entry (4 bytes an entry
  // of the graph) take at most this many bytes. (Tests set it to 0 to share them.)
  size_t ownEntries = size_t(1) << 24;
};

// Entries of the ranked graph that are no edge of a butterfly (loops) have the line kNoLine
// (graph/line_entries.h).

struct LocalCounts {
  int64_t butterflies = 0;      // the qualifying butterflies
  FixedSum expected;            // their probabilities summed (when asked for)
  std::vector<int64_t> count;   // per vertex: by rank; per edge: by edge line (see countLines)
  std::vector<FixedSum> expectedOf;  // the same index (when asked for)
  // Per edge counted by entry: the count of every entry of the graph, the two entries of an edge line each
  // holding a part of the line's count (countLines adds them up). Empty when counted otherwise.
  std::vector<uint32_t> byEntry;
};

// The local counts of the graph g at threshold t (maxT: the largest probability of g). Per edge,
// lineRanks gives the endpoints of every edge line as ranks of g, in file order (a negative first rank:
// a line not in g, which counts 0); loops count 0. Per edge without the expected numbers the counts come
// by entry of g (LocalCounts::byEntry, count left empty): countLines turns them into counts by line, and
// until then g's neighbour lists and lineRanks must stay as they are (its probabilities may go). Runs on
// threadCount() workers, each tallying at most farRange far vertices at a time (as the exact counters).
LocalCounts localCounts(const RankedGraph& g, double t, double maxT, const LocalOptions& options,
                        const std::vector<std::pair<Rank, Rank>>& lineRanks = {}, Rank farRange = kFarRange);

// Per edge: the counts by entry of localCounts added up into counts by edge line (counts.count, sized to
// lineRanks), byEntry then freed. Does nothing to counts that are by line already.
void countLines(const RankedGraph& g, const std::vector<std::pair<Rank, Rank>>& lineRanks, LocalCounts& counts);
