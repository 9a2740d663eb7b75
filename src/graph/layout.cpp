// The neighbour lists of the store in id order, laid out from the edge list.
#include "graph/layout.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "graph/repeats.h"
#include "parallel/parallel.h"

namespace {

// The facts about the lists that the estimators' edge counts use (see NodeMap), the vertices shared out
// to the workers by the length of their lists.
void describeLists(NodeMap& nodeMap) {
  const size_t n = static_cast<size_t>(nodeMap.size());
  nodeMap.neighbourDegrees.assign(n, 0);
  struct Facts {
    bool simple = true, unit = true;
  };
  const uint64_t* off = nodeMap.offsets.data();
  const int workers = workersFor(off[n]);
  auto facts = parallelFor(
      StepPlan{splitByPrefix(off, n, static_cast<size_t>(workers) * 64), workers, {}}, [] { return Facts(); },
      [&nodeMap](Facts& f, size_t lo, size_t hi) {
        for (size_t k = lo; k < hi; ++k) {
          const int32_t i = static_cast<int32_t>(k);
          uint64_t sum = 0;
          int32_t previous = -1;
          for (const Adj* a = nodeMap.begin(i); a != nodeMap.end(i); ++a) {
            sum += nodeMap.degree(a->v);
            f.simple &= a->v != previous && a->v != i;  // a repeated neighbour stands next to its copy
            previous = a->v;
            f.unit &= !(a->p < 0 || a->p > 1);
          }
          nodeMap.neighbourDegrees[k] = sum;
        }
      });
  nodeMap.simple = nodeMap.unitProbabilities = true;
  for (const Facts& f : facts) {
    nodeMap.simple &= f.simple;
    nodeMap.unitProbabilities &= f.unit;
  }
}

enum class ListOrder { Sorted, Repeats, Unsorted };

// Whether the list [b, e) of vertex `self` is in ascending neighbour order, and whether it names a
// neighbour twice other than as the two ends of one loop (a repeated edge). One pass, as cheap as
// testing the order alone.
ListOrder listOrder(const Adj* b, const Adj* e, int32_t self) {
  if (e - b < 2) return ListOrder::Sorted;  // (an empty list may have no storage at all)
  bool repeats = false;
  for (const Adj* a = b + 1; a < e; ++a) {
    if (a->v < a[-1].v) return ListOrder::Unsorted;
    if (a->v == a[-1].v && (a->v != self || (a - b >= 2 && a[-2].v == self))) repeats = true;
  }
  return repeats ? ListOrder::Repeats : ListOrder::Sorted;
}

// Lays the edges out as neighbour lists in file order: nodeMap.offsets and nodeMap.adj. Each worker owns a
// range of vertices and reads the whole edge list, writing only its own vertices' degrees and entries, so
// that every list is in file order and no two workers write the same place.
void layOutLists(Graph& g) {
  NodeMap& nodeMap = g.nodeMap;
  const auto& allEdges = g.allEdges;
  auto& off = nodeMap.offsets;
  const size_t n = nodeMap.ids.size();
  const size_t m = allEdges.size();
  const int workers = workersFor(2 * m);
  // An endpoint outside the worker's range is counted into a place of its own, which spares a branch.
  auto owned = [](int32_t v, size_t lo, size_t hi) { return static_cast<size_t>(v) - lo < hi - lo; };
  parallelFor(equalPlan(n, workers), [] { return uint64_t(0); }, [&](uint64_t& sink, size_t lo, size_t hi) {
    for (const Edge& ed : allEdges) {  // degrees, in off[i + 1]
      ++*(owned(ed.n1, lo, hi) ? &off[static_cast<size_t>(ed.n1) + 1] : &sink);
      ++*(owned(ed.n2, lo, hi) ? &off[static_cast<size_t>(ed.n2) + 1] : &sink);
    }
  });
  for (size_t i = 1; i < off.size(); ++i) off[i] += off[i - 1];  // off[i + 1] = end of list i
  nodeMap.adj.reserve(off.back());
  nodeMap.adj.resize(off.back());
  // Filling from the back, decrementing each list's end, leaves every list in file order and every
  // off[i + 1] at the start of list i. The ranges are balanced by the entries they fill.
  Adj* adj = nodeMap.adj.data();
  parallelFor(StepPlan{splitByPrefix(off.data(), n, static_cast<size_t>(workers)), workers, {}}, [] { return 0; },
              [&](int&, size_t lo, size_t hi) {
                for (size_t k = m; k-- > 0;) {
                  const Edge& ed = allEdges[k];
                  if (owned(ed.n2, lo, hi)) adj[--off[static_cast<size_t>(ed.n2) + 1]] = Adj{ed.n1, ed.prob};
                  if (owned(ed.n1, lo, hi)) adj[--off[static_cast<size_t>(ed.n1) + 1]] = Adj{ed.n2, ed.prob};
                }
              });
  // Now off[i + 1] is the start of list i; shift down by one to get the usual layout.
  for (size_t i = 0; i + 1 < off.size(); ++i) off[i] = off[i + 1];
  off.back() = nodeMap.adj.size();
}

}  // namespace

// Lays the edges out as neighbour lists, in file order, then sorts each list by neighbour, all workers
// sharing the lists out. Looks for repeated edges on the way (`skipped` gives the line numbers of the
// edges).
ReadResult finishEdges(Graph& g, ReadResult r, const std::vector<SkippedRun>& skipped) {
  if (r.status != ReadStatus::Ok) return r;
  NodeMap& nodeMap = g.nodeMap;
  layOutLists(g);
  auto& off = nodeMap.offsets;
  // Each worker's state: the vertices whose list names a neighbour twice (almost always none).
  auto repeated = parallelFor(
      StepPlan{splitByPrefix(off.data(), static_cast<size_t>(nodeMap.size()),
                             static_cast<size_t>(workersFor(off.back())) * 64),
               workersFor(off.back()), {}},
      [] { return std::vector<int32_t>(); },
      [&nodeMap](std::vector<int32_t>& found, size_t lo, size_t hi) {
        for (size_t i = lo; i < hi; ++i) {
          const int32_t v = static_cast<int32_t>(i);
          Adj* b = nodeMap.begin(v);
          Adj* e = nodeMap.end(v);
          ListOrder order = listOrder(b, e, v);
          if (order == ListOrder::Unsorted) {
            std::sort(b, e, PairComp());
            order = listOrder(b, e, v);
          }
          if (order == ListOrder::Repeats) found.push_back(v);
        }
      });
  std::vector<char> marked;
  for (const std::vector<int32_t>& found : repeated)
    for (int32_t v : found) {
      if (marked.empty()) marked.assign(static_cast<size_t>(nodeMap.size()), 0);
      marked[v] = 1;
    }
  if (!marked.empty()) r.warnings.repeatedEdges = findRepeatedEdges(g, marked, skipped);
  describeLists(nodeMap);
  return r;
}
