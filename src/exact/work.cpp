#include "exact/work.h"

#include "parallel/parallel.h"

std::vector<uint64_t> startWork(const RankedGraph& g) {
  const std::vector<uint32_t>& starts = g.starts;
  const size_t n = static_cast<size_t>(g.size());
  std::vector<uint64_t> work(n, 0);
  parallelFor(rowsPlan(g), [] { return 0; }, [&](int&, size_t lo, size_t hi) {
    for (size_t r = lo; r < hi; ++r)
      if (starts[r]) work[r] = starts[r] * rankWork(g, static_cast<Rank>(r));
  });
  return work;
}

std::vector<uint64_t> startSteps(const RankedGraph& g) {
  const std::vector<uint32_t>& starts = g.starts;
  std::vector<uint64_t> steps(static_cast<size_t>(g.size()), 0);
  // Row v's upper part (its loops, then its higher-ranked neighbours, ascending) names each u that has v
  // below it; u's walk through v stops at u's first entry there.
  for (Rank v = 0; v < g.size(); ++v) {
    ListPosition first = g.split(v);
    for (ListPosition j = g.split(v); j < g.end(v); ++j) {
      const Rank u = g.nbr[j];
      if (u == v) continue;
      if (j == g.split(v) || g.nbr[j - 1] != u) first = j;  // u's first entry in the row
      steps[static_cast<size_t>(u)] += 1 + (first - g.begin(v));
    }
  }
  for (size_t u = 0; u < steps.size(); ++u) steps[u] = starts[u] * (1 + steps[u]);
  return steps;
}
