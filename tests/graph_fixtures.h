// Small graphs for the tests: loading literal text into the store, random bipartite graphs (simple ones,
// and ones with repeated lines and loops), and the brute-force counts of brute_force.h over them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "brute_force.h"
#include "graph/graph.h"
#include "graph/load.h"
#include "graph/ranked.h"
#include "parallel/parallel.h"
#include "wedges/count_walk.h"

// Loads the two texts into g (the thresholded reader at `threshold` when prune is set; the lists left to
// the ordering pass when `lists` says so). Returns false when a reader refuses them.
inline bool loadGraph(Graph& g, const std::string& vertices, const std::string& edges, double threshold = 0,
                      bool prune = false, EdgeLists lists = EdgeLists::ById) {
  if (readVertices(g, vertices.data(), vertices.size()).status != ReadStatus::Ok) return false;
  return readEdges(g, edges.data(), edges.size(), prune, threshold, lists).status == ReadStatus::Ok;
}

// A bipartite graph with explicit sides, kept apart from the store so that tests can count it their own
// way. Probabilities are dyadic (multiples of 1/8) unless the test chooses otherwise, so every product
// of four is exact and no grouping of a product can change a comparison with t.
struct TestGraph {
  std::vector<int32_t> left, right;             // vertex ids
  std::map<std::pair<int32_t, int32_t>, double> edge;  // (left id, right id) -> probability

  std::string vertexText() const {
    std::vector<int32_t> all(left);
    all.insert(all.end(), right.begin(), right.end());
    std::string s;
    for (int32_t id : all) s += std::to_string(id) + "\n";
    return s;
  }
  // Edge lines in the map's order, or shuffled with rand(); each line names either side first.
  std::string edgeText(bool shuffle = false) const {
    std::vector<std::string> lines;
    for (auto& [k, p] : edge) {
      std::ostringstream o;
      o.precision(17);
      bool flip = shuffle && (std::rand() & 1);
      o << (flip ? k.second : k.first) << '\t' << (flip ? k.first : k.second) << '\t' << p << '\n';
      lines.push_back(o.str());
    }
    if (shuffle)
      for (size_t i = lines.size(); i > 1; --i) std::swap(lines[i - 1], lines[std::rand() % i]);
    std::string s;
    for (auto& l : lines) s += l;
    return s;
  }
  bool load(Graph& into, double threshold, bool prune = false, bool shuffle = false) const {
    return loadGraph(into, vertexText(), edgeText(shuffle), threshold, prune);
  }
  double p(int32_t a, int32_t b) const {
    auto it = edge.find({a, b});
    return it == edge.end() ? -1 : it->second;
  }
};

// Complete bipartite graph K(a,b) with every probability `prob`; left ids 0..a-1, right a..a+b-1.
inline TestGraph completeGraph(int a, int b, double prob) {
  TestGraph g;
  for (int i = 0; i < a; ++i) g.left.push_back(i);
  for (int j = 0; j < b; ++j) g.right.push_back(a + j);
  for (int32_t l : g.left)
    for (int32_t r : g.right) g.edge[{l, r}] = prob;
  return g;
}

// A random bipartite graph with up to maxSide vertices a side, distinct ids (negative ones too),
// edge density and probabilities (multiples of 1/8) drawn with rand().
inline TestGraph randomGraph(int maxSide) {
  TestGraph g;
  std::set<int32_t> used;
  auto freshId = [&] {
    int32_t id;
    do id = std::rand() % 200 - 60;
    while (!used.insert(id).second);
    return id;
  };
  int a = std::rand() % (maxSide + 1), b = std::rand() % (maxSide + 1);
  for (int i = 0; i < a; ++i) g.left.push_back(freshId());
  for (int j = 0; j < b; ++j) g.right.push_back(freshId());
  int density = 30 + std::rand() % 71;  // percent
  for (int32_t l : g.left)
    for (int32_t r : g.right)
      if (std::rand() % 100 < density) g.edge[{l, r}] = (std::rand() % 9) / 8.0;
  return g;
}

// Hubs beside small vertices, so that lists of very different lengths meet: left ids 0 to 5, right ids 100
// to 100 + right - 1; left 0 and 1 are joined to each right vertex with chance hubPercent %, the other left
// vertices with chance otherPercent %. Every probability is prob, or, when prob is negative, a multiple of
// 1/8 above 0 drawn with rand().
inline TestGraph hubGraph(int right, int hubPercent, int otherPercent, double prob = -1) {
  TestGraph g;
  for (int32_t r = 100; r < 100 + right; ++r) g.right.push_back(r);
  for (int32_t l = 0; l < 6; ++l) g.left.push_back(l);
  for (int32_t l : g.left)
    for (int32_t r : g.right)
      if (std::rand() % 100 < (l < 2 ? hubPercent : otherPercent))
        g.edge[{l, r}] = prob < 0 ? (1 + std::rand() % 8) / 8.0 : prob;
  return g;
}

