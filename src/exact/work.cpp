#include "exact/work.h"

#include "exact/exact.h"
#include "graph/graph.h"

std::vector<uint64_t> startWork() {
  std::vector<uint64_t> perVertex(static_cast<size_t>(nodeMap.size()));
  for (int32_t u = 0; u < nodeMap.size(); ++u) {
    const int32_t ru = vpRank[u];
    uint64_t w = 1;
    for (const Adj* a = nodeMap.begin(u); a != nodeMap.end(u); ++a)
      if (a->v < ru) w += nodeMap.degree(rankToIndex[a->v]);
    perVertex[static_cast<size_t>(u)] = w;
  }
  std::vector<uint64_t> work(vID.size());
  for (size_t k = 0; k < vID.size(); ++k) work[k] = perVertex[static_cast<size_t>(vID[k])];
  return work;
}
