// Local uncertain butterfly counts and sampling without replacement (the UBS estimators themselves:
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
#include "sampling/sampling.h"
#include "wedges/lists.h"

namespace {

// Sorted neighbour list from (id, probability) pairs, for the merge tests.
std::vector<Adj> adjList(std::vector<std::pair<int32_t, double>> entries) {
  std::vector<Adj> out;
  for (auto [v, p] : entries) out.push_back(Adj{v, p});
  return out;
}

int64_t merge(const std::vector<Adj>& a, const std::vector<Adj>& b, int32_t pivot, double exWProb, double t) {
  return vecIntersection(a.data(), a.data() + a.size(), b.data(), b.data() + b.size(), pivot, exWProb, t);
}

// K(2,3), ids 1..5: 1 and 2 on one side, 3, 4, 5 on the other, every probability 1.
const char* k23Vertices = "1\n2\n3\n4\n5\n";
const char* k23Edges = "1\t3\t1\n1\t4\t1\n1\t5\t1\n2\t3\t1\n2\t4\t1\n2\t5\t1\n";
// One butterfly 1-3-2-4, every probability 1.
const char* bflyVertices = "1\n2\n3\n4\n";
const char* bflyEdges = "1\t3\t1\n1\t4\t1\n2\t3\t1\n2\t4\t1\n";

}  // namespace

// ---- rSample ----------------------------------------------------------------------------------------

TEST(RSample, DrawsEveryPositionOnceThenReportsExhaustion) {
  srand(11);
  for (int32_t size : {1, 2, 7, 64, 65, 1000}) {
    DrawnSet set;
    std::set<int32_t> seen;
    for (int32_t k = 0; k < size; ++k) {
      int32_t p = rSample(size, set);
      ASSERT_GE(p, 0);
      ASSERT_LT(p, size);
      ASSERT_TRUE(seen.insert(p).second) << "position " << p << " drawn twice, size " << size;
      ASSERT_TRUE(set.contains(p));
    }
    EXPECT_EQ(set.count(), size);
    srand(99);  // an exhausted set draws no random number
    const int before = rand();
    srand(99);
    EXPECT_EQ(rSample(size, set), -1);
    EXPECT_EQ(rand(), before);
  }
  DrawnSet empty;
  EXPECT_EQ(rSample(0, empty), -1);
}

TEST(RSample, ClearForgetsTheDrawnPositions) {
  srand(5);
  DrawnSet set;
  for (int k = 0; k < 3; ++k) rSample(3, set);
  set.clear();
  EXPECT_EQ(set.count(), 0);
  for (int32_t p = 0; p < 3; ++p) EXPECT_FALSE(set.contains(p));
  std::set<int32_t> seen;
  for (int k = 0; k < 3; ++k) seen.insert(rSample(3, set));
  EXPECT_EQ(seen.size(), 3u);
}

// One rand() per attempt, the plain remainder, a redraw on a drawn position: the draws follow from the
// random stream alone.
TEST(RSample, FollowsTheRandomStreamAttemptByAttempt) {
  for (uint32_t seed : {1u, 2u, 99u}) {
    for (int32_t size : {3, 10, 37}) {
      srand(seed);
      std::vector<int32_t> expected;
      std::set<int32_t> drawn;
      while (static_cast<int32_t>(expected.size()) < size) {
        int32_t r = rand() % size;
        if (drawn.insert(r).second) expected.push_back(r);
      }
      const int after = rand();
      srand(seed);
      DrawnSet set;
      std::vector<int32_t> got;
      for (int32_t k = 0; k < size; ++k) got.push_back(rSample(size, set));
      EXPECT_EQ(got, expected);
      EXPECT_EQ(rand(), after) << "extra random numbers consumed";
    }
  }
}

// ---- vecIntersection --------------------------------------------------------------------------------

