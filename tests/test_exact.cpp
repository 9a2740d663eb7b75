// Exact counters: vertex priority, the baseline, the sorted pair counting and the pruned counters.
#include <gtest/gtest.h>

#include "exact/exact.h"
#include "graph_fixtures.h"

namespace {

// Runs exact mode 0, 1 or 2 (ordering pass and counter) on the graph in the store.
int64_t countLoaded(int mode) {
  if (mode == 2) {
    initialiseEP();
    return vornaep();
  }
  initialiseVP();
  return mode == 0 ? ubfc() : vornavp();
}

int64_t countMode(const TestGraph& g, double threshold, int mode, bool shuffle = false) {
  bool ok = g.load(threshold, /*prune=*/mode != 0, shuffle);
  EXPECT_TRUE(ok);
  return countLoaded(mode);
}

// ---- vertex priority --------------------------------------------------------------------------------

// 1 - 3, 1 - 4, 2 - 3 : degrees 1:2, 2:1, 3:2, 4:1
TEST(VertexPriority, DegreeFirstThenId) {
  ASSERT_TRUE(loadGraph("1\n2\n3\n4\n-3\n7\n", "1\t3\t1\n1\t4\t1\n2\t3\t1\n7\t-3\t1\n", 0));
  auto ix = [](int32_t id) { return nodeMap.find(id); };
  EXPECT_TRUE(vpComp(ix(3), ix(1)));   // equal degree, larger id
  EXPECT_TRUE(vpComp(ix(1), ix(4)));   // larger degree
  EXPECT_TRUE(vpComp(ix(7), ix(-3)));  // signed ids
  EXPECT_FALSE(vpComp(ix(1), ix(1)));
  EXPECT_FALSE(vpRevComp(ix(1), ix(1)));
  EXPECT_TRUE(vpRevComp(ix(4), ix(1)));
  initialiseVP();
  // Ranks follow the same order, and each list is in ascending priority.
  for (int32_t a = 0; a < nodeMap.size(); ++a)
    for (int32_t b = 0; b < nodeMap.size(); ++b) EXPECT_EQ(vpComp(a, b), vpRank[a] > vpRank[b]);
  for (int32_t i = 0; i < nodeMap.size(); ++i)
    EXPECT_TRUE(std::is_sorted(nodeMap.begin(i), nodeMap.end(i), PairComp()));
}

// ---- baseline on hand-drawn graphs ---------------------------------------------------------------

//  1 --- 3     edges 1-3, 1-4, 2-3, 2-4,
//    \ /       every probability p
//    / \       (a square drawn with its diagonals
//  2 --- 4      standing for the edges 1-4 and 2-3)
TEST(Baseline, OneButterflyAtTheEqualityBoundary) {
  const std::string v = "1\n2\n3\n4\n", e = "1\t3\t0.5\n1\t4\t0.5\n2\t3\t0.5\n2\t4\t0.5\n";
  for (auto [threshold, expected] : std::vector<std::pair<double, int64_t>>{
           {0, 1}, {0.0625, 1}, {0.0626, 0}, {1, 0}}) {
    ASSERT_TRUE(loadGraph(v, e, threshold));
    initialiseVP();
    EXPECT_EQ(ubfc(), expected) << "t = " << threshold;
  }
  ASSERT_TRUE(loadGraph(v, "1\t3\t1\n1\t4\t1\n2\t3\t1\n2\t4\t1\n", 1));
  initialiseVP();
  EXPECT_EQ(ubfc(), 1);
}

TEST(Baseline, CompleteGraphs) {
  for (auto [a, b, expected] : std::vector<std::tuple<int, int, int64_t>>{{2, 3, 3}, {3, 3, 9}, {4, 5, 60}}) {
    EXPECT_EQ(countMode(completeGraph(a, b, 1), 1, 0), expected);
    EXPECT_EQ(countMode(completeGraph(a, b, 0), 0, 0), expected);  // t = 0 takes even probability 0
  }
}

TEST(Baseline, RepeatedVertexLineCountsTwice) {
  // The butterfly's highest-priority vertex, 4, is listed twice.
  ASSERT_TRUE(loadGraph("1\n2\n3\n4\n4\n", "1\t3\t1\n1\t4\t1\n2\t3\t1\n2\t4\t1\n", 0.5));
  initialiseVP();
  EXPECT_EQ(ubfc(), 2);
}

TEST(Baseline, NoEdgesOrNoWedges) {
  ASSERT_TRUE(loadGraph("1\n2\n", "", 0));
  initialiseVP();
  EXPECT_EQ(ubfc(), 0);
  ASSERT_TRUE(loadGraph("1\n2\n3\n4\n", "1\t3\t1\n2\t4\t1\n", 0));
  initialiseVP();
  EXPECT_EQ(ubfc(), 0);
}

// ---- pair counting ---------------------------------------------------------------------------------

TEST(PairCounting, GtBinarySearch) {
  const double w[] = {0.9, 0.8, 0.3, 0.2};
  struct Case {
    int32_t top, bottom;
    double val;
    int32_t expected;
  };
  for (const Case& c : std::vector<Case>{{0, 2, 0.5, 1}, {0, 2, 0.25, 2}, {0, 2, 0.95, -1}, {2, 1, 0.5, -1},
                                         {0, 0, 0.85, 0}, {0, 0, 0.95, -1}, {1, 2, 0.8, 1}})
    EXPECT_EQ(gtBinarySearch(w, c.top, c.bottom, c.val), c.expected) << c.top << ".." << c.bottom << " " << c.val;
}

TEST(PairCounting, ImprListCountTable) {
  struct Case {
    std::vector<double> list;
    double t;
    int64_t expected;
  };
  const std::vector<Case> cases = {
      {{}, 0.5, 0},
      {{0.7}, 0.5, 0},
      {{0.25, 1, 0.5, 0.5}, 0.25, 4},  // 0.5, 0.5, 0.25, 0.25 count; the two 0.125 do not
      {{0.5, 0.5, 0.5}, 0.25, 3},
      {{0.3, 0.4, 0.2}, 0.5, 0},       // the two largest already fail
      {{0, 0, 0.5}, 0.1, 0},           // zeros have no partner
      {{0, 0, 0.5}, 0, 3},             // t = 0: every pair
      {{0.1, 0.2, 0.3, 0.4, 0.5}, 0, 10},
      {{1, 1, 0.5, 0.5, 0.25, 0.25}, 0.25, 10},
      {{0.75, 0.75, 0.75}, 0.5625, 3},  // equality passes
  };
  for (const Case& c : cases) {
    t = c.t;
    std::vector<double> a = c.list, b = c.list;
    EXPECT_EQ(imprListCount(a.data(), a.data() + a.size()), c.expected);
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end(), std::greater<double>()));
    EXPECT_EQ(listCount(b.data(), b.data() + b.size()), c.expected);
  }
}

