// Certain local butterfly counts and the qualifying proportion alpha (the PES estimators themselves:
// test_estimators.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "graph_fixtures.h"
#include "proportion/proportion.h"
#include "sampling/sampling.h"
#include "wedges/lists.h"

namespace {

// Each test's graph, threshold and scratch, handed to the kernels: blsv(i), blse(e) and propEs() below are
// the kernels called on them.
class Kernels : public LocalCountTest {
 protected:
  DrawnSet trial;

  int64_t blsv(VertexIndex node) { return ::blsv(store, node, scratch); }
  int64_t blse(int32_t edge) { return ::blse(store, edge, scratch); }
  double propEs() { return ::propEs(store, t, trial); }
  std::function<int64_t(int32_t)> vertexCount() {
    return [this](int32_t i) { return blsv(i); };
  }
  std::function<int64_t(int32_t)> edgeCount() {
    return [this](int32_t e) { return blse(e); };
  }
};
class CertainLocalCounts : public Kernels {};
class PropEs : public Kernels {};

std::vector<Adj> ids(std::vector<int32_t> vs) {
  std::vector<Adj> out;
  for (int32_t v : vs) out.push_back(Adj{v, 0.5});
  return out;
}

int64_t merge(const std::vector<Adj>& a, const std::vector<Adj>& b, int32_t pivot) {
  return certainVecIntersection(a.data(), a.data() + a.size(), b.data(), b.data() + b.size(), pivot);
}

// n edges between n distinct vertex pairs (a matching), with the given probabilities.
std::string matchingEdges(const std::vector<double>& probs) {
  std::string s;
  for (size_t i = 0; i < probs.size(); ++i)
    s += std::to_string(2 * i) + "\t" + std::to_string(2 * i + 1) + "\t" + std::to_string(probs[i]) + "\n";
  return s;
}

std::string vertexRange(int32_t from, int32_t to) {
  std::string s;
  for (int32_t id = from; id <= to; ++id) s += std::to_string(id) + "\n";
  return s;
}


}  // namespace

// ---- certainVecIntersection -------------------------------------------------------------------------

TEST(CertainVecIntersection, Table) {
  struct Case {
    std::vector<int32_t> a, b;
    int32_t pivot;
    int64_t expected;
  };
  const std::vector<Case> cases = {
      {{1, 3, 5}, {3, 5, 7}, 5, 1},  {{1, 3, 5}, {3, 5, 7}, 9, 2}, {{3, 3}, {3}, 9, 1},
      {{3, 3}, {3, 3}, 9, 2},        {{}, {3}, 9, 0},              {{3}, {}, 9, 0},
      {{2, 4}, {4, 6}, 4, 0},        {{-7, 0, 4}, {-7, 4}, 9, 2},  {{1, 2, 3, 4}, {0, 2, 4, 6}, 2, 1},
  };
  for (size_t k = 0; k < cases.size(); ++k)
    EXPECT_EQ(merge(ids(cases[k].a), ids(cases[k].b), cases[k].pivot), cases[k].expected) << "case " << k;
}

// Long and short lists merged both ways round, with repeated ids and the pivot in either list, against
// the size of the multiset intersection without the pivot.
TEST(CertainVecIntersection, SkewedListsMatchTheMultisetIntersection) {
  srand(654);
  for (int round = 0; round < 2000; ++round) {
    auto randomList = [](int n) {
      std::vector<int32_t> l;
      for (int k = 0; k < n; ++k) l.push_back(rand() % 60 - 10);
      std::sort(l.begin(), l.end());
      return l;
    };
    const std::vector<int32_t> a = randomList(round % 3 == 0 ? rand() % 4 : rand() % 200);
    const std::vector<int32_t> b = randomList(round % 3 == 1 ? rand() % 4 : rand() % 200);
    const int32_t pivot = rand() % 60 - 10;
    int64_t want = 0;
    for (int32_t x = -10; x < 50; ++x)
      if (x != pivot) want += std::min(std::count(a.begin(), a.end(), x), std::count(b.begin(), b.end(), x));
    ASSERT_EQ(merge(ids(a), ids(b), pivot), want) << "round " << round;
  }
}

// ---- blsv / blse ------------------------------------------------------------------------------------