// Butterflies of g whose four probabilities multiply to at least t, from the definition: every pair of
// left vertices with every pair of right vertices.
inline int64_t bruteCount(const TestGraph& g, double threshold, bool certain = false) {
  return brute::bicliques(g.left, g.right, [&](int32_t a, int32_t b) { return g.p(a, b); }, threshold, certain);
}

// The files of g: its vertex lines and its edge lines each shuffled with rand(), each edge line naming either
// side first.
inline brute::FileGraph files(const TestGraph& g) {
  brute::FileGraph f;
  f.vertexLines = g.left;
  f.vertexLines.insert(f.vertexLines.end(), g.right.begin(), g.right.end());
  for (auto& [k, p] : g.edge) {
    if (std::rand() & 1) f.edgeLines.push_back({k.second, k.first, p});
    else f.edgeLines.push_back({k.first, k.second, p});
  }
  for (size_t i = f.edgeLines.size(); i > 1; --i) std::swap(f.edgeLines[i - 1], f.edgeLines[std::rand() % i]);
  for (size_t i = f.vertexLines.size(); i > 1; --i) std::swap(f.vertexLines[i - 1], f.vertexLines[std::rand() % i]);
  return f;
}

// Loads the files f into g with the full reader. Returns false when a reader refuses them.
inline bool loadFiles(Graph& g, const brute::FileGraph& f) { return loadGraph(g, f.vertexText(), f.edgeText()); }

// Whether the local counts of the graph g are those of want (brute::localCounts of the files loaded):
// vertexCount(i) for every vertex index i, and edgeCount(e) for every position e of g.allEdges when
// edgeCount is given; and, when total is given, whether each of the two sums is 4 * total (a butterfly has
// four vertices and four edges).
inline ::testing::AssertionResult localCountsMatch(const Graph& g, const brute::LocalCounts& want,
                                                   const std::function<int64_t(int32_t)>& vertexCount,
                                                   const std::function<int64_t(int32_t)>& edgeCount = {},
                                                   int64_t total = -1) {
  const NodeMap& nodeMap = g.nodeMap;
  const auto& allEdges = g.allEdges;
  int64_t sumV = 0, sumE = 0;
  for (int32_t i = 0; i < nodeMap.size(); ++i) {
    const int64_t got = vertexCount(i);
    sumV += got;
    if (got != want.ofVertex(nodeMap.ids[i]))
      return ::testing::AssertionFailure() << "vertex " << nodeMap.ids[i] << ": " << got << ", brute force "
                                           << want.ofVertex(nodeMap.ids[i]);
  }
  if (edgeCount)
    for (size_t e = 0; e < allEdges.size(); ++e) {
      const int64_t got = edgeCount(static_cast<int32_t>(e));
      sumE += got;
      if (got != want.edge[e])
        return ::testing::AssertionFailure() << "edge line " << e << ": " << got << ", brute force " << want.edge[e];
    }
  if (total >= 0 && (sumV != 4 * total || (edgeCount && sumE != 4 * total)))
    return ::testing::AssertionFailure() << "sums " << sumV << " and " << sumE << ", butterflies " << total;
  return ::testing::AssertionSuccess();
}

// The files of a random bipartite graph (randomGraph) with repeated lines and loops added: edge lines
// given again (with the same probability, another one, or the ids swapped), loops, and vertex lines given
// again; every line shuffled. Probabilities are multiples of 1/8. About one graph in four stays simple.
inline brute::FileGraph randomMultigraph(int maxSide) {
  TestGraph g = randomGraph(maxSide);
  brute::FileGraph f;
  f.vertexLines = g.left;
  f.vertexLines.insert(f.vertexLines.end(), g.right.begin(), g.right.end());
  for (auto& [k, p] : g.edge) f.edgeLines.push_back({k.first, k.second, p});
  if (std::rand() % 4 != 0 && !f.vertexLines.empty()) {
    int extras = 1 + std::rand() % 6;
    for (int i = 0; i < extras; ++i) {
      int kind = std::rand() % 4;
      if (kind < 2 && !f.edgeLines.empty()) {  // a repeated edge line, half of them with the ids swapped
        brute::FileGraph::Line l = f.edgeLines[std::rand() % f.edgeLines.size()];
        if (kind == 1) l.p = (std::rand() % 9) / 8.0;
        if (std::rand() & 1) std::swap(l.a, l.b);
        f.edgeLines.push_back(l);
      } else if (kind == 2) {  // a loop
        int32_t v = f.vertexLines[std::rand() % f.vertexLines.size()];
        f.edgeLines.push_back({v, v, (std::rand() % 9) / 8.0});
      } else {  // a repeated vertex line
        f.vertexLines.push_back(f.vertexLines[std::rand() % f.vertexLines.size()]);
      }
    }
  }
  for (size_t i = f.edgeLines.size(); i > 1; --i) std::swap(f.edgeLines[i - 1], f.edgeLines[std::rand() % i]);
  for (size_t i = f.vertexLines.size(); i > 1; --i) std::swap(f.vertexLines[i - 1], f.vertexLines[std::rand() % i]);
  return f;
}

