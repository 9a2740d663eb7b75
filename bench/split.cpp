// ubsplit: how far the exact count would scale over P machines, each counting one range of start vertices.
//
//   ubsplit VERTEXFILE EDGEFILE [P ...]        (P from 2 to 1024; default 2 16 128 1024)
//
// Loads the graph as mode 0 does (the full edge reader, then the vertex-priority order), splits the start
// vertices into P consecutive ranges balanced by their work exactly as the parallel counters split them
// among workers (startWork, splitByWork), and prints one markdown row per P: the largest range's work over
// the mean range's work, first by the work estimate that the split uses (known from the degrees), then by
// the steps the walk of modes 0 and 1 at t = 0 really takes from those start vertices (one per
// lower-priority neighbour, one per wedge). A figure of 1.10 means the slowest of P machines would take
// 10% longer than a perfect split: a speed-up of P / 1.10 on the count, leaving aside loading and summing.
// Two more columns: the same figure by walk steps when the split weighs the start vertices by their walk
// steps (known only by a binary search per lower-priority neighbour: too slow to do before every count),
// and the walk steps of the single heaviest start vertex over the mean: no split into ranges of whole
// start vertices can do better than that.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "exact/exact.h"
#include "exact/work.h"
#include "graph/graph.h"
#include "graph/load.h"
#include "parallel/parallel.h"
#include "process_counts.h"

namespace {

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: ubsplit VERTEXFILE EDGEFILE [P ...]   (P from 2 to 1024)\n");
  std::exit(1);
}

// The steps of the walk from each start vertex: for every neighbour of lower priority, one step to it and
// one per entry of its list below the start vertex.
std::vector<uint64_t> walkSteps(const RankedGraph& g) {
  std::vector<uint64_t> perRank(static_cast<size_t>(g.size()));
  for (int32_t u = 0; u < g.size(); ++u) {
    uint64_t steps = 0;
    for (uint64_t i = g.begin(u); i < g.split(u); ++i) {
      const int32_t v = g.nbr[i];
      // Row v: its lower part, then its upper part (ascending rank) up to u.
      const int32_t* stop = std::lower_bound(g.nbr.data() + g.split(v), g.nbr.data() + g.end(v), u);
      steps += 1 + static_cast<uint64_t>(stop - (g.nbr.data() + g.begin(v)));
    }
    perRank[static_cast<size_t>(u)] = steps;
  }
  return perRank;
}

// The largest range's total over the mean range's total.
double largestOverMean(const std::vector<uint64_t>& work, const std::vector<size_t>& bounds) {
  uint64_t total = 0, largest = 0;
  for (size_t k = 0; k + 1 < bounds.size(); ++k) {
    uint64_t s = 0;
    for (size_t i = bounds[k]; i < bounds[k + 1]; ++i) s += work[i];
    total += s;
    largest = std::max(largest, s);
  }
  const size_t parts = bounds.size() - 1;
  return total ? static_cast<double>(largest) * static_cast<double>(parts) / static_cast<double>(total) : 1.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) usage();
  const std::vector<size_t> parts = processCounts(argc, argv, {2, 16, 128, 1024}, usage);
  Graph store;
  if (initialiseID(store, argv[1]).status != ReadStatus::Ok) {
    std::fprintf(stderr, "ubsplit: %s: cannot read the vertex file\n", argv[1]);
    return 2;
  }
  if (initialiseEdge(store, argv[2], EdgeLists::Deferred).status != ReadStatus::Ok) {
    std::fprintf(stderr, "ubsplit: %s: cannot read the edge file\n", argv[2]);
    return 2;
  }
  const size_t vertexLines = store.vID.size();
  const RankedGraph g = initialiseVP(store);
  const std::vector<uint32_t>& starts = g.starts;
  const std::vector<uint64_t> work = startWork(g);
  std::vector<uint64_t> steps = walkSteps(g);
  for (size_t r = 0; r < steps.size(); ++r) steps[r] *= starts[r];
  uint64_t totalWork = 0, totalSteps = 0;
  for (uint64_t w : work) totalWork += w;
  for (uint64_t s : steps) totalSteps += s;
  std::printf("%s: %zu start vertices, work estimate %" PRIu64 ", walk steps %" PRIu64 "\n\n", argv[2],
              vertexLines, totalWork, totalSteps);
  const uint64_t heaviest = steps.empty() ? 0 : *std::max_element(steps.begin(), steps.end());
  std::printf("| P | largest / mean, estimate | largest / mean, walk steps | split by walk steps instead | "
              "heaviest start vertex / mean |\n|---|---|---|---|---|\n");
  for (size_t p : parts) {
    const std::vector<size_t> bounds = splitByWork(work, p);
    std::printf("| %zu | %.3f | %.3f | %.3f | %.3f |\n", p, largestOverMean(work, bounds),
                largestOverMean(steps, bounds), largestOverMean(steps, splitByWork(steps, p)),
                totalSteps ? static_cast<double>(heaviest) * static_cast<double>(p) / static_cast<double>(totalSteps)
                           : 0.0);
  }
  return 0;
}
