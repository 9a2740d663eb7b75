// Brute-force counts, shared by the tests and the fuzz checks (fuzz/harnesses.h):
//
//   bicliques   the butterflies of a simple bipartite graph straight from the definition: every pair of
//               vertices on one side with every pair on the other, four edge look-ups, the product
//               against t;
//   exactCount  what exact mode 0, 1 or 2 counts on any vertex file and edge file, repeated lines and
//               loops included, straight from the store's rules (below). On a simple graph whose vertex
//               lines are distinct it is the number of bicliques, whatever the mode;
//   localCounts the local counts of every vertex and every edge line that the sampling estimators sum;
//   butterflyCounts  the butterflies through every vertex and every edge line by ublocal's rule (four
//               distinct vertices, one edge line per edge), with the sums of their probabilities.
//
// The store's rules for such inputs (docs/input.md, "Repeated lines and loops"):
//   - every edge line is an edge (modes 1 and 2: every line whose probability is at least t). An edge a-b
//     puts an entry naming b into a's neighbour list and one naming a into b's; a loop a-a puts two
//     entries naming a into a's list. The degree of a vertex is the number of entries in its list;
//   - priority: the larger degree first, ties to the larger id;
//   - every vertex line u is a start. A wedge from u is an entry naming v in u's list and an entry naming w
//     in v's list, with w != u and both v and w of lower priority than u. Two wedges from the same start
//     with the same w form a pair, which counts when the product of their probabilities is at least t;
//   - the probability of a wedge: in modes 1 and 2 the product of the probabilities of its two entries. In
//     mode 0 both factors are read from v's list: for u and for w the probability of one of their entries
//     there, which one is not defined. Pick chooses the smallest or the largest; for probabilities in
//     [0, 1] mode 0's count lies between the two, which are equal when repeated lines agree on their
//     probability.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace brute {

// What the two files hold, line by line, in file order.
struct FileGraph {
  struct Line {
    int32_t a, b;
    double p;
  };
  std::vector<int32_t> vertexLines;
  std::vector<Line> edgeLines;

  std::string vertexText() const {
    std::string s;
    for (int32_t id : vertexLines) s += std::to_string(id) + "\n";
    return s;
  }
  std::string edgeText() const {
    std::string s;
    char num[40];
    for (const Line& l : edgeLines) {
      std::snprintf(num, sizeof num, "%.17g", l.p);
      s += std::to_string(l.a) + "\t" + std::to_string(l.b) + "\t" + num + "\n";
    }
    return s;
  }
  // True when no two edge lines join the same two vertices, no line is a loop and no vertex line repeats.
  bool simple() const {
    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (const Line& l : edgeLines) {
      if (l.a == l.b) return false;
      pairs.emplace_back(std::min(l.a, l.b), std::max(l.a, l.b));
    }
    std::sort(pairs.begin(), pairs.end());
    std::vector<int32_t> ids(vertexLines);
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(pairs.begin(), pairs.end()) == pairs.end() &&
           std::adjacent_find(ids.begin(), ids.end()) == ids.end();
  }
};

// Butterflies of the simple bipartite graph with sides `left` and `right`, p(a, b) giving the probability
// of the edge a-b or a negative value when there is none: the number whose four probabilities multiply to
// at least t (every one of them when `certain`). A product that is not a number never counts.
inline int64_t bicliques(const std::vector<int32_t>& left, const std::vector<int32_t>& right,
                         const std::function<double(int32_t, int32_t)>& p, double t, bool certain = false) {
  int64_t count = 0;
  for (size_t i = 0; i < left.size(); ++i)
    for (size_t j = i + 1; j < left.size(); ++j)
      for (size_t k = 0; k < right.size(); ++k)
        for (size_t l = k + 1; l < right.size(); ++l) {
          double a = p(left[i], right[k]), b = p(left[i], right[l]);
          double c = p(left[j], right[k]), d = p(left[j], right[l]);
          if (a < 0 || b < 0 || c < 0 || d < 0) continue;
          if (certain || a * b * c * d >= t) ++count;
        }
  return count;
}

