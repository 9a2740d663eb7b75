#include "local/order.h"

#include <cstring>

#include "graph/memory.h"
#include "parallel/parallel.h"

LocalInput orderForLocal(Graph& g, double t, LocalPer per, const std::vector<SkippedRun>& skipped) {
  LocalInput in;
  std::vector<Rank> rankOf;  // vertex index -> rank
  const std::vector<VertexIndex> indexOrder = g.vID;
  if (per == LocalPer::Vertex) {
    in.graph = rankGraph(g, skipped, &in.repeats, &rankOf);
  } else {
    // Every line's endpoints, as vertex indices for now; the lines at or above t stay in g.allEdges. On the
    // workers, each in a range of lines whose kept lines go to its front; then the ranges' kept lines are
    // moved together, in order.
    auto& allEdges = g.allEdges;
    const size_t m = allEdges.size();
    in.lineRanks.resize(m);
    const StepPlan plan = equalPlan(m, workersFor(m));
    std::vector<size_t> keptIn(plan.bounds.size() - 1, 0);  // per range: its lines kept
    parallelFor(plan, [] { return 0; }, [&](int&, size_t lo, size_t hi) {
      if (lo == hi) return;
      size_t kept = lo;
      for (size_t k = lo; k < hi; ++k) {
        const Edge e = allEdges[k];
        const bool below = e.prob < t;
        in.lineRanks[k] = {below ? ~e.n1 : e.n1, e.n2};
        allEdges[kept] = e;
        kept += !below;
      }
      keptIn[rangeIndex(plan, lo)] = kept - lo;
    });
    size_t kept = keptIn[0];
    for (size_t r = 1; r < keptIn.size(); ++r) {
      if (keptIn[r] > 0)  // (an empty list may have no data pointer at all)
        std::memmove(allEdges.data() + kept, allEdges.data() + plan.bounds[r], keptIn[r] * sizeof(Edge));
      kept += keptIn[r];
    }
    allEdges.resize(kept);
    // The lines left out no longer need their pages (the reader wrote them all).
    releasePages(allEdges.data() + kept, (allEdges.capacity() - kept) * sizeof(Edge));
    in.graph = rankGraph(g, {}, &in.repeats, &rankOf);
    // The first repeated edge was numbered among the kept lines: its line in the file.
    if (in.repeats.count > 0) {
      uint64_t keptBefore = 0, line = 0;
      while (keptBefore < in.repeats.firstLine) keptBefore += in.lineRanks[line++].first >= 0;
      in.repeats.firstLine = line;
    }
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