TEST(PairCounting, RandomListsAgainstEveryPair) {
  std::srand(7);
  for (int round = 0; round < 2000; ++round) {
    std::vector<double> list(std::rand() % 12);
    for (double& x : list) x = (std::rand() % 9) / 8.0 * ((std::rand() % 9) / 8.0);
    t = randomThreshold();
    int64_t expected = 0;
    for (size_t i = 0; i < list.size(); ++i)
      for (size_t j = i + 1; j < list.size(); ++j) expected += list[i] * list[j] >= t;
    std::vector<double> a = list, b = list;
    ASSERT_EQ(imprListCount(a.data(), a.data() + a.size()), expected);
    ASSERT_EQ(listCount(b.data(), b.data() + b.size()), expected);
  }
}

TEST(PairCounting, WedgeMapSumsListsAndStaysUnchanged) {
  t = 0.25;
  WedgeMap m;
  EXPECT_EQ(wMapCount(m), 0);
  for (double p : {1.0, 0.5, 0.5, 0.25}) insertWedge(m, 7, p);
  for (double p : {0.5, 0.5, 0.5}) insertWedge(m, 2, p);
  insertWedge(m, 9, 1.0);
  WedgeMap before = m;
  EXPECT_EQ(wMapCount(m), 4 + 3);
  EXPECT_EQ(m.far, before.far);
  EXPECT_EQ(m.prob, before.prob);
}

