#include "exact/work.h"

#include "graph/graph.h"

uint64_t rankWork(int32_t r) {
  const RankedGraph& g = rankedGraph;
  uint64_t w = 1;
  for (uint64_t i = g.begin(r); i < g.split(r); ++i) w += g.degree(g.nbr[i]);
  return w;
}

std::vector<uint64_t> startWork() {
  std::vector<uint64_t> perRank(static_cast<size_t>(rankedGraph.size()));
  for (int32_t r = 0; r < rankedGraph.size(); ++r) perRank[static_cast<size_t>(r)] = rankWork(r);
  std::vector<uint64_t> work(vID.size());
  for (size_t k = 0; k < vID.size(); ++k) work[k] = perRank[static_cast<size_t>(vID[k])];
  return work;
}