TEST(VecIntersection, Table) {
  struct Case {
    std::vector<Adj> a, b;
    int32_t pivot;
    double exWProb, t;
    int64_t expected;
  };
  const std::vector<Case> cases = {
      // shared 3 and 5; pivot 5 leaves 3
      {adjList({{1, 1}, {3, 1}, {5, 1}}), adjList({{3, 1}, {5, 1}, {7, 1}}), 5, 1, 0.5, 1},
      {adjList({{1, 1}, {3, 1}, {5, 1}}), adjList({{3, 1}, {5, 1}, {7, 1}}), 9, 1, 0.5, 2},
      // only the pivot is shared
      {adjList({{2, 1}, {4, 1}}), adjList({{4, 1}, {6, 1}}), 4, 1, 0, 0},
      {adjList({}), adjList({{4, 1}}), 9, 1, 0, 0},
      {adjList({{4, 1}}), adjList({}), 9, 1, 0, 0},
      // (0.5 * 0.5) * 0.5 = 0.125: equality passes, just above fails
      {adjList({{3, 0.5}}), adjList({{3, 0.5}}), 9, 0.5, 0.125, 1},
      {adjList({{3, 0.5}}), adjList({{3, 0.5}}), 9, 0.5, 0.126, 0},
      // each match is tested by itself
      {adjList({{3, 1}, {5, 0.25}}), adjList({{3, 1}, {5, 1}}), 9, 1, 0.5, 1},
      // repeated neighbour: matched min(a, b) times, occurrences paired in list order
      {adjList({{3, 1}, {3, 1}}), adjList({{3, 1}}), 9, 1, 0.5, 1},
      {adjList({{3, 1}, {3, 1}}), adjList({{3, 1}, {3, 1}}), 9, 1, 0.5, 2},
      {adjList({{3, 1}, {3, 0.25}}), adjList({{3, 1}, {3, 1}}), 9, 1, 0.5, 1},
      // negative ids compare signed
      {adjList({{-5, 1}, {2, 1}}), adjList({{-5, 1}, {2, 1}}), 9, 1, 1, 2},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    EXPECT_EQ(merge(c.a, c.b, c.pivot, c.exWProb, c.t), c.expected) << "case " << k;
  }
}

// Long and short lists merged both ways round (the long one is searched rather than walked), with
// repeated ids and the pivot in either list, against the definition: for each id other than the pivot,
// the k-th occurrences in the two lists pair up, and a pair counts when (p2 * p1) * exWProb >= t.
TEST(VecIntersection, SkewedListsMatchThePairingOfOccurrences) {
  static const double probs[] = {1, 0.5, 0.25, 0.75, 0.125};
  srand(321);
  for (int round = 0; round < 2000; ++round) {
    auto randomList = [](int n) {
      std::vector<Adj> l;
      for (int k = 0; k < n; ++k) l.push_back(Adj{rand() % 60 - 10, probs[rand() % 5]});
      std::stable_sort(l.begin(), l.end(), PairComp());
      return l;
    };
    const int n1 = round % 3 == 0 ? rand() % 4 : rand() % 200;
    const int n2 = round % 3 == 1 ? rand() % 4 : rand() % 200;
    const std::vector<Adj> a = randomList(n1), b = randomList(n2);
    const int32_t pivot = rand() % 60 - 10;
    const double exWProb = probs[rand() % 5];
    const double t = randomThreshold();
    int64_t want = 0;
    for (int32_t x = -10; x < 50; ++x) {
      if (x == pivot) continue;
      std::vector<double> pa, pb;
      for (const Adj& e : a)
        if (e.v == x) pa.push_back(e.p);
      for (const Adj& e : b)
        if (e.v == x) pb.push_back(e.p);
      for (size_t k = 0; k < std::min(pa.size(), pb.size()); ++k) want += (pb[k] * pa[k]) * exWProb >= t;
    }
    ASSERT_EQ(merge(a, b, pivot, exWProb, t), want) << "round " << round;
  }
}

// ---- local counts on drawn graphs -------------------------------------------------------------------

