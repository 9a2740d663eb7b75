// The neighbour lists laid out in shares of the vertices (graph/layout.h), as the processes of ubcount-mpi
// lay them out and exchange them: every share count gives the bytes the one-process layout gives, and both
// give the lists built from the definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graph/layout.h"
#include "graph_fixtures.h"
#include "parallel/parallel.h"

namespace {

// The lists from the definition: each vertex's entries in edge order (an edge's two ends each naming the
// other, a loop its vertex twice), a list out of neighbour order then sorted as the reader sorts it.
std::vector<std::vector<Adj>> listsOf(const Graph& g) {
  std::vector<std::vector<Adj>> lists(g.nodeMap.ids.size());
  for (const Edge& e : g.allEdges) {
    lists[static_cast<size_t>(e.n1)].push_back(Adj{e.n2, e.prob});
    lists[static_cast<size_t>(e.n2)].push_back(Adj{e.n1, e.prob});
  }
  for (auto& l : lists)
    if (!std::is_sorted(l.begin(), l.end(), PairComp())) std::sort(l.begin(), l.end(), PairComp());
  return lists;
}

// Whether the store's lists and their facts are those of `want` (the lists from the definition).
::testing::AssertionResult listsAre(const Graph& g, const std::vector<std::vector<Adj>>& want) {
  const NodeMap& m = g.nodeMap;
  if (m.offsets.size() != want.size() + 1 || m.neighbourDegrees.size() != want.size())
    return ::testing::AssertionFailure() << "offsets " << m.offsets.size() << ", neighbourDegrees "
                                         << m.neighbourDegrees.size() << ", vertices " << want.size();
  bool simple = true, unit = true;
  for (size_t i = 0; i < want.size(); ++i) {
    const VertexIndex v = static_cast<VertexIndex>(i);
    const auto& l = want[i];
    if (m.degree(v) != l.size() || (!l.empty() && std::memcmp(m.begin(v), l.data(), l.size() * sizeof(Adj)) != 0))
      return ::testing::AssertionFailure() << "the list of vertex index " << i << " differs";
    uint64_t sum = 0;
    for (size_t k = 0; k < l.size(); ++k) {
      sum += want[static_cast<size_t>(l[k].v)].size();
      simple &= l[k].v != v && (k == 0 || l[k].v != l[k - 1].v);
      unit &= !(l[k].p < 0 || l[k].p > 1);
    }
    if (m.neighbourDegrees[i] != sum)
      return ::testing::AssertionFailure() << "neighbourDegrees of vertex index " << i << ": " << m.neighbourDegrees[i]
                                           << ", want " << sum;
  }
  if (m.simple != simple || m.unitProbabilities != unit)
    return ::testing::AssertionFailure() << "simple " << m.simple << ", unitProbabilities " << m.unitProbabilities;
  return ::testing::AssertionSuccess();
}

// The store `base` (its edge list read, its lists left unbuilt; `read` the reader's outcome) laid out by
// `parts` processes, each with its own copy, the exchanges between them done by copying; every process's
// store and outcome.
struct Processes {
  std::vector<Graph> stores;
  std::vector<ReadResult> results;
};

Processes layOutInShares(const Graph& base, const ReadResult& read, size_t parts) {
  Processes p{std::vector<Graph>(parts, base), {}};
  const size_t n = base.nodeMap.ids.size();
  // Copies the items [bounds[k], bounds[k + 1]) of every process k's array (at(store)) to every other.
  auto exchange = [&](const std::vector<size_t>& bounds, auto at) {
    for (size_t k = 0; k < parts; ++k)
      for (size_t j = 0; j < parts; ++j)
        if (j != k)
          std::copy(at(p.stores[k]) + bounds[k], at(p.stores[k]) + bounds[k + 1], at(p.stores[j]) + bounds[k]);
  };
  const std::vector<size_t> counted = degreeShares(n, parts);
  for (size_t k = 0; k < parts; ++k) countDegrees(p.stores[k], counted[k], counted[k + 1]);
  exchange(counted, [](Graph& g) { return g.nodeMap.offsets.data() + 1; });
  for (Graph& g : p.stores) sumDegrees(g.nodeMap);
  const std::vector<size_t> shares = listShares(p.stores[0].nodeMap, parts);
  std::vector<ListFacts> facts;
  for (size_t k = 0; k < parts; ++k) {
    EXPECT_EQ(listShares(p.stores[k].nodeMap, parts), shares) << "process " << k << " cuts the lists otherwise";
    facts.push_back(layOutShare(p.stores[k], shares[k], shares[k + 1]));
  }
  std::vector<size_t> entries;
  for (size_t s : shares) entries.push_back(p.stores[0].nodeMap.offsets[s]);
  exchange(entries, [](Graph& g) { return g.nodeMap.adj.data(); });
  exchange(shares, [](Graph& g) { return g.nodeMap.neighbourDegrees.data(); });
  ReadResult r = read;
  r.skipped.clear();
  for (Graph& g : p.stores) p.results.push_back(joinListFacts(g, r, read.skipped, facts));
  return p;
}

std::string warningOf(const ReadResult& r) {
  const WarningCount& w = r.warnings.repeatedEdges;
  return std::to_string(w.count) + " first " + std::to_string(w.firstLine) + " (" + w.detail + ")";
}

}  // namespace