// A threshold for a random case: 0, 1, a product of four dyadic probabilities (so equality occurs), or
// a value in between.
inline double randomThreshold() {
  switch (std::rand() % 4) {
    case 0: return 0;
    case 1: return 1;
    case 2: return ((std::rand() % 9) * (std::rand() % 9) * (std::rand() % 9) * (std::rand() % 9)) / 4096.0;
    default: return (std::rand() % 1000) / 1000.0;
  }
}

// One butterfly whose product is the threshold in doubles, the largest probability below 1: vertices 0 to 3
// (3 the start vertex of every walk, 2 its far vertex), edges 3-0 and 0-2 drawn at random up to m, 3-1 and
// 1-2 both m (so that one wedge is maxT^2 itself, where a quotient t / maxT^2 rounds past the other wedge
// most often), every line shuffled; t is the product of the two wedges from vertex 3, (p(3,0) p(0,2))
// (p(3,1) p(1,2)), the exact modes' product. Draws with rand().
struct ButterflyAtThreshold {
  brute::FileGraph f;
  double t;
  double maxT;       // m
  double lowWedge;   // p(3,0) p(0,2), the wedge that a prune bound could drop
};
inline ButterflyAtThreshold butterflyAtThreshold() {
  auto unit = [] { return (1 + static_cast<double>(std::rand() % 1000000)) / 1000001.0; };
  const double m = 0.05 + 0.9 * unit() + 1e-9 * unit();
  const double a = m * unit(), b = m * unit();
  ButterflyAtThreshold c{{{0, 1, 2, 3}, {{3, 0, a}, {0, 2, b}, {3, 1, m}, {1, 2, m}}}, (a * b) * (m * m), m, a * b};
  for (auto& l : c.f.edgeLines)
    if (std::rand() & 1) std::swap(l.a, l.b);
  for (size_t i = c.f.edgeLines.size(); i > 1; --i) std::swap(c.f.edgeLines[i - 1], c.f.edgeLines[std::rand() % i]);
  return c;
}

// The graph of an ordering pass, its row layout checked first (every reader of a ranked graph relies
// on it): the tests take every ranked graph through this.
inline RankedGraph laidOut(RankedGraph g) {
  EXPECT_EQ(checkRowLayout(g), "");
  return g;
}

// Shares out every step, however small, among n workers, for one scope.
struct EveryStepShared {
  int savedThreads = threadCount();
  uint64_t savedMinWork = stepMinWork();
  explicit EveryStepShared(int n) {
    setThreadCount(n);
    setStepMinWork(0);
  }
  ~EveryStepShared() {
    setThreadCount(savedThreads);
    setStepMinWork(savedMinWork);
  }
};

// The graph, threshold and local-count scratch of one test, for fixtures that call the local counts on them.
class LocalCountTest : public ::testing::Test {
 protected:
  // The far vertices a vertex's local count tallies at a time: all of a small graph's, or a few, so that it
  // is counted in passes over ranges of them (as on a graph of more than kFarRange vertices). Round k of a
  // test takes kRanges[k % 4].
  static constexpr VertexIndex kRanges[] = {kFarRange, 1, 2, 5};
  void rangeOfRound(int round) { scratch.range = kRanges[round % 4]; }

  Graph store;
  double t = 0;
  CountScratch scratch;

  void load(const std::string& vertices, const std::string& edges, double threshold) {
    t = threshold;
    ASSERT_TRUE(loadGraph(store, vertices, edges));
  }
  bool loadFiles(const brute::FileGraph& f, double threshold) {
    t = threshold;
    return ::loadFiles(store, f);
  }
  int32_t idx(int32_t id) const { return store.nodeMap.find(id); }
};