// ---- pruned counters -------------------------------------------------------------------------------

TEST(PrunedCounters, OneButterflyPruneThreshold) {
  const std::string v = "1\n2\n3\n4\n", e = "1\t3\t0.5\n1\t4\t0.5\n2\t3\t0.5\n2\t4\t0.5\n";
  for (int mode : {1, 2}) {
    for (auto [threshold, expected] : std::vector<std::pair<double, int64_t>>{{0.0625, 1}, {0.07, 0}, {0, 1}}) {
      ASSERT_TRUE(loadGraph(v, e, threshold, true));
      EXPECT_EQ(maxT, 0.5);
      EXPECT_EQ(countLoaded(mode), expected) << "mode " << mode << " t " << threshold;
    }
  }
}

TEST(PrunedCounters, ZeroThresholdWithAllProbabilitiesZero) {
  // Every butterfly has probability 0 >= t = 0, so all three exact modes count it.
  for (int mode : {0, 1, 2}) EXPECT_EQ(countMode(completeGraph(2, 3, 0), 0, mode), 3) << "mode " << mode;
}

TEST(PrunedCounters, NothingAtOrAboveThreshold) {
  for (int mode : {1, 2}) EXPECT_EQ(countMode(completeGraph(3, 3, 0.5), 0.75, mode), 0);
}

TEST(PrunedCounters, CountAbove32Bits) {
  // K(310, 310): C(310, 2)^2 = 2,293,931,025 butterflies.
  for (int mode : {1, 2}) EXPECT_EQ(countMode(completeGraph(310, 310, 1), 0, mode), 2293931025LL);
}

// Every exact mode against the definition, on random graphs with shuffled edge lines.
TEST(ExactCounters, AgreeWithBruteForceOnRandomGraphs) {
  std::srand(12345);
  for (int round = 0; round < 600; ++round) {
    TestGraph g = randomGraph(7);
    double threshold = randomThreshold();
    int64_t expected = bruteCount(g, threshold);
    for (int mode : {0, 1, 2})
      ASSERT_EQ(countMode(g, threshold, mode, /*shuffle=*/true), expected)
          << "round " << round << " mode " << mode << " t " << threshold;
  }
}

// Non-dyadic probabilities, with thresholds kept clear of every butterfly's probability.
TEST(ExactCounters, AgreeWithBruteForceOnUniformProbabilities) {
  std::srand(99);
  for (int round = 0; round < 200; ++round) {
    TestGraph g = randomGraph(8);
    for (auto& [k, p] : g.edge) p = (std::rand() % 1000000) / 1000000.0;
    double threshold = (std::rand() % 1000) / 4000.0;
    int64_t low = bruteCount(g, threshold + 1e-9), high = bruteCount(g, threshold - 1e-9);
    if (low != high) continue;  // a butterfly too close to t to call
    for (int mode : {0, 1, 2}) ASSERT_EQ(countMode(g, threshold, mode, true), low) << "round " << round;
  }
}

// A probability that is not a number belongs to no qualifying butterfly; in edge-probability order it
// must not end a walk before the real probabilities. Vertex 9, the highest priority, has the nan edge
// first in id order; the butterfly 9-4-2-5 counts.
TEST(ExactCounters, NotANumberProbability) {
  const std::string v = "2\n3\n4\n5\n9\n";
  const std::string e = "9\t3\tnan\n9\t4\t1\n9\t5\t1\n2\t4\t1\n2\t5\t1\n";
  for (int mode : {0, 1, 2}) {
    ASSERT_TRUE(loadGraph(v, e, 0.5, mode != 0));
    EXPECT_EQ(countLoaded(mode), 1) << "mode " << mode;
  }
}