enum class Pick { Low, High };

// What exact mode `mode` counts on the files g at threshold t, by the rules above. Every id of an edge line
// must be a vertex line's.
inline int64_t exactCount(const FileGraph& g, double t, int mode, Pick pick = Pick::Low) {
  std::map<int32_t, std::vector<std::pair<int32_t, double>>> list;  // vertex -> (neighbour, probability)
  for (int32_t id : g.vertexLines) list[id];
  for (const FileGraph::Line& l : g.edgeLines) {
    if (mode != 0 && l.p < t) continue;  // the thresholded reader keeps nan
    list[l.a].emplace_back(l.b, l.p);
    list[l.b].emplace_back(l.a, l.p);
  }
  auto above = [&](int32_t x, int32_t y) {  // x has higher priority than y
    size_t dx = list[x].size(), dy = list[y].size();
    return dx != dy ? dx > dy : x > y;
  };
  // Mode 0: the probability that v's list gives its neighbour x.
  auto entry = [&](int32_t v, int32_t x) {
    double chosen = 0;
    bool first = true;
    for (auto [y, p] : list[v])
      if (y == x && (first || (pick == Pick::Low ? p < chosen : p > chosen))) {
        chosen = p;
        first = false;
      }
    return chosen;
  };
  int64_t count = 0;
  for (int32_t u : g.vertexLines) {
    std::map<int32_t, std::vector<double>> wedges;  // far vertex -> wedge probabilities
    for (auto [v, p1] : list[u]) {
      if (!above(u, v)) continue;
      for (auto [w, p2] : list[v]) {
        if (w == u || !above(u, w)) continue;
        wedges[w].push_back(mode == 0 ? entry(v, u) * entry(v, w) : p1 * p2);
      }
    }
    for (auto& [w, probs] : wedges)
      for (size_t i = 0; i < probs.size(); ++i)
        for (size_t j = i + 1; j < probs.size(); ++j) count += probs[i] * probs[j] >= t;
  }
  return count;
}

// The local counts of the sampling estimators, from their definitions, on the files g at threshold t (every
// butterfly qualifies when `certain`):
//   vertex   for every vertex id u: the pairs of two-step paths from u that end at the same vertex w != u,
//            a path u-v-w being an entry naming v in u's list and an entry naming w in v's list (the lists
//            that the store's rules at the top of this file build, repeated lines and loops included), a
//            pair counting when the product of its four probabilities reaches t. On a simple graph: the
//            butterflies through u;
//   edge     for every edge line i = a-b: the 4-cycles a-b-c-d-a through it over four distinct vertices,
//            each of the other three edges one edge line, the product of the four probabilities at least t.
//            On a simple graph: the butterflies through the edge. (ublse and blse differ from it where an
//            edge line is repeated: their merge pairs a repeated far vertex min(a, b) times.)
// Probabilities are meant to be dyadic, so that no grouping of a product can change a comparison with t.
struct LocalCounts {
  std::map<int32_t, int64_t> vertex;
  std::vector<int64_t> edge;
  int64_t ofVertex(int32_t id) const {
    auto it = vertex.find(id);
    return it == vertex.end() ? 0 : it->second;
  }
};