namespace {

// Each test's graph, threshold and scratch, handed to the local counts: ublsv(i) and ublse(e) below are
// the kernels called on them.
class LocalCounts : public LocalCountTest {
 protected:
  int64_t ublsv(VertexIndex node) { return ::ublsv(store, t, node, scratch); }
  int64_t ublse(int32_t edge) { return ::ublse(store, t, edge, scratch); }
  std::function<int64_t(int32_t)> vertexCount() {
    return [this](int32_t i) { return ublsv(i); };
  }
  std::function<int64_t(int32_t)> edgeCount() {
    return [this](int32_t e) { return ublse(e); };
  }
  int64_t ublseByMerge(int32_t edge) const;
};

}  // namespace

//   1 --- 3
//     \ /
//     / \          every edge 1, t = 0.5: one butterfly 1-3-2-4
//   2 --- 4
TEST_F(LocalCounts, OneButterfly) {
  load(bflyVertices, bflyEdges, 0.5);
  for (int32_t id : {1, 2, 3, 4}) EXPECT_EQ(ublsv(idx(id)), 1) << "vertex " << id;
  for (int32_t e = 0; e < 4; ++e) EXPECT_EQ(ublse(e), 1) << "edge " << e;
}

// The same butterfly with every edge 0.8 at t = 0.5: edges (0.8) and wedges (0.64) pass, the
// butterfly (0.4096) does not.
TEST_F(LocalCounts, ButterflyBelowThreshold) {
  load(bflyVertices, "1\t3\t0.8\n1\t4\t0.8\n2\t3\t0.8\n2\t4\t0.8\n", 0.5);
  for (int32_t id : {1, 2, 3, 4}) EXPECT_EQ(ublsv(idx(id)), 0) << "vertex " << id;
  for (int32_t e = 0; e < 4; ++e) EXPECT_EQ(ublse(e), 0) << "edge " << e;
}

//     1       2
//    /|\     /|\       K(2,3), every edge 1, t = 1 (equality passes): 3 butterflies
//   3 4 5   3 4 5
TEST_F(LocalCounts, K23AtThresholdOne) {
  load(k23Vertices, k23Edges, 1);
  EXPECT_EQ(ublsv(idx(1)), 3);
  EXPECT_EQ(ublsv(idx(2)), 3);
  for (int32_t id : {3, 4, 5}) EXPECT_EQ(ublsv(idx(id)), 2) << "vertex " << id;
  for (int32_t e = 0; e < 6; ++e) EXPECT_EQ(ublse(e), 2) << "edge " << e;
}

//   1 === 2 --- 3    the edge 1-2 given twice, every probability 1, t = 0.5
TEST_F(LocalCounts, RepeatedEdge) {
  load("1\n2\n3\n", "1\t2\t1\n2\t1\t1\n2\t3\t1\n", 0.5);
  EXPECT_EQ(ublsv(idx(1)), 1);
  EXPECT_EQ(ublsv(idx(2)), 0);
  EXPECT_EQ(ublsv(idx(3)), 1);
  for (int32_t e = 0; e < 3; ++e) EXPECT_EQ(ublse(e), 0) << "edge " << e;
}

//   1 -0.25- 3      the butterfly 1-3-2-4 with the edge 1-3 at 0.25; vertex 8 hangs off 4 at 0.25;
//     \     /       vertex 9 has no edge
//      2 - 4 - 8
TEST_F(LocalCounts, EdgesBelowThresholdAndLoneVertices) {
  load("1\n2\n3\n4\n8\n9\n", "1\t3\t0.25\n1\t4\t1\n2\t3\t1\n2\t4\t1\n8\t4\t0.25\n", 0.5);
  EXPECT_EQ(ublse(0), 0);
  EXPECT_EQ(ublse(4), 0);
  for (int32_t id : {1, 2, 3, 4, 8, 9}) EXPECT_EQ(ublsv(idx(id)), 0) << "vertex " << id;
  t = 0.25;  // now the butterfly (0.25) reaches t; the edge to 8 lies in none
  for (int32_t id : {1, 2, 3, 4}) EXPECT_EQ(ublsv(idx(id)), 1) << "vertex " << id;
  EXPECT_EQ(ublsv(idx(8)), 0);
  EXPECT_EQ(ublsv(idx(9)), 0);
  EXPECT_EQ(ublse(0), 1);
  EXPECT_EQ(ublse(4), 0);
}

