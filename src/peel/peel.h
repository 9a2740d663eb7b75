// Peeling: the bitruss number of every edge line and the tip number of every vertex at a threshold t.
//
// Callers: tools/ubpeel.cpp and the tests, after the ordering pass of the local counts (local/order.h,
// per edge: every line's endpoints as ranks) and the local counts themselves (local/local.h), which are
// the counts the peeling starts from.
//
// A butterfly is ublocal's: four distinct vertices a-b-c-d-a and one edge line for each of its four edges;
// it holds at t when the exact counters' product reaches t: the two wedges from its vertex of highest
// rank to the opposite vertex, each the product of its two lines' probabilities, multiplied (butterflyHolds).
// The walk of the local counts decides every butterfly by that product, and so does every lowering here,
// so the counts and their lowerings agree exactly.
//
// - The bitruss number of a line: the largest k such that some set of lines holding it has every line in
//   at least k butterflies made of lines of the set.
// - The tip number of a vertex u: the largest k such that some set of vertices of u's side holding u has
//   every vertex in at least k butterflies whose two vertices of that side are in the set (the other side
//   whole). The sides are those of the graph's 2-colouring (oddCycleLine says when there is none).
//
// Both are found by peeling in rounds: every entity of the least count left is taken at once, its number
// the larger of that count and the largest number given so far; the butterflies through it are found and
// the counts of the entities left that share them lowered, on every worker. Counts are 64-bit integers
// lowered by atomic subtractions, so the numbers are the same at any worker count. Memory: the graph's
// rows (16 bytes an edge line), the counts, and each worker's scratch for one entity of a round at a time
// (a marker of 4 bytes a vertex; per vertex also the wedges of the vertex being removed).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "graph/graph.h"

// The rows of the peeling: the edge lines at or above t, loops left out, numbered by the ranks of the
// ordering pass. Row r is entries [begin[r], begin[r + 1]) of nbr (the other end) and line (the edge line),
// in ascending neighbour rank, the copies of a repeated line side by side in file order.
struct PeelGraph {
  std::vector<ListPosition> begin;                 // rank -> first entry; size n + 1
  std::vector<Rank> nbr;                           // by entry
  std::vector<uint32_t> line;                      // by entry
  std::vector<double> prob;                        // by edge line, every line of the file
  std::vector<std::pair<Rank, Rank>> ends;         // by edge line: its endpoints (first < 0: not in the rows)
  // Every butterfly holds: every probability kept lies in [0, 1] (none is not a number) and the smallest
  // one's product of four reaches t.
  bool allHold = false;

  Rank size() const { return begin.empty() ? 0 : static_cast<Rank>(begin.size() - 1); }
  uint64_t degree(Rank r) const { return begin[r + 1] - begin[r]; }
};

// The rows of n ranks from every edge line's endpoints as ranks (lineRanks of local/order.h: a line below
// t has its first rank complemented) and its probability, in file order. Built on the workers.
PeelGraph peelGraph(Rank n, std::vector<std::pair<Rank, Rank>> lineRanks, std::vector<double> lineProb, double t);

// The exact counters' product test of the butterfly a-b-c-d-a of lines ab, bc, cd, da: the vertex of
// highest rank lies on the diagonal a-c (acTop) or b-d; its two wedges to the opposite vertex, each the
// product of its two lines' probabilities, multiplied, reach t.
inline bool butterflyHolds(double ab, double bc, double cd, double da, bool acTop, double t) {
  return acTop ? (ab * bc) * (cd * da) >= t : (ab * da) * (bc * cd) >= t;
}

struct PeelOptions {
  // When set, called after every round with the rounds so far, the entities removed so far and their total.
  void (*progress)(uint64_t rounds, uint64_t removed, uint64_t total) = nullptr;
};

struct PeelResult {
  std::vector<int64_t> number;  // the bitruss number of every edge line, or the tip number of every rank
  uint64_t rounds = 0;          // the rounds of the peeling
};

// The bitruss number of every edge line of g at t, from `count`, the butterflies through every line
// (local counts per edge, by line). Lines not in the rows get 0. The lines gone are taken out of g's rows
// on the way, so the rows are left spent (entries gone, begin as it was); g.ends and g.prob stay.
PeelResult bitrussNumbers(PeelGraph& g, double t, std::vector<int64_t> count, const PeelOptions& options = {});

// The tip number of every rank of g at t, from `count`, the butterflies through every vertex (local counts
// per vertex, by rank). g must be bipartite (oddCycleLine).
PeelResult tipNumbers(const PeelGraph& g, double t, std::vector<int64_t> count, const PeelOptions& options = {});

// An edge line that closes a cycle of odd length in the graph of all lines (lineRanks as for peelGraph,
// loops left out), or none when every connected part is 2-coloured: the first line in file order that
// joins two vertices of one colour of the colouring by a breadth-first forest grown from the ranks in
// ascending order (with its forest path it makes an odd cycle).
std::optional<size_t> oddCycleLine(Rank n, const std::vector<std::pair<Rank, Rank>>& lineRanks);