// K(a,b), every edge present: a vertex on the a side lies in (a - 1) C(b, 2) butterflies, an edge in
// (a - 1)(b - 1). Probabilities and t make no difference.
TEST_F(CertainLocalCounts, CompleteGraphs) {
  struct Case {
    int a, b;
  };
  for (Case c : {Case{2, 2}, Case{2, 3}, Case{3, 3}, Case{3, 5}}) {
    ASSERT_TRUE(completeGraph(c.a, c.b, 0.125).load(store, 1));  // every butterfly far below t
    for (int32_t i = 0; i < c.a; ++i) EXPECT_EQ(blsv(idx(i)), (c.a - 1) * c.b * (c.b - 1) / 2);
    for (int32_t j = c.a; j < c.a + c.b; ++j) EXPECT_EQ(blsv(idx(j)), (c.b - 1) * c.a * (c.a - 1) / 2);
    for (size_t e = 0; e < store.allEdges.size(); ++e)
      EXPECT_EQ(blse(static_cast<int32_t>(e)), (c.a - 1) * (c.b - 1));
  }
}

//   1 --- 3
//     \ /        one butterfly with an edge of probability 0; 9 has no edge; 8 hangs off 4 only
//     / \ .
//   2 --- 4 --- 8
TEST_F(CertainLocalCounts, ZeroProbabilityAndLoneVertices) {
  load("1\n2\n3\n4\n8\n9\n", "1\t3\t0\n1\t4\t1\n2\t3\t1\n2\t4\t1\n8\t4\t1\n", 0.5);
  for (int32_t id : {1, 2, 3, 4}) EXPECT_EQ(blsv(idx(id)), 1) << "vertex " << id;
  EXPECT_EQ(blsv(idx(8)), 0);
  EXPECT_EQ(blsv(idx(9)), 0);
  for (int32_t e = 0; e < 4; ++e) EXPECT_EQ(blse(e), 1);
  EXPECT_EQ(blse(4), 0);
  for (int32_t notAVertex : {-1, 6, 1 << 30}) EXPECT_EQ(blsv(notAVertex), 0);
}

//   1 === 2 --- 3    the edge 1-2 given twice: the two copies pair like two wedges at 1 and 3
TEST_F(CertainLocalCounts, RepeatedEdge) {
  load("1\n2\n3\n", "1\t2\t1\n2\t1\t1\n2\t3\t1\n", 0.5);
  EXPECT_EQ(blsv(idx(1)), 1);
  EXPECT_EQ(blsv(idx(2)), 0);
  EXPECT_EQ(blsv(idx(3)), 1);
  for (int32_t e = 0; e < 3; ++e) EXPECT_EQ(blse(e), 0);
}

// Every vertex's and every edge's count against the brute force on random graphs (ids negative too, lines
// shuffled, edge lines naming either side first), whatever t is: the sums over all vertices and all edges
// are four times the certain count.
TEST_F(CertainLocalCounts, MatchBruteForceOnRandomGraphs) {
  srand(5150);
  for (int round = 0; round < 300; ++round) {
    const TestGraph g = randomGraph(6);
    const double th = randomThreshold();
    const brute::FileGraph f = files(g);
    ASSERT_TRUE(loadFiles(f, th));
    rangeOfRound(round);
    ASSERT_TRUE(localCountsMatch(store, brute::localCounts(f, th, /*certain=*/true), vertexCount(), edgeCount(),
                                 bruteCount(g, 0, /*certain=*/true)))
        << "round " << round;
  }
}

// Every vertex's count against the brute force on random files with repeated vertex lines, repeated edge
// lines and loops: the pairs of two-step paths from the vertex, each copy of an edge its own path.
TEST_F(CertainLocalCounts, VertexCountsMatchBruteForceOnMultigraphs) {
  srand(5151);
  for (int round = 0; round < 300; ++round) {
    const brute::FileGraph f = randomMultigraph(6);
    ASSERT_TRUE(loadFiles(f, randomThreshold()));
    rangeOfRound(round);
    ASSERT_TRUE(localCountsMatch(store, brute::localCounts(f, 0, /*certain=*/true), vertexCount())) << "round " << round;
  }
}

// Hubs of about 360 beside vertices of degree about 6, whose long lists are searched rather than walked
// or marked: every count against the brute force.
TEST_F(CertainLocalCounts, LongHubListsSearchedMatchBruteForce) {
  srand(5152);
  for (int round = 0; round < 2; ++round) {
    const TestGraph g = hubGraph(600, 60, 1);
    const brute::FileGraph f = files(g);
    ASSERT_TRUE(loadFiles(f, 0.5));
    // Also in passes over 100 far vertices at a time: the hub's part of each pass is searched.
    for (VertexIndex range : {kFarRange, 100}) {
      scratch.range = range;
      ASSERT_TRUE(localCountsMatch(store, brute::localCounts(f, 0, /*certain=*/true), vertexCount(), edgeCount(),
                                   bruteCount(g, 0, /*certain=*/true)))
          << "round " << round << " range " << range;
    }
  }
}

