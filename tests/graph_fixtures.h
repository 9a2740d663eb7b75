// Small graphs for the tests: loading literal text into the store, random bipartite graphs, and a
// brute-force butterfly count straight from the definition.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph.h"

// Empties the store, sets t and loads the two texts. Returns false when a reader refuses them.
inline bool loadGraph(const std::string& vertices, const std::string& edges, double threshold,
                      bool prune = false) {
  clearGraph();
  t = threshold;
  if (readVertices(vertices.data(), vertices.size()).status != ReadStatus::Ok) return false;
  return readEdges(edges.data(), edges.size(), prune).status == ReadStatus::Ok;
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
  bool load(double threshold, bool prune = false, bool shuffle = false) const {
    return loadGraph(vertexText(), edgeText(shuffle), threshold, prune);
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

// Butterflies of g whose four probabilities multiply to at least t, from the definition: every pair of
// left vertices with every pair of right vertices.
inline int64_t bruteCount(const TestGraph& g, double threshold, bool certain = false) {
  int64_t count = 0;
  for (size_t i = 0; i < g.left.size(); ++i)
    for (size_t j = i + 1; j < g.left.size(); ++j)
      for (size_t k = 0; k < g.right.size(); ++k)
        for (size_t l = k + 1; l < g.right.size(); ++l) {
          double a = g.p(g.left[i], g.right[k]), b = g.p(g.left[i], g.right[l]);
          double c = g.p(g.left[j], g.right[k]), d = g.p(g.left[j], g.right[l]);
          if (a < 0 || b < 0 || c < 0 || d < 0) continue;
          if (certain || a * b * c * d >= threshold) ++count;
        }
  return count;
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
