#include "local/order.h"

#include "exact/exact.h"
#include "graph/memory.h"
#include "parallel/parallel.h"

LocalInput orderForLocal(Graph& g, double t, LocalPer per, const std::vector<SkippedRun>& skipped) {
  LocalInput in;
  std::vector<Rank> rankOf;  // vertex index -> rank
  const std::vector<VertexIndex> indexOrder = g.vID;
  if (per == LocalPer::Vertex) {
    in.graph = rankGraph(g, skipped, &in.repeats, &rankOf);
  } else {
    // Every line's endpoints, as vertex indices for now; the lines at or above t stay in g.allEdges.
    auto& allEdges = g.allEdges;
    in.lineRanks.reserve(allEdges.size());
    size_t kept = 0;
    std::vector<SkippedRun> left;  // the lines left out, as the thresholded reader would have skipped them
    for (size_t k = 0; k < allEdges.size(); ++k) {
      const Edge e = allEdges[k];
      const bool below = e.prob < t;
      in.lineRanks.emplace_back(below ? ~e.n1 : e.n1, e.n2);
      if (!below) {
        allEdges[kept++] = e;
      } else if (!left.empty() && left.back().edgesBefore == kept) {
        ++left.back().lines;
      } else {
        left.push_back({kept, 1});
      }
    }
    allEdges.resize(kept);
    // The lines left out no longer need their pages (the reader wrote them all).
    releasePages(allEdges.data() + kept, (allEdges.capacity() - kept) * sizeof(Edge));
    in.graph = rankGraph(g, left, &in.repeats, &rankOf);
    // The endpoints as ranks, on the workers.
    auto& lines = in.lineRanks;
    parallelFor(equalPlan(lines.size(), workersFor(lines.size())), [] { return 0; }, [&](int&, size_t lo, size_t hi) {
      for (size_t k = lo; k < hi; ++k) {
        auto& [a, b] = lines[k];
        a = a < 0 ? ~rankOf[~a] : rankOf[a];
        b = rankOf[b];
      }
    });
  }
  in.order.reserve(indexOrder.size());
  for (VertexIndex i : indexOrder) in.order.push_back(rankOf[static_cast<size_t>(i)]);
  return in;
}
