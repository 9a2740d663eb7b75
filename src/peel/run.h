// A whole peeling as ubpeel runs it, in two steps: the ordering pass of the local counts over every edge
// line (orderForPeel), then the sides (per vertex), the butterflies through every line or vertex, the rows
// and the peeling (peelOrdered).
//
// Callers: tools/ubpeel.cpp, the Python module (python/ubcount.cpp) and the tests, so that the numbers
// come from one sequence of steps. Between the two steps the caller may report what the ordering pass
// found (the repeated edges: ubpeel prints them before the long part of its run).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "local/order.h"
#include "peel/peel.h"

struct PeelInput {
  LocalInput ordered;            // the ordering pass, per edge: the ends of every edge line as ranks
  std::vector<double> lineProb;  // by edge line, every line of the file
};

// Orders g for the peeling: every edge line read (the full edge reader, EdgeLists::Deferred, or a store
// made by storeForOrdering without pruning), those below t left out of the ordered graph. Consumes g.
PeelInput orderForPeel(Graph& g, double t);

// The steps of peelOrdered, in order (Sides per vertex only).
enum class PeelStep { Sides, LocalCounts, Rows, Peeling };

struct PeelRunOptions {
  bool perVertex = false;  // the tip numbers (else the bitruss numbers)
  PeelOptions peel;        // the progress of the rounds
  // When set, called as each step begins, with the vertices of the graph (a tool's out-of-memory detail
  // line names the step; its progress line starts with the peeling).
  void (*step)(PeelStep step, Rank vertices) = nullptr;
};

struct PeelRun {
  // Per vertex, a line that closes an odd cycle (oddCycleLine): the graph has no two sides, and nothing
  // is counted (number is empty).
  std::optional<size_t> oddLine;
  std::vector<int64_t> number;                  // per edge: by edge line; per vertex: by rank
  std::vector<VertexId> ids;                    // rank -> id
  std::vector<Rank> order;                      // the vertex order (the vertex lines) as ranks
  std::vector<std::pair<Rank, Rank>> ends;      // by edge line: its ends as ranks (first < 0: complemented)
  uint64_t rounds = 0;                          // the rounds of the peeling
};

// The bitruss number of every edge line, or the tip number of every vertex, of the ordered graph at t.
PeelRun peelOrdered(PeelInput in, double t, const PeelRunOptions& options);

// What is wrong with a graph whose part is not bipartite (run.oddLine set), after the place of the line:
// "the line A B closes a cycle of odd length: --per vertex needs two sides".
std::string oddCycleText(const PeelRun& run);
