#include "graph/rank_work.h"

#include <algorithm>

uint64_t rankWork(const RankedGraph& g, Rank r) {
  uint64_t w = 1;
  for (ListPosition i = g.begin(r); i < g.split(r); ++i) w += g.degree(g.nbr[i]);
  return w;
}

std::vector<uint64_t> rankWork(const RankedGraph& g) {
  const size_t n = static_cast<size_t>(g.size());
  std::vector<uint64_t> work(n, 0);
  parallelFor(rowsPlan(g), [] { return 0; }, [&](int&, size_t lo, size_t hi) {
    for (size_t r = lo; r < hi; ++r) work[r] = rankWork(g, static_cast<Rank>(r));
  });
  return work;
}

StepPlan rowsPlan(const RankedGraph& g) {
  const size_t n = static_cast<size_t>(g.size());
  const int workers = workersFor(g.nbr.size());
  if (workers <= 1) return equalPlan(n, 1);
  const size_t ranges = std::min(n, 8 * static_cast<size_t>(workers));
  StepPlan plan{std::vector<size_t>(ranges + 1, n), workers, {}};
  plan.bounds[0] = 0;
  // Range k begins at the first row whose entries begin at or after k / ranges of them all.
  for (size_t k = 1; k < ranges; ++k) {
    const uint64_t at = g.nbr.size() * k / ranges;
    size_t lo = plan.bounds[k - 1], hi = n;
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      if (g.begin(static_cast<Rank>(mid)) < at) lo = mid + 1;
      else hi = mid;
    }
    plan.bounds[k] = lo;
  }
  return plan;
}
