#include "graph/repeats.h"

#include <algorithm>
#include <string>
#include <unordered_set>

WarningCount findRepeatedIds(const std::vector<VertexId>& ids) {
  WarningCount w;
  std::unordered_set<VertexId> seen;
  seen.reserve(ids.size());
  for (size_t k = 0; k < ids.size(); ++k)
    if (!seen.insert(ids[k]).second) w.note(k + 1, "vertex " + std::to_string(ids[k]));
  return w;
}

WarningCount findRepeatedEdges(const Graph& g, const std::vector<char>& marked, const std::vector<SkippedRun>& skipped) {
  WarningCount w;
  std::unordered_set<uint64_t> seen;
  for (size_t k = 0; k < g.allEdges.size(); ++k) {
    const Edge& e = g.allEdges[k];
    if (!marked[e.n1] || !marked[e.n2]) continue;
    uint32_t a = static_cast<uint32_t>(std::min(e.n1, e.n2)), b = static_cast<uint32_t>(std::max(e.n1, e.n2));
    if (seen.insert(uint64_t(a) << 32 | b).second) continue;
    if (w.count == 0)
      w.note(lineOfEdge(k, skipped),
             "vertices " + std::to_string(g.nodeMap.ids[e.n1]) + " and " + std::to_string(g.nodeMap.ids[e.n2]));
    else
      ++w.count;
  }
  return w;
}
