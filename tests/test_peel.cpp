// The bitruss and tip numbers of src/peel against their definitions, computed here by brute force on
// many small random multigraphs (repeated lines, loops, repeated vertex lines); K(a, b) closed forms; the
// same numbers at any worker count; the sides' odd cycles.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "graph_fixtures.h"
#include "peel/peel.h"
#include "peel/run.h"

namespace {

// The numbers the library gives for the files f at t, through ubpeel's steps (peel/run.h): per edge by line
// (file order), per vertex by id.
struct Peeled {
  std::vector<int64_t> byLine;
  std::map<int32_t, int64_t> byVertex;
};

Peeled runPeel(const brute::FileGraph& f, double t, bool perVertex) {
  Graph store;
  EXPECT_TRUE(loadGraph(store, f.vertexText(), f.edgeText(), t, false));
  PeelRunOptions options;
  options.perVertex = perVertex;
  const PeelRun r = peelOrdered(orderForPeel(store, t), t, options);
  EXPECT_FALSE(r.oddLine.has_value());
  Peeled out;
  if (perVertex) {
    for (size_t k = 0; k < r.ids.size(); ++k) out.byVertex[r.ids[k]] = r.number[k];
  } else {
    out.byLine = r.number;
  }
  return out;
}

// The butterflies of f that hold at t, by ublocal's rule: four distinct vertices a-b-c-d-a, one edge line
// for each edge (lines[i] joins vertex[i] and vertex[i + 1]). Whether one holds is the exact counters'
// product: from its vertex of highest priority (the larger degree among the lines at or above t, a loop
// counting twice, then the larger id) its two wedges to the opposite vertex.
struct Fly {
  std::array<size_t, 4> lines;
  std::array<int32_t, 4> vertex;
};

// Every butterfly of f by that rule, with its product as the exact counters group it (`held`) and as the
// other diagonal would (`other`).
struct Product {
  Fly fly;
  double held, other;
};

std::vector<Product> allButterflies(const brute::FileGraph& f, double t) {
  std::map<int32_t, std::vector<std::pair<int32_t, size_t>>> at;
  std::map<int32_t, int> degree;
  for (size_t k = 0; k < f.edgeLines.size(); ++k) {
    const auto& l = f.edgeLines[k];
    if (l.p < t) continue;
    ++degree[l.a];
    ++degree[l.b];
    if (l.a == l.b) continue;
    at[l.a].emplace_back(l.b, k);
    at[l.b].emplace_back(l.a, k);
  }
  auto above = [&](int32_t x, int32_t y) { return degree[x] != degree[y] ? degree[x] > degree[y] : x > y; };
  std::map<std::array<size_t, 4>, Fly> found;
  for (auto& [u, lines] : at)
    for (auto [x, l1] : lines)
      for (auto [w, l2] : at[x]) {
        if (w == u) continue;
        for (auto [y, l4] : lines) {
          if (y == x || y == w) continue;
          for (auto [z, l3] : at[y]) {
            if (z != w) continue;
            std::array<size_t, 4> key{l1, l2, l3, l4};
            std::sort(key.begin(), key.end());
            found[key] = Fly{{l1, l2, l3, l4}, {u, x, w, y}};
          }
        }
      }
  std::vector<Product> out;
  for (auto& [key, fly] : found) {
    int top = 0;
    for (int i = 1; i < 4; ++i)
      if (above(fly.vertex[i], fly.vertex[top])) top = i;
    double p[4];
    for (int i = 0; i < 4; ++i) p[i] = f.edgeLines[fly.lines[i]].p;
    // the diagonal of the top vertex: lines 0 and 1 meet at vertex 1, lines 3 and 0 at vertex 0
    const double ac = (p[0] * p[1]) * (p[2] * p[3]), bd = (p[0] * p[3]) * (p[1] * p[2]);
    const bool acTop = top % 2 == 0;
    out.push_back(Product{fly, acTop ? ac : bd, acTop ? bd : ac});
  }
  return out;
}

std::vector<Fly> butterflies(const brute::FileGraph& f, double t) {
  std::vector<Fly> out;
  for (const Product& b : allButterflies(f, t))
    if (b.held >= t) out.push_back(b.fly);
  return out;
}

// The bitruss number of every line straight from the definition: for k = 0, 1, ... the largest set of lines
// each in at least k butterflies of lines of the set (what is left once lines in fewer are dropped, again
// and again); a line's number is the last k whose set holds it.
std::vector<int64_t> bruteBitruss(const brute::FileGraph& f, double t) {
  const std::vector<Fly> flies = butterflies(f, t);
  const size_t m = f.edgeLines.size();
  std::vector<int64_t> number(m, 0);
  for (int64_t k = 1;; ++k) {
    std::vector<char> in(m, 1);
    for (bool dropped = true; dropped;) {
      dropped = false;
      std::vector<int64_t> c(m, 0);
      for (const Fly& b : flies) {
        bool all = true;
        for (size_t l : b.lines) all &= in[l] != 0;
        if (all)
          for (size_t l : b.lines) ++c[l];
      }
      for (size_t l = 0; l < m; ++l)
        if (in[l] && c[l] < k) in[l] = 0, dropped = true;
    }
    bool any = false;
    for (size_t l = 0; l < m; ++l)
      if (in[l]) number[l] = k, any = true;
    if (!any) return number;
  }
}

// The tip number of every vertex from the definition: the butterflies of a vertex u whose two vertices of
// u's side (u and the vertex opposite u) are in the set, the other side whole.
std::map<int32_t, int64_t> bruteTips(const brute::FileGraph& f, double t) {
  const std::vector<Fly> flies = butterflies(f, t);
  std::map<int32_t, int64_t> number;
  for (int32_t id : f.vertexLines) number[id] = 0;
  for (int64_t k = 1;; ++k) {
    std::set<int32_t> in(f.vertexLines.begin(), f.vertexLines.end());
    for (bool dropped = true; dropped;) {
      dropped = false;
      std::map<int32_t, int64_t> c;
      for (const Fly& b : flies)
        for (int i = 0; i < 4; ++i)
          if (in.count(b.vertex[i]) && in.count(b.vertex[(i + 2) % 4])) ++c[b.vertex[i]];
      for (auto it = in.begin(); it != in.end();)
        if (c[*it] < k) it = in.erase(it), dropped = true;
        else ++it;
    }
    if (in.empty()) return number;
    for (int32_t id : in) number[id] = k;
  }
}

// Random multigraphs whose probabilities are multiples of 1/8 (every product exact), at thresholds placed
// on products; some cases with every probability 1, where every butterfly holds.
brute::FileGraph randomCase(int maxSide, bool certain) {
  brute::FileGraph f = randomMultigraph(maxSide);
  if (certain)
    for (auto& l : f.edgeLines) l.p = 1;
  return f;
}

TEST(Peel, BitrussNumbersAreTheDefinitions) {
  std::srand(4101);
  for (int trial = 0; trial < 400; ++trial) {
    const bool certain = trial % 5 == 0;
    const brute::FileGraph f = randomCase(7, certain);
    const double t = certain ? (trial % 2 ? 1.0 : 0.5) : randomThreshold();
    EveryStepShared shared(1 + trial % 3);
    EXPECT_EQ(runPeel(f, t, false).byLine, bruteBitruss(f, t)) << "trial " << trial << ", t " << t << "\n"
                                                               << f.edgeText();
  }
}

TEST(Peel, TipNumbersAreTheDefinitions) {
  std::srand(4102);
  for (int trial = 0; trial < 400; ++trial) {
    const bool certain = trial % 5 == 0;
    const brute::FileGraph f = randomCase(7, certain);
    const double t = certain ? (trial % 2 ? 1.0 : 0.5) : randomThreshold();
    EveryStepShared shared(1 + trial % 3);
    EXPECT_EQ(runPeel(f, t, true).byVertex, bruteTips(f, t)) << "trial " << trial << ", t " << t << "\n"
                                                             << f.edgeText();
  }
}

// Denser graphs, so that the groups of wedges are long (the sweep over products, the middle vertices above
// both ends), with probabilities that are not dyadic: the brute force groups every product as the exact
// counters do, from the butterfly's vertex of highest priority, and the thresholds are such products:
// most often one that the two groupings of a butterfly's product round apart, the larger of the two, so
// that the butterfly holds only when grouped as the counts group it.
TEST(Peel, DenseGraphsGroupProductsAsTheCounts) {
  std::srand(4103);
  for (int trial = 0; trial < 40; ++trial) {
    brute::FileGraph f;
    const int a = 3 + std::rand() % 8, b = 3 + std::rand() % 8;
    for (int v = 0; v < a + b; ++v) f.vertexLines.push_back(v);
    for (int i = 0; i < a; ++i)
      for (int j = 0; j < b; ++j)
        if (std::rand() % 100 < 80) {
          const double p = trial % 2 ? (1 + std::rand() % 8) / 8.0 : 0.3 + (std::rand() % 700) / 1000.0;
          f.edgeLines.push_back({i, a + j, p});
          if (std::rand() % 10 == 0) f.edgeLines.push_back({a + j, i, p / 2});
        }
    double t = 0;
    std::vector<double> apart;  // the larger product of every butterfly whose two groupings round apart
    for (const Product& p : allButterflies(f, 0))
      if (p.held != p.other) apart.push_back(std::max(p.held, p.other));
    if (trial % 4 != 0 && !apart.empty()) t = apart[std::rand() % apart.size()];
    else if (trial % 4 != 0 && f.edgeLines.size() >= 4) {  // a product of four lines
      const auto& e = f.edgeLines;
      const size_t m = e.size();
      t = (e[std::rand() % m].p * e[std::rand() % m].p) * (e[std::rand() % m].p * e[std::rand() % m].p);
    }
    EveryStepShared shared(1 + trial % 3);
    EXPECT_EQ(runPeel(f, t, false).byLine, bruteBitruss(f, t)) << "trial " << trial << ", t " << t;
    EXPECT_EQ(runPeel(f, t, true).byVertex, bruteTips(f, t)) << "trial " << trial << ", t " << t;
  }
}

// K(a, b), every probability 1: every line's bitruss number (a - 1)(b - 1); a vertex of the a side has tip
// number (a - 1) * C(b, 2).
TEST(Peel, CompleteGraphs) {
  for (int a = 1; a <= 7; ++a)
    for (int b = 1; b <= 7; ++b)
      for (double t : {0.0, 1.0}) {
        const brute::FileGraph f = files(completeGraph(a, b, 1.0));
        const Peeled edges = runPeel(f, t, false), vertices = runPeel(f, t, true);
        const int64_t bitruss = int64_t(a - 1) * (b - 1);
        for (int64_t x : edges.byLine) EXPECT_EQ(x, bitruss) << "K(" << a << ", " << b << ")";
        for (int v = 0; v < a + b; ++v) {
          const int64_t mine = v < a ? a : b, other = v < a ? b : a;
          EXPECT_EQ(vertices.byVertex.at(v), (mine - 1) * other * (other - 1) / 2) << "K(" << a << ", " << b << "), " << v;
        }
      }
}

// Tip numbers far apart, more than the queue of counts holds at once (its window moves on): K(3, 300)
// beside a K(2, 2), every probability 1, at 1 and 3 workers.
TEST(Peel, CountsFarApart) {
  brute::FileGraph f;
  for (int v = 0; v < 307; ++v) f.vertexLines.push_back(v);
  for (int a = 0; a < 3; ++a)
    for (int b = 3; b < 303; ++b) f.edgeLines.push_back({a, b, 1.0});
  for (int a = 303; a < 305; ++a)
    for (int b = 305; b < 307; ++b) f.edgeLines.push_back({a, b, 1.0});
  for (int n : {1, 3}) {
    EveryStepShared shared(n);
    const Peeled vertices = runPeel(f, 0.0, true);
    for (int v = 0; v < 307; ++v) {
      const int64_t want = v < 3 ? 2 * (300 * 299 / 2) : v < 303 ? 299 * 3 : 1;
      EXPECT_EQ(vertices.byVertex.at(v), want) << v << ", " << n << " workers";
    }
  }
}

// A graph of some size, with repeated lines: the same numbers at 1, 2 and 3 workers, every step shared.
TEST(Peel, SameAtAnyWorkerCount) {
  std::srand(4104);
  brute::FileGraph f;
  for (int v = 0; v < 120; ++v) f.vertexLines.push_back(v);
  for (int k = 0; k < 2500; ++k)
    f.edgeLines.push_back({std::rand() % 40, 40 + std::rand() % 80, (1 + std::rand() % 8) / 8.0});
  for (double t : {0.0, 0.02, 0.1}) {
    Peeled one;
    {
      EveryStepShared shared(1);
      one = runPeel(f, t, false);
      one.byVertex = runPeel(f, t, true).byVertex;
    }
    for (int n : {2, 3}) {
      EveryStepShared shared(n);
      EXPECT_EQ(runPeel(f, t, false).byLine, one.byLine) << n << " workers, t " << t;
      EXPECT_EQ(runPeel(f, t, true).byVertex, one.byVertex) << n << " workers, t " << t;
    }
  }
}

// The odd cycles: the first line in file order whose two ends the colouring puts on one side.
TEST(Peel, OddCycleLine) {
  using Lines = std::vector<std::pair<Rank, Rank>>;
  struct Case {
    const char* name;
    Rank n;
    Lines lines;
    std::optional<size_t> want;
  };
  const std::vector<Case> cases = {
      {"no lines", 3, {}, std::nullopt},
      {"a square", 4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, std::nullopt},
      {"a square, a repeated line and a loop", 4, {{0, 1}, {1, 0}, {2, 2}, {1, 2}, {2, 3}, {3, 0}}, std::nullopt},
      {"a triangle", 3, {{0, 1}, {1, 2}, {2, 0}}, 1},
      {"a triangle below t", 3, {{~0, 1}, {~1, 2}, {2, 0}}, 1},
      {"a square and a pentagon apart", 9, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 4}}, 6},
  };
  for (const Case& c : cases) EXPECT_EQ(oddCycleLine(c.n, c.lines), c.want) << c.name;
}

}  // namespace
