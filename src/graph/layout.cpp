// The neighbour lists of the store in id order, laid out from the edge list, whole or in shares.
#include "graph/layout.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "graph/repeats.h"
#include "parallel/parallel.h"

namespace {

// The facts about the lists [lo, hi) that the estimators' edge counts use (see NodeMap), the vertices
// shared out to the workers by the length of their lists.
void describeLists(NodeMap& nodeMap, size_t lo, size_t hi, ListFacts& facts) {
  struct Facts {
    bool simple = true, unit = true;
  };
  const uint64_t* off = nodeMap.offsets.data();
  const int workers = workersFor(off[hi] - off[lo]);
  auto found = parallelFor(
      StepPlan{splitByPrefix(off + lo, hi - lo, static_cast<size_t>(workers) * 64), workers, {}},
      [] { return Facts(); },
      [&nodeMap, lo](Facts& f, size_t from, size_t to) {
        for (size_t k = lo + from; k < lo + to; ++k) {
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
  for (const Facts& f : found) {
    facts.simple &= f.simple;
    facts.unitProbabilities &= f.unit;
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

// An endpoint outside a worker's range [lo, hi) is counted or placed in no list of it; one comparison.
bool owned(int32_t v, size_t lo, size_t hi) { return static_cast<size_t>(v) - lo < hi - lo; }

// Lays the edges out as the lists of the vertices [lo, hi), in file order, once the offsets are known.
// Each worker owns a range of those vertices and reads the whole edge list, writing only its own
// vertices' entries, so that every list is in file order and no two workers write the same place.
void fillLists(Graph& g, size_t lo, size_t hi) {
  NodeMap& nodeMap = g.nodeMap;
  const auto& allEdges = g.allEdges;
  auto& off = nodeMap.offsets;
  const size_t m = allEdges.size();
  const int workers = workersFor(2 * m);
  // Filling from the back, decrementing each list's end off[i + 1], leaves every list in file order and
  // every off[i + 1] at the start of list i. The ranges are balanced by the entries they fill.
  const uint64_t end = off[hi];
  Adj* adj = nodeMap.adj.data();
  std::vector<size_t> bounds = splitByPrefix(off.data() + lo, hi - lo, static_cast<size_t>(workers));
  for (size_t& b : bounds) b += lo;
  parallelFor(StepPlan{std::move(bounds), workers, {}}, [] { return 0; }, [&](int&, size_t from, size_t to) {
    for (size_t k = m; k-- > 0;) {
      const Edge& ed = allEdges[k];
      if (owned(ed.n2, from, to)) adj[--off[static_cast<size_t>(ed.n2) + 1]] = Adj{ed.n1, ed.prob};
      if (owned(ed.n1, from, to)) adj[--off[static_cast<size_t>(ed.n1) + 1]] = Adj{ed.n2, ed.prob};
    }
  });
  // Now off[i + 1] is the start of list i for i in [lo, hi): shift down by one, and off[hi] is again the
  // end of list hi - 1.
  for (size_t i = lo; i < hi; ++i) off[i] = off[i + 1];
  off[hi] = end;
}

// Sorts each list of [lo, hi) by neighbour, all workers sharing the lists out; the vertices whose list names
// a neighbour twice into facts.repeated.
void sortLists(NodeMap& nodeMap, size_t lo, size_t hi, ListFacts& facts) {
  const uint64_t* off = nodeMap.offsets.data();
  const int workers = workersFor(off[hi] - off[lo]);
  // Each worker's state: the vertices whose list names a neighbour twice (almost always none).
  auto repeated = parallelFor(
      StepPlan{splitByPrefix(off + lo, hi - lo, static_cast<size_t>(workers) * 64), workers, {}},
      [] { return std::vector<int32_t>(); },
      [&nodeMap, lo](std::vector<int32_t>& found, size_t from, size_t to) {
        for (size_t i = lo + from; i < lo + to; ++i) {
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
  for (const std::vector<int32_t>& found : repeated) facts.repeated.insert(facts.repeated.end(), found.begin(), found.end());
}

}  // namespace

std::vector<size_t> degreeShares(size_t n, size_t parts) {
  std::vector<size_t> bounds(parts + 1);
  for (size_t k = 0; k <= parts; ++k) bounds[k] = n * k / parts;
  return bounds;
}

void countDegrees(Graph& g, size_t lo, size_t hi) {
  if (lo == hi) return;  // (no worker reads the edges for nothing)
  const auto& allEdges = g.allEdges;
  auto& off = g.nodeMap.offsets;
  // Each worker owns a range of the vertices and reads the whole edge list; an endpoint outside its range
  // is counted into a place of its own, which spares a branch.
  parallelFor(equalPlan(hi - lo, workersFor(2 * allEdges.size())), [] { return uint64_t(0); },
              [&](uint64_t& sink, size_t from, size_t to) {
                from += lo;
                to += lo;
                for (const Edge& ed : allEdges) {  // degrees, in off[i + 1]
                  ++*(owned(ed.n1, from, to) ? &off[static_cast<size_t>(ed.n1) + 1] : &sink);
                  ++*(owned(ed.n2, from, to) ? &off[static_cast<size_t>(ed.n2) + 1] : &sink);
                }
              });
}

void sumDegrees(NodeMap& nodeMap) {
  auto& off = nodeMap.offsets;
  for (size_t i = 1; i < off.size(); ++i) off[i] += off[i - 1];  // off[i + 1] = end of list i
  nodeMap.adj.reserve(off.back());
  nodeMap.adj.resize(off.back());
}

std::vector<size_t> listShares(const NodeMap& nodeMap, size_t parts) {
  return splitByPrefix(nodeMap.offsets.data(), static_cast<size_t>(nodeMap.size()), parts);
}

ListFacts layOutShare(Graph& g, size_t lo, size_t hi) {
  ListFacts facts;
  g.nodeMap.neighbourDegrees.resize(static_cast<size_t>(g.nodeMap.size()), 0);
  if (lo == hi) return facts;
  fillLists(g, lo, hi);
  sortLists(g.nodeMap, lo, hi, facts);
  describeLists(g.nodeMap, lo, hi, facts);
  return facts;
}

ReadResult joinListFacts(Graph& g, ReadResult r, const std::vector<SkippedRun>& skipped,
                         const std::vector<ListFacts>& shares) {
  NodeMap& nodeMap = g.nodeMap;
  nodeMap.simple = nodeMap.unitProbabilities = true;
  std::vector<char> marked;
  for (const ListFacts& f : shares) {
    nodeMap.simple &= f.simple;
    nodeMap.unitProbabilities &= f.unitProbabilities;
    for (VertexIndex v : f.repeated) {
      if (marked.empty()) marked.assign(static_cast<size_t>(nodeMap.size()), 0);
      marked[static_cast<size_t>(v)] = 1;
    }
  }
  if (!marked.empty()) r.warnings.repeatedEdges = findRepeatedEdges(g, marked, skipped);
  return r;
}

// Lays the edges out as neighbour lists, in file order, then sorts each list by neighbour, all workers
// sharing the lists out: the steps of a share over every vertex. Looks for repeated edges on the way
// (`skipped` gives the line numbers of the edges).
ReadResult finishEdges(Graph& g, ReadResult r, const std::vector<SkippedRun>& skipped) {
  if (r.status != ReadStatus::Ok) return r;
  const size_t n = g.nodeMap.ids.size();
  countDegrees(g, 0, n);
  sumDegrees(g.nodeMap);
  const ListFacts facts = layOutShare(g, 0, n);
  return joinListFacts(g, std::move(r), skipped, {facts});
}