// Hubs beside vertices of degree 1 or 2, so that the edge count walks either endpoint, with repeated
// edges in some rounds (where the lists are merged): every edge's count against the merge of its
// definition.
TEST_F(CertainLocalCounts, EdgeCountsOnHubsMatchTheMerge) {
  srand(808);
  for (int round = 0; round < 100; ++round) {
    const TestGraph g = hubGraph(30, 85, 10, 0.5);
    std::string edges = g.edgeText(true);
    if (round % 4 == 0) edges += edges.substr(0, edges.find('\n') + 1);
    ASSERT_TRUE(loadGraph(store, g.vertexText(), edges));
    for (size_t e = 0; e < store.allEdges.size(); ++e) {
      const auto [u, v] = edgeEnds(store.allEdges[e], store.nodeMap);
      int64_t want = 0;
      for (const Adj* a = store.nodeMap.begin(v); a != store.nodeMap.end(v); ++a)
        if (a->v != u)
          want += certainVecIntersection(store.nodeMap.begin(u), store.nodeMap.end(u), store.nodeMap.begin(a->v), store.nodeMap.end(a->v), v);
      ASSERT_EQ(blse(static_cast<int32_t>(e)), want) << "round " << round << " edge " << e;
    }
  }
}

// ---- propEs -----------------------------------------------------------------------------------------

TEST_F(PropEs, TrialCounts) {
  EXPECT_EQ(propEsTrials(0), 0);
  EXPECT_EQ(propEsTrials(1), 1);
  EXPECT_EQ(propEsTrials(2), 15);
  EXPECT_EQ(propEsTrials(3), 80);
  EXPECT_EQ(propEsTrials(4), 252);
  EXPECT_EQ(propEsTrials(100), 16384 - 3);
  EXPECT_EQ(propEsTrials(128), 16384 - 1);
  EXPECT_EQ(propEsTrials(1000), 16384 - 1);
  EXPECT_EQ(propEsTrials(700000), 16384 - 1);
  // Around the first 16384 the long double rounding of each step decides: double precision would give
  // 16384 at 110219 already, and ((pop + x) - 1) grouped as (pop + (x - 1)) would give it at 741460.
  EXPECT_EQ(propEsTrials(110219), 16384 - 1);
  EXPECT_EQ(propEsTrials(741455), 16384 - 1);
  EXPECT_EQ(propEsTrials(741456), 16384);
  EXPECT_EQ(propEsTrials(741460), 16384 - 1);
  EXPECT_EQ(propEsTrials(1000000), 16384);
  for (uint64_t m : {5ull, 17ull, 99ull, 1000000ull, 10000000ull, 1ull << 31, 1ull << 40})
    EXPECT_LE(propEsTrials(m), 16384) << m;
  for (uint64_t m = 1; m < 2000; ++m) EXPECT_LE(propEsTrials(m), propEsTrials(m + 1)) << m;
}

TEST_F(PropEs, AlphaIsOneWhenEveryTrialPasses) {
  load(vertexRange(0, 19), matchingEdges({0.1, 0.2, 0.3, 0.9, 0.5, 0.6}), 0);
  srand(1);
  EXPECT_EQ(propEs(), 1.0);
  load(vertexRange(0, 19), matchingEdges({1, 1, 1, 1, 1}), 1);  // all 1: passes for any t in [0, 1]
  EXPECT_EQ(propEs(), 1.0);
  t = 0.37;
  EXPECT_EQ(propEs(), 1.0);
}

// t = 1 and every probability below 1: every trial ends at its first draw, so propEs consumes exactly
// one random number per trial.
TEST_F(PropEs, AlphaIsZeroAtThresholdOneAndStopsAtTheFirstFailure) {
  load(vertexRange(0, 19), matchingEdges({0.5, 0.999, 0.25, 0.75, 0.125}), 1);
  srand(9);
  for (int32_t k = 0; k < propEsTrials(5); ++k) rand();
  const int after = rand();
  srand(9);
  EXPECT_EQ(propEs(), 0.0);
  EXPECT_EQ(rand(), after);
}

// Four edges whose product is exactly t: every trial draws all four (in some order) and passes, since
// equality goes on. Just above the product, every trial fails.
TEST_F(PropEs, ProductEqualToThresholdPasses) {
  load(vertexRange(0, 19), matchingEdges({1, 0.5, 0.5, 0.75}), 0.1875);
  srand(4);
  EXPECT_EQ(propEs(), 1.0);
  t = 0.19;
  EXPECT_EQ(propEs(), 0.0);
}

