#include "graph/rank_work.h"

#include "parallel/parallel.h"

uint64_t rankWork(const RankedGraph& g, Rank r) {
  uint64_t w = 1;
  for (ListPosition i = g.begin(r); i < g.split(r); ++i) w += g.degree(g.nbr[i]);
  return w;
}

std::vector<uint64_t> rankWork(const RankedGraph& g) {
  const size_t n = static_cast<size_t>(g.size());
  std::vector<uint64_t> work(n, 0);
  parallelFor(equalPlan(n, workersFor(g.nbr.size())), [] { return 0; }, [&](int&, size_t lo, size_t hi) {
    for (size_t r = lo; r < hi; ++r) work[r] = rankWork(g, static_cast<Rank>(r));
  });
  return work;
}
