#include "exact/work.h"

#include "graph/graph.h"
#include "graph/parallel.h"

uint64_t rankWork(Rank r) {
  const RankedGraph& g = rankedGraph;
  uint64_t w = 1;
  for (ListPosition i = g.begin(r); i < g.split(r); ++i) w += g.degree(g.nbr[i]);
  return w;
}

std::vector<uint64_t> startWork(const std::vector<uint32_t>& starts) {
  const size_t n = static_cast<size_t>(rankedGraph.size());
  std::vector<uint64_t> work(n, 0);
  parallelFor(equalPlan(n, workersFor(rankedGraph.nbr.size())), [] { return 0; }, [&](int&, size_t lo, size_t hi) {
    for (size_t r = lo; r < hi; ++r)
      if (starts[r]) work[r] = starts[r] * rankWork(static_cast<Rank>(r));
  });
  return work;
}