// Random graphs with repeated edges (the same or another probability, ids swapped), loops, repeated and
// isolated vertices, read whole and thresholded, at 1 and 3 workers: 1 to 5 processes give every
// process the bytes of the one-process lists, their facts and the repeated-edge warning.
TEST(ListsInShares, SameAsOneProcessAtEveryShareCount) {
  const int savedWorkers = threadCount();
  const uint64_t savedMinWork = stepMinWork();
  setStepMinWork(0);  // even the tiny steps of the fixtures get every worker
  for (unsigned seed = 1; seed <= 120; ++seed) {
    std::srand(seed);
    const brute::FileGraph f = randomMultigraph(14);
    const std::string vertices = f.vertexText(), edges = f.edgeText();
    for (const bool prune : {false, true})
      for (const int workers : {1, 3}) {
        setThreadCount(workers);
        const std::string what = "seed " + std::to_string(seed) + (prune ? ", thresholded" : ", full") + ", " +
                                 std::to_string(workers) + " workers";
        Graph whole, base;
        ASSERT_TRUE(loadGraph(whole, vertices, edges, 0.5, prune)) << what;
        ASSERT_EQ(readVertices(base, vertices.data(), vertices.size()).status, ReadStatus::Ok) << what;
        const ReadResult read = readEdges(base, edges.data(), edges.size(), prune, 0.5, EdgeLists::Deferred);
        ASSERT_EQ(read.status, ReadStatus::Ok) << what;
        ReadResult wholeRead;
        {
          Graph again;
          readVertices(again, vertices.data(), vertices.size());
          wholeRead = readEdges(again, edges.data(), edges.size(), prune, 0.5);
        }
        const auto want = listsOf(base);
        ASSERT_TRUE(listsAre(whole, want)) << what << ", one process";
        for (size_t parts = 1; parts <= 5; ++parts) {
          const Processes p = layOutInShares(base, read, parts);
          for (size_t k = 0; k < parts; ++k) {
            const Graph& g = p.stores[k];
            const std::string at = what + ", process " + std::to_string(k) + " of " + std::to_string(parts);
            ASSERT_TRUE(listsAre(g, want)) << at;
            EXPECT_EQ(g.nodeMap.offsets, whole.nodeMap.offsets) << at;
            ASSERT_EQ(g.nodeMap.adj.size(), whole.nodeMap.adj.size()) << at;
            EXPECT_TRUE(g.nodeMap.adj.empty() || std::memcmp(g.nodeMap.adj.data(), whole.nodeMap.adj.data(),
                                                             g.nodeMap.adj.size() * sizeof(Adj)) == 0)
                << at;
            EXPECT_EQ(warningOf(p.results[k]), warningOf(wholeRead)) << at;
          }
        }
      }
  }
  setStepMinWork(savedMinWork);
  setThreadCount(savedWorkers);
}