// The oracle itself: on a simple graph with distinct vertex lines, what every exact mode counts by the
// store's rules is the number of butterflies by the definition.
TEST(ExactOracle, SimpleGraphsCountBicliques) {
  std::srand(2024);
  for (int round = 0; round < 300; ++round) {
    TestGraph g = randomGraph(6);
    brute::FileGraph f;
    f.vertexLines = g.left;
    f.vertexLines.insert(f.vertexLines.end(), g.right.begin(), g.right.end());
    for (auto& [k, p] : g.edge) f.edgeLines.push_back({k.first, k.second, p});
    double threshold = randomThreshold();
    int64_t want = bruteCount(g, threshold);
    for (int mode : {0, 1, 2})
      for (brute::Pick pick : {brute::Pick::Low, brute::Pick::High})
        ASSERT_EQ(brute::exactCount(f, threshold, mode, pick), want) << "round " << round << " mode " << mode;
  }
}

// Every exact mode against the store's rules on random graphs with repeated edge lines (same and other
// probabilities, either order), loops and repeated vertex lines. Modes 1 and 2 are pinned exactly; mode 0,
// which takes one copy's probability for each end of a wedge, lies between the smallest and the largest
// choice, and is pinned exactly when repeated lines agree on their probability.
TEST(ExactCounters, FollowTheStoreRulesOnRepeatedLinesAndLoops) {
  std::srand(4711);
  int withRepeats = 0, mode0Pinned = 0, mode0Apart = 0;
  for (int round = 0; round < 800; ++round) {
    brute::FileGraph f = randomMultigraph(6);
    double threshold = randomThreshold();
    withRepeats += !f.simple();
    const std::string v = f.vertexText(), e = f.edgeText();
    for (int mode : {0, 1, 2}) {
      ASSERT_TRUE(loadGraph(v, e, threshold, mode != 0)) << "round " << round;
      int64_t got = countLoaded(mode);
      int64_t low = brute::exactCount(f, threshold, mode, brute::Pick::Low);
      int64_t high = brute::exactCount(f, threshold, mode, brute::Pick::High);
      if (mode != 0) {
        ASSERT_EQ(low, high);
      }
      ASSERT_LE(low, got) << "round " << round << " mode " << mode << " t " << threshold << "\n" << v << "--\n" << e;
      ASSERT_GE(high, got) << "round " << round << " mode " << mode << " t " << threshold << "\n" << v << "--\n" << e;
      if (mode == 0) ++(low == high ? mode0Pinned : mode0Apart);
    }
  }
  EXPECT_GT(withRepeats, 500);   // the rounds do exercise repeated lines and loops,
  EXPECT_GT(mode0Pinned, 600);   // mode 0 is mostly pinned to one value,
  EXPECT_GT(mode0Apart, 10);     // and the range case occurs
}

// The two small examples of the README ("Repeated lines and loops"), counted by the store's rules.
TEST(ExactOracle, ReadmeExamples) {
  // 1-3 0.9, 1-4 0.9, 2-4 0.5, 1-4 0.1: the two wedges 4-1-3 through the two 1-4 lines.
  brute::FileGraph pair{{0, 1, 2, 3, 4}, {{1, 3, 0.9}, {1, 4, 0.9}, {2, 4, 0.5}, {1, 4, 0.1}}};
  for (int mode : {0, 1, 2}) EXPECT_EQ(brute::exactCount(pair, 0, mode), 1) << mode;
  EXPECT_EQ(brute::exactCount(pair, 0.3, 0, brute::Pick::Low), 0);   // 0.09 x 0.9, squared
  EXPECT_EQ(brute::exactCount(pair, 0.3, 0, brute::Pick::High), 1);  // 0.9 x 0.9, squared
  EXPECT_EQ(brute::exactCount(pair, 0.3, 1), 0);                     // the 0.1 line is dropped
  EXPECT_EQ(brute::exactCount(pair, 0.3, 2), 0);
  // A star 0-1, ..., 0-4 with a loop at 1: the two wedges 0-1-1.
  brute::FileGraph star{{0, 1, 2, 3, 4}, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {1, 1, 1}}};
  for (int mode : {0, 1, 2}) EXPECT_EQ(brute::exactCount(star, 1, mode), 1) << mode;
}

}  // namespace