inline LocalCounts localCounts(const FileGraph& g, double t, bool certain = false) {
  struct Entry {
    int32_t v;
    double p;
  };
  std::map<int32_t, std::vector<Entry>> list;
  for (int32_t id : g.vertexLines) list[id];
  for (const FileGraph::Line& l : g.edgeLines) {
    list[l.a].push_back({l.b, l.p});
    list[l.b].push_back({l.a, l.p});
  }
  auto qualifies = [&](double product) { return certain || product >= t; };
  LocalCounts c;
  for (auto& [u, uList] : list) {
    std::map<int32_t, std::vector<double>> paths;  // far vertex -> path probabilities
    for (const Entry& uv : uList)
      for (const Entry& vw : list[uv.v])
        if (vw.v != u) paths[vw.v].push_back(uv.p * vw.p);
    int64_t n = 0;
    for (auto& [w, probs] : paths)
      for (size_t i = 0; i < probs.size(); ++i)
        for (size_t j = i + 1; j < probs.size(); ++j) n += qualifies(probs[i] * probs[j]);
    c.vertex[u] = n;
  }
  for (const FileGraph::Line& l : g.edgeLines) {
    const int32_t a = l.a, b = l.b;
    int64_t n = 0;
    if (a != b)
      for (const Entry& bc : list[b]) {
        if (bc.v == a || bc.v == b) continue;
        for (const Entry& cd : list[bc.v]) {
          if (cd.v == a || cd.v == b || cd.v == bc.v) continue;
          for (const Entry& da : list[cd.v])
            if (da.v == a) n += qualifies((l.p * bc.p) * (cd.p * da.p));
        }
      }
    c.edge.push_back(n);
  }
  return c;
}

// The butterflies of the files g at threshold t by ublocal's rule: a butterfly is four distinct vertices
// a-b-c-d-a and one edge line for each of its four edges (a line given twice makes two butterflies of
// every 4-cycle through it; a loop is in none); it qualifies when the product of its four probabilities
// reaches t. For every vertex id and every edge line: the qualifying butterflies through it and the sum
// of their probabilities; and the totals. Each butterfly is found from each of its four vertices, as a
// pair of two-step paths to the opposite vertex through two different middle vertices. Probabilities are
// meant to be dyadic, so that every product and every sum here is exact.
struct ButterflyCounts {
  int64_t total = 0;
  double expected = 0;
  std::map<int32_t, int64_t> vertex;
  std::map<int32_t, double> vertexExpected;
  std::vector<int64_t> edge;
  std::vector<double> edgeExpected;
};

inline ButterflyCounts butterflyCounts(const FileGraph& g, double t) {
  std::map<int32_t, std::vector<std::pair<int32_t, size_t>>> at;  // vertex -> (other end, line)
  for (int32_t id : g.vertexLines) at[id];
  for (size_t k = 0; k < g.edgeLines.size(); ++k) {
    const FileGraph::Line& l = g.edgeLines[k];
    if (l.a == l.b) continue;
    at[l.a].emplace_back(l.b, k);
    at[l.b].emplace_back(l.a, k);
  }
  ButterflyCounts c;
  c.edge.assign(g.edgeLines.size(), 0);
  c.edgeExpected.assign(g.edgeLines.size(), 0);
  struct Path {
    int32_t x, w;
    size_t l1, l2;
    double p;
  };
  for (auto& [u, lines] : at) {
    std::vector<Path> paths;
    for (auto [x, l1] : lines)
      for (auto [w, l2] : at[x])
        if (w != u) paths.push_back({x, w, l1, l2, g.edgeLines[l1].p * g.edgeLines[l2].p});
    c.vertex[u] = 0;
    c.vertexExpected[u] = 0;
    for (size_t i = 0; i < paths.size(); ++i)
      for (size_t j = i + 1; j < paths.size(); ++j) {
        const Path &a = paths[i], &b = paths[j];
        if (a.w != b.w || a.x == b.x || !(a.p * b.p >= t)) continue;
        const double prod = a.p * b.p;
        ++c.vertex[u];
        c.vertexExpected[u] += prod;
        for (size_t l : {a.l1, a.l2, b.l1, b.l2}) {
          ++c.edge[l];
          c.edgeExpected[l] += prod;
        }
        ++c.total;
        c.expected += prod;
      }
  }
  // found from each of its four vertices
  for (int64_t& n : c.edge) n /= 4;
  for (double& x : c.edgeExpected) x /= 4;
  c.total /= 4;
  c.expected /= 4;
  return c;
}

}  // namespace brute
