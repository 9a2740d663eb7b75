#include "local/order.h"

#include "exact/exact.h"

LocalInput orderForLocal(LocalPer per) {
  LocalInput in;
  if (per == LocalPer::Vertex) {
    initialiseVP();
    return in;
  }
  // Every line's endpoints, as vertex indices for now; the lines at or above t stay in allEdges.
  in.lineRanks.resize(allEdges.size());
  size_t kept = 0;
  for (size_t k = 0; k < allEdges.size(); ++k) {
    const Edge e = allEdges[k];
    const bool below = e.prob < t;
    in.lineRanks[k] = {below ? ~e.n1 : e.n1, e.n2};
    if (!below) allEdges[kept++] = e;
  }
  allEdges.resize(kept);
  // The vertex order before and after ordering gives each index its rank (every vertex has a line).
  std::vector<VertexIndex> indexOrder = vID;
  initialiseVP();
  std::vector<Rank> rankOf(static_cast<size_t>(rankedGraph.size()));
  for (size_t k = 0; k < vID.size(); ++k) rankOf[indexOrder[k]] = vID[k];
  std::vector<VertexIndex>().swap(indexOrder);
  for (auto& [a, b] : in.lineRanks) {
    a = a < 0 ? ~rankOf[~a] : rankOf[a];
    b = rankOf[b];
  }
  in.lineOf = entryLines(rankedGraph, in.lineRanks);
  return in;
}