// Every vertex's and every edge's count against the brute force on many random graphs (ids negative too,
// lines shuffled, edge lines naming either side first) and thresholds: 0, 1, products of four
// probabilities (equality) and values between.
TEST_F(LocalCounts, MatchBruteForceOnRandomGraphs) {
  srand(2024);
  for (int round = 0; round < 400; ++round) {
    const TestGraph g = randomGraph(6);
    const double th = round % 2 ? randomThreshold() : (round % 4 ? 1.0 : 0.0);
    const brute::FileGraph f = files(g);
    ASSERT_TRUE(loadFiles(f, th));
    rangeOfRound(round);
    ASSERT_TRUE(localCountsMatch(store, brute::localCounts(f, th), vertexCount(), edgeCount(), bruteCount(g, th)))
        << "round " << round << " t " << th;
  }
}

// Every vertex's count against the brute force on random files with repeated vertex lines, repeated edge
// lines and loops: the pairs of two-step paths from the vertex, each copy of an edge its own path.
TEST_F(LocalCounts, VertexCountsMatchBruteForceOnMultigraphs) {
  srand(2025);
  for (int round = 0; round < 300; ++round) {
    const brute::FileGraph f = randomMultigraph(6);
    const double th = randomThreshold();
    ASSERT_TRUE(loadFiles(f, th));
    rangeOfRound(round);
    ASSERT_TRUE(localCountsMatch(store, brute::localCounts(f, th), vertexCount())) << "round " << round << " t " << th;
  }
}

// Hubs joined to most of the other side next to vertices of degree 1 or 2, so that lists of very
// different lengths meet in the edge counts.
TEST_F(LocalCounts, HubsMatchBruteForce) {
  srand(77);
  for (int round = 0; round < 40; ++round) {
    const TestGraph g = hubGraph(40, 90, 5);
    const double th = randomThreshold();
    const brute::FileGraph f = files(g);
    ASSERT_TRUE(loadFiles(f, th));
    rangeOfRound(round);
    ASSERT_TRUE(localCountsMatch(store, brute::localCounts(f, th), vertexCount(), edgeCount())) << "round " << round << " t " << th;
  }
}

// Hubs of about 360 beside vertices of degree about 6: a right vertex joined to one hub and a small
// vertex meets few far vertices before the hub's list, which is then searched for them rather than walked,
// and an edge at a hub searches the hub's list rather than marking it.
TEST_F(LocalCounts, LongHubListsSearchedMatchBruteForce) {
  srand(78);
  for (int round = 0; round < 3; ++round) {
    const TestGraph g = hubGraph(600, 60, 1);
    const double th = round ? randomThreshold() : 0;
    const brute::FileGraph f = files(g);
    ASSERT_TRUE(loadFiles(f, th));
    // Also in passes over 100 far vertices at a time: the hub's part of each pass is searched.
    for (VertexIndex range : {kFarRange, 100}) {
      scratch.range = range;
      ASSERT_TRUE(localCountsMatch(store, brute::localCounts(f, th), vertexCount(), edgeCount(), bruteCount(g, th)))
          << "round " << round << " t " << th << " range " << range;
    }
  }
}

// ublse by its definition: walk the endpoint v of smaller degree (n2 on ties), merge the other endpoint's
// list with each far vertex's list through vecIntersection.
int64_t LocalCounts::ublseByMerge(int32_t edge) const {
  const NodeMap& nodeMap = store.nodeMap;
  const Edge& e = store.allEdges[static_cast<size_t>(edge)];
  if (e.prob < t) return 0;
  const auto [u, v] = edgeEnds(e, nodeMap);
  int64_t count = 0;
  for (const Adj* a = nodeMap.begin(v); a != nodeMap.end(v); ++a) {
    if (a->v == u || !(a->p * e.prob >= t)) continue;
    count += vecIntersection(nodeMap.begin(u), nodeMap.end(u), nodeMap.begin(a->v), nodeMap.end(a->v), v,
                             a->p * e.prob, t);
  }
  return count;
}

