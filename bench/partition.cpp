// ubpartition: what a store partitioned over P processes would hold and fetch, measured before it is built.
//
//   ubpartition VERTEXFILE EDGEFILE [P ...]        (P from 2 to 1024; default 2 4 16 64)
//
// Loads the graph as mode 1 does at t = 0 (the vertex-priority order), splits the start vertices as
// ubcount-mpi splits them (by their walk steps, startSteps, into 64 ranges per process dealt out in
// turn) and, for comparison, into P consecutive ranges of equal steps; and prints one markdown row per P
// and split: the rows a process's walk reads (its start vertices' rows and their lower neighbours' rows:
// what a partitioned store would have to hold for it), as a share of the whole graph's entries, mean and
// largest over the processes; and the bytes of those rows that are not its own start vertices' (what it
// would fetch from the others before its walk, 12 bytes an entry and 16 a row), mean and largest.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "exact/exact.h"
#include "exact/work.h"
#include "graph/graph.h"
#include "graph/load.h"
#include "parallel/parallel.h"
#include "process_counts.h"

namespace {

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: ubpartition VERTEXFILE EDGEFILE [P ...]   (P from 2 to 1024)\n");
  std::exit(1);
}

struct Share {
  double heldMean = 0, heldMost = 0;      // entries read, over all entries
  double fetchMean = 0, fetchMost = 0;    // MiB fetched
};

// The rows read and fetched by each of the `parts` processes, process p starting from the ranks of
// ranges[k] for every k with owner[k] == p.
Share measure(const RankedGraph& g, const std::vector<size_t>& bounds, const std::vector<size_t>& owner,
              size_t parts) {
  const size_t n = static_cast<size_t>(g.size());
  std::vector<uint32_t> home(n), seen(n, 0);
  for (size_t k = 0; k + 1 < bounds.size(); ++k)
    for (size_t r = bounds[k]; r < bounds[k + 1]; ++r) home[r] = static_cast<uint32_t>(owner[k]);
  Share s;
  const double all = static_cast<double>(g.nbr.size());
  for (size_t p = 0; p < parts; ++p) {
    uint64_t held = 0, fetched = 0;
    auto read = [&](Rank r) {
      if (seen[static_cast<size_t>(r)] == p + 1) return;
      seen[static_cast<size_t>(r)] = static_cast<uint32_t>(p + 1);
      held += g.degree(r);
      if (home[static_cast<size_t>(r)] != p) fetched += 12 * g.degree(r) + 16;
    };
    for (size_t k = 0; k + 1 < bounds.size(); ++k) {
      if (owner[k] != p) continue;
      for (size_t r = bounds[k]; r < bounds[k + 1]; ++r) {
        if (!g.starts[r]) continue;
        read(static_cast<Rank>(r));
        for (ListPosition i = g.begin(static_cast<Rank>(r)); i < g.split(static_cast<Rank>(r)); ++i) read(g.nbr[i]);
      }
    }
    const double h = static_cast<double>(held) / all, f = static_cast<double>(fetched) / (1 << 20);
    s.heldMean += h / static_cast<double>(parts);
    s.fetchMean += f / static_cast<double>(parts);
    s.heldMost = std::max(s.heldMost, h);
    s.fetchMost = std::max(s.fetchMost, f);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) usage();
  const std::vector<size_t> parts = processCounts(argc, argv, {2, 4, 16, 64}, usage);
  Graph store;
  if (initialiseID(store, argv[1]).status != ReadStatus::Ok) {
    std::fprintf(stderr, "ubpartition: %s: cannot read the vertex file\n", argv[1]);
    return 2;
  }
  if (initialiseEdgePrune(store, argv[2], 0, EdgeLists::Deferred).status != ReadStatus::Ok) {
    std::fprintf(stderr, "ubpartition: %s: cannot read the edge file\n", argv[2]);
    return 2;
  }
  const RankedGraph g = initialiseVP(store);
  const std::vector<uint64_t> steps = startSteps(g);
  std::printf("%s: %d vertices, %zu entries (%.0f MiB of rows)\n\n", argv[2], g.size(), g.nbr.size(),
              static_cast<double>(12 * g.nbr.size() + 16 * static_cast<size_t>(g.size())) / (1 << 20));
  std::printf("| P | split | rows read / graph, mean (largest) | MiB fetched from others, mean (largest) |\n"
              "|---|---|---|---|\n");
  for (size_t p : parts) {
    constexpr size_t kRangesPerProcess = 64;  // as ubcount-mpi deals them out
    const std::vector<size_t> dealt = splitByWork(steps, p * kRangesPerProcess);
    std::vector<size_t> dealtOwner(dealt.size() - 1);
    for (size_t k = 0; k < dealtOwner.size(); ++k) dealtOwner[k] = k % p;
    const std::vector<size_t> whole = splitByWork(steps, p);
    std::vector<size_t> wholeOwner(whole.size() - 1);
    for (size_t k = 0; k < wholeOwner.size(); ++k) wholeOwner[k] = k;
    for (const auto& [name, bounds, owner] :
         {std::tuple{"dealt (ubcount-mpi)", &dealt, &dealtOwner}, std::tuple{"consecutive", &whole, &wholeOwner}}) {
      const Share s = measure(g, *bounds, *owner, p);
      std::printf("| %zu | %s | %.3f (%.3f) | %.1f (%.1f) |\n", p, name, s.heldMean, s.heldMost, s.fetchMean,
                  s.fetchMost);
    }
  }
  return 0;
}