// A trial fails at its first product below t; alpha counts the passing trials among all of them.
// Reproduces the draws of every trial from the random stream.
TEST_F(PropEs, AlphaFollowsTheTrials) {
  const std::vector<double> probs = {1, 0.5, 0.75, 0.25, 1, 0.125, 0.5, 1, 0.75};
  load(vertexRange(0, 19), matchingEdges(probs), 0.25);
  const int32_t size = static_cast<int32_t>(probs.size());
  srand(61);
  int32_t suc = 0;
  const int32_t trials = propEsTrials(probs.size());
  for (int32_t k = 0; k < trials; ++k) {
    std::set<int32_t> drawn;
    double prod = 0;
    bool pass = true;
    for (int d = 0; d < 4 && pass; ++d) {
      int32_t r;
      do r = rand() % size;
      while (!drawn.insert(r).second);
      prod = d == 0 ? probs[r] : probs[r] * prod;
      pass = prod >= t;
    }
    suc += pass;
  }
  const int after = rand();
  srand(61);
  EXPECT_EQ(propEs(), static_cast<double>(suc) / trials);
  EXPECT_EQ(rand(), after);
  EXPECT_GT(suc, 0);
  EXPECT_LT(suc, trials);
}

// Fewer than four edges: every trial needs a fourth distinct edge that does not exist, and fails; no
// edges at all gives alpha 0 rather than 0 / 0.
TEST_F(PropEs, FewerThanFourEdges) {
  for (size_t m = 1; m <= 3; ++m) {
    load(vertexRange(0, 9), matchingEdges(std::vector<double>(m, 1.0)), 0);
    srand(2);
    EXPECT_EQ(propEs(), 0.0) << m << " edges";
  }
  load(vertexRange(0, 9), "", 0);
  EXPECT_EQ(propEs(), 0.0);
}

// Alpha against its definition, computed apart from propEs: with every probability in [0, 1] a trial's
// running product only falls, so a trial passes exactly when the product of its four distinct edges reaches
// t, and the four are a uniform draw among the 4-edge subsets of the edge list. The exact alpha is thus the
// share of those subsets whose product reaches t, counted here by brute force. Over a fixed set of seeds the
// mean of propEs's estimates, S seeds of N trials each, has standard error sqrt(a (1 - a) / (S N)); it must
// lie within 4 of them (about 0.004 here) of the exact a. A trial of three draws or of five, a strict
// comparison with t, or draws with replacement would move the mean by 0.014 to 0.3 in these cases.
TEST_F(PropEs, MeanOverSeedsIsTheShareOfFourEdgeSubsetsReachingT) {
  struct Case {
    std::vector<double> probs;  // dyadic: every product is exact, so equality with t is met exactly
    double t;
  };
  const std::vector<Case> cases = {
      {{1, 1, 0.5, 0.5, 0.5, 0.25, 0.25, 1}, 0.125},
      {{1, 0.5, 0.5, 0.75, 0.25, 1, 0.5, 0.875, 0.625, 0.5}, 0.125},
      {{1, 0.5, 0.5, 0.75, 0.25, 1, 0.5, 0.875, 0.625, 0.5}, 0.0625},
  };
  const int seeds = 40;
  for (size_t k = 0; k < cases.size(); ++k) {
    const std::vector<double>& p = cases[k].probs;
    const size_t m = p.size();
    int64_t subsets = 0, reaching = 0;
    for (size_t a = 0; a < m; ++a)
      for (size_t b = a + 1; b < m; ++b)
        for (size_t c = b + 1; c < m; ++c)
          for (size_t d = c + 1; d < m; ++d) {
            ++subsets;
            reaching += p[a] * p[b] * p[c] * p[d] >= cases[k].t;
          }
    const double exact = static_cast<double>(reaching) / static_cast<double>(subsets);
    load(vertexRange(0, 2 * static_cast<int32_t>(m)), matchingEdges(p), cases[k].t);
    double sum = 0;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
      srand(seed);
      sum += propEs();
    }
    const double trials = static_cast<double>(seeds) * propEsTrials(m);
    const double tolerance = 4 * std::sqrt(exact * (1 - exact) / trials);
    EXPECT_NEAR(sum / seeds, exact, tolerance) << "case " << k << ": " << reaching << " of " << subsets
                                               << " subsets reach t";
  }
}