// The marking count walks whichever endpoint is cheaper and must still group every product as the
// definition does: non-dyadic probabilities (some outside [0, 1] in half the rounds), thresholds on
// products of either grouping, hubs beside small vertices so that both sides get walked, and repeated
// edges in some rounds (where the lists are merged).
TEST_F(LocalCounts, EdgeCountsGroupProductsAsTheMerge) {
  srand(555);
  for (int round = 0; round < 300; ++round) {
    TestGraph g;
    for (int32_t r = 100; r < 100 + 4 + rand() % 20; ++r) g.right.push_back(r);
    for (int32_t l = 0; l < 3 + rand() % 5; ++l) g.left.push_back(l);
    const bool wide = round % 2;
    for (int32_t l : g.left)
      for (int32_t r : g.right)
        if (rand() % 100 < (l < 2 ? 80 : 25)) g.edge[{l, r}] = (rand() % 1000001) / (wide ? 600000.0 : 1000000.0);
    std::vector<double> products;
    for (auto& [k1, p1] : g.edge)
      for (auto& [k2, p2] : g.edge)
        if (k1.first == k2.first && k1.second != k2.second)
          for (int32_t l : g.left) {
            const double a = g.p(l, k1.second), b = g.p(l, k2.second);
            if (l != k1.first && a >= 0 && b >= 0) {
              products.push_back((a * b) * (p1 * p2));
              products.push_back((p1 * a) * (p2 * b));
            }
          }
    t = products.empty() || rand() % 4 == 0 ? (rand() % 100) / 200.0 : products[rand() % products.size()];
    std::string edges = g.edgeText(true);
    if (round % 5 == 0 && !g.edge.empty()) edges += g.edgeText(false).substr(0, g.edgeText(false).find('\n') + 1);
    ASSERT_TRUE(loadGraph(store, g.vertexText(), edges));
    for (size_t e = 0; e < store.allEdges.size(); ++e) {
      ASSERT_EQ(ublse(static_cast<int32_t>(e)), ublseByMerge(static_cast<int32_t>(e)))
          << "round " << round << " edge " << e << " t " << t;
    }
  }
}

// A sample dealt out to 1 to 6 processes: every position goes to exactly one process's slices, in draw
// order, and the counts gathered process after process come back in draw order (each count here is a
// number of its own, so a count put back in the wrong place shows).
TEST(SampleDeal, EveryPositionOnceAndBackInDrawOrder) {
  std::srand(41);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint64_t> work(static_cast<size_t>(std::rand() % 60));
    for (auto& w : work) w = 1 + (std::rand() % 20 == 0 ? std::rand() % 100000 : std::rand() % 50);
    const size_t parts = 1 + static_cast<size_t>(std::rand() % 6);
    const SampleDeal deal(work, parts);
    std::vector<int> seen(work.size(), 0);
    std::vector<int64_t> gathered;
    for (uint32_t k = 0; k < parts; ++k) {
      size_t previous = 0, count = 0;
      for (const auto& [first, last] : deal.slicesOf(k)) {
        EXPECT_LT(first, last);
        EXPECT_LE(previous, first) << "slices out of draw order";
        previous = last;
        for (size_t i = first; i < last; ++i) {
          ++seen[i];
          ++count;
          gathered.push_back(1000 + static_cast<int64_t>(i));
        }
      }
      EXPECT_EQ(count, deal.sizes()[k]);
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(work.size())) << "round " << round;
    std::vector<int64_t> local;
    deal.putBack(gathered, local);
    ASSERT_EQ(local.size(), work.size());
    for (size_t i = 0; i < local.size(); ++i) EXPECT_EQ(local[i], 1000 + static_cast<int64_t>(i)) << "round " << round;
  }
}
