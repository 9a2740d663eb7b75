// The local counts of src/local against the brute force of their rule (brute::butterflyCounts), against
// the estimators' local counts and the exact modes on simple graphs, at several worker counts, and on
// small drawn graphs whose counts are known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "exact/exact.h"
#include "graph/graph.h"
#include "parallel/parallel.h"
#include "graph_fixtures.h"
#include "local/local.h"
#include "local/order.h"
#include "sampling/sampling.h"

namespace {

// Loads the files f at threshold t with the reader ublocal uses (per vertex the thresholded one, per
// edge the full one), orders them and runs the kernel.
// `ids`, when given, gets the rank -> id map of the ordered graph; farRange: the far vertices the walk
// tallies at a time; longLog: the wedges of a start vertex above which it is walked in passes; ownResults:
// 0 shares every worker's results (per edge the counts by entry too).
LocalCounts runLocal(const brute::FileGraph& f, double threshold, LocalPer per, bool expected = true,
                     std::vector<int32_t>* ids = nullptr, Rank farRange = kFarRange,
                     uint64_t longLog = LocalOptions().longLog, size_t ownResults = LocalOptions().ownResults) {
  Graph store;
  EXPECT_TRUE(loadGraph(store, f.vertexText(), f.edgeText(), threshold, per == LocalPer::Vertex));
  LocalInput in = orderForLocal(store, threshold, per, {});
  EXPECT_EQ(checkRowLayout(in.graph), "");
  if (ids) *ids = in.graph.ids;
  LocalOptions o{per, expected};
  o.longLog = longLog;
  o.ownResults = ownResults;
  if (ownResults == 0) o.ownEntries = 0;  // every result shared
  LocalCounts c = localCounts(in.graph, threshold, in.graph.maxT, o, in.lineRanks, farRange);
  countLines(in.graph, in.lineRanks, c);
  return c;
}

// Whether a and b hold the same counts and expected numbers, to the last bit.
bool sameCounts(const LocalCounts& a, const LocalCounts& b) {
  if (a.butterflies != b.butterflies || a.count != b.count || a.expectedOf.size() != b.expectedOf.size()) return false;
  if (a.expected.whole != b.expected.whole || a.expected.frac != b.expected.frac) return false;
  for (size_t k = 0; k < a.expectedOf.size(); ++k)
    if (a.expectedOf[k].whole != b.expectedOf[k].whole || a.expectedOf[k].frac != b.expectedOf[k].frac) return false;
  return true;
}

// Whether the kernel's counts of f are the brute force's: every vertex (or edge line), its expected
// number, the totals, and each kind summing to 4 times the total; and the same counts in a run without
// the expected numbers.
::testing::AssertionResult matchesBruteForce(const brute::FileGraph& f, double threshold, LocalPer per,
                                             Rank farRange = kFarRange) {
  const brute::ButterflyCounts want = brute::butterflyCounts(f, threshold);
  std::vector<int32_t> ids;
  const LocalCounts got = runLocal(f, threshold, per, true, &ids, farRange);
  if (got.butterflies != want.total || got.expected.value() != want.expected)
    return ::testing::AssertionFailure() << "totals " << got.butterflies << ", " << got.expected.value()
                                         << "; brute force " << want.total << ", " << want.expected;
  int64_t sum = 0;
  if (per == LocalPer::Vertex) {
    for (Rank r = 0; r < static_cast<Rank>(ids.size()); ++r) {
      const int32_t id = ids[r];
      sum += got.count[r];
      if (got.count[r] != want.vertex.at(id) || got.expectedOf[r].value() != want.vertexExpected.at(id))
        return ::testing::AssertionFailure() << "vertex " << id << ": " << got.count[r] << ", "
                                             << got.expectedOf[r].value() << "; brute force " << want.vertex.at(id)
                                             << ", " << want.vertexExpected.at(id);
    }
  } else {
    if (got.count.size() != f.edgeLines.size()) return ::testing::AssertionFailure() << "not one count per line";
    for (size_t k = 0; k < f.edgeLines.size(); ++k) {
      sum += got.count[k];
      if (got.count[k] != want.edge[k] || got.expectedOf[k].value() != want.edgeExpected[k])
        return ::testing::AssertionFailure() << "edge line " << k << ": " << got.count[k] << ", "
                                             << got.expectedOf[k].value() << "; brute force " << want.edge[k] << ", "
                                             << want.edgeExpected[k];
    }
  }
  if (sum != 4 * got.butterflies) return ::testing::AssertionFailure() << "sum " << sum << ", total " << got.butterflies;
  // Without the expected numbers the walk credits the partners by another path (without a test per
  // wedge): the same counts.
  const LocalCounts plain = runLocal(f, threshold, per, false, nullptr, farRange);
  if (plain.butterflies != got.butterflies || plain.count != got.count)
    return ::testing::AssertionFailure() << "counts without the expected numbers differ (total " << plain.butterflies
                                         << ")";
  // Every start vertex with a wedge walked in passes, the first spanning few far vertices: the same
  // counts and expected numbers.
  const LocalCounts passes = runLocal(f, threshold, per, true, nullptr, farRange, 0);
  if (!sameCounts(passes, got))
    return ::testing::AssertionFailure() << "counts in passes differ (total " << passes.butterflies << ")";
  return ::testing::AssertionSuccess();
}

const LocalPer kBoth[] = {LocalPer::Vertex, LocalPer::Edge};

// Random graphs with repeated edge lines (same or other probability, either order), loops and repeated
// vertex lines; thresholds 0, 1, exactly a product of four probabilities, and in between.
TEST(LocalCounts, MatchBruteForceWithRepeatedLinesAndLoops) {
  for (unsigned seed = 1; seed <= 400; ++seed) {
    std::srand(seed);
    const brute::FileGraph f = randomMultigraph(6);
    const double th = randomThreshold();
    for (LocalPer per : kBoth)
      ASSERT_TRUE(matchesBruteForce(f, th, per)) << "seed " << seed << ", t " << th << ", per "
                                                 << (per == LocalPer::Edge ? "edge" : "vertex");
  }
}

// Hubs: groups long enough to be sorted and swept rather than counted pair by pair, repeated lines
// among them.
TEST(LocalCounts, MatchBruteForceOnHubs) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::srand(seed);
    brute::FileGraph f = files(hubGraph(30, 90, 40));
    if (seed % 2 == 0)
      for (int i = 0; i < 6; ++i) f.edgeLines.push_back(f.edgeLines[std::rand() % f.edgeLines.size()]);
    const double th = std::rand() % 2 ? (std::rand() % 9) * (std::rand() % 9) / 64.0 / 16.0 : 0.0;
    for (LocalPer per : kBoth) ASSERT_TRUE(matchesBruteForce(f, th, per)) << "seed " << seed << ", t " << th;
  }
}

// Dense graphs: per edge, more credits than a worker holds before adding them to the results, at 1, 2
// and 3 workers (the results then locked in stripes of lines).
TEST(LocalCounts, MatchBruteForceOnDenseGraphs) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::srand(seed);
    TestGraph g;
    for (int32_t l = 0; l < 40; ++l) g.left.push_back(l);
    for (int32_t r = 100; r < 140; ++r) g.right.push_back(r);
    for (int32_t l : g.left)
      for (int32_t r : g.right)
        if (std::rand() % 100 < 60) g.edge[{l, r}] = (1 + std::rand() % 8) / 8.0;
    brute::FileGraph f = files(g);
    if (seed % 2 == 0)
      for (int i = 0; i < 20; ++i) f.edgeLines.push_back(f.edgeLines[std::rand() % f.edgeLines.size()]);
    const double th = seed % 3 == 0 ? 0.0 : (std::rand() % 9) * (std::rand() % 9) / 64.0 / 8.0;
    for (int n : {1, 2, 3}) {
      EveryStepShared w(n);
      ASSERT_TRUE(matchesBruteForce(f, th, LocalPer::Edge)) << "seed " << seed << ", t " << th << ", " << n << " workers";
    }
  }
}

// On graphs without repeated edge lines and loops, every vertex's count is ublsv's and every edge's
// ublse's; and the total is the count of exact modes 0, 1 and 2.
TEST(LocalCounts, EstimatorsLocalCountsAndExactModes) {
  for (unsigned seed = 1; seed <= 150; ++seed) {
    std::srand(seed);
    const TestGraph g = randomGraph(7);
    const brute::FileGraph f = files(g);
    const double th = randomThreshold();
    Graph store;
    ASSERT_TRUE(loadFiles(store, f));
    CountScratch scratch;
    std::map<int32_t, int64_t> vertex;
    for (VertexIndex i = 0; i < store.nodeMap.size(); ++i) vertex[store.nodeMap.ids[i]] = ublsv(store, th, i, scratch);
    std::vector<int64_t> edge;
    for (size_t e = 0; e < store.allEdges.size(); ++e)
      edge.push_back(ublse(store, th, static_cast<int32_t>(e), scratch));
    std::vector<int32_t> ids;
    const LocalCounts perVertex = runLocal(f, th, LocalPer::Vertex, false, &ids);
    for (Rank r = 0; r < static_cast<Rank>(ids.size()); ++r)
      ASSERT_EQ(perVertex.count[r], vertex[ids[r]]) << "seed " << seed << ", vertex " << ids[r];
    const LocalCounts perEdge = runLocal(f, th, LocalPer::Edge, false);
    ASSERT_EQ(perEdge.count, edge) << "seed " << seed;
    ASSERT_EQ(perVertex.butterflies, bruteCount(g, th)) << "seed " << seed;
    for (int mode = 0; mode <= 2; ++mode) {
      ASSERT_TRUE(loadGraph(store, f.vertexText(), f.edgeText(), th, mode != 0));
      const RankedGraph ranked = mode == 2 ? laidOut(initialiseEP(store)) : laidOut(initialiseVP(store));
      const int64_t exact = mode == 0 ? ubfc(ranked, th) : mode == 1 ? vornavp(ranked, th) : vornaep(ranked, th);
      ASSERT_EQ(perVertex.butterflies, exact) << "seed " << seed << ", mode " << mode;
    }
  }
}

// Graphs drawn by hand, with what each vertex and line counts.
TEST(LocalCounts, SmallGraphs) {
  struct Case {
    const char* name;
    brute::FileGraph f;
    double t;
    std::map<int32_t, int64_t> vertex;  // every vertex
    std::vector<int64_t> edge;          // every line
    int64_t total;
  };
  const std::vector<Case> cases = {
      // 1 - 3
      // | X |   one butterfly 1-3-2-4, every probability 0.5: 0.0625 counts at t = 0.0625, not above
      // 2 - 4
      {"butterfly at t", {{1, 2, 3, 4}, {{1, 3, .5}, {1, 4, .5}, {2, 3, .5}, {2, 4, .5}}}, 0.0625,
       {{1, 1}, {2, 1}, {3, 1}, {4, 1}}, {1, 1, 1, 1}, 1},
      {"butterfly above t", {{1, 2, 3, 4}, {{1, 3, .5}, {1, 4, .5}, {2, 3, .5}, {2, 4, .5}}}, 0.0625000001,
       {{1, 0}, {2, 0}, {3, 0}, {4, 0}}, {0, 0, 0, 0}, 0},
      // every edge (0.8) and wedge (0.64) passes t = 0.5, the butterfly (0.4096) does not
      {"butterfly of 0.8", {{1, 2, 3, 4}, {{1, 3, .8}, {1, 4, .8}, {2, 3, .8}, {2, 4, .8}}}, 0.5,
       {{1, 0}, {2, 0}, {3, 0}, {4, 0}}, {0, 0, 0, 0}, 0},
      // the line 1-3 given twice: two butterflies, one through each copy
      {"one line twice", {{1, 2, 3, 4}, {{1, 3, .5}, {1, 4, .5}, {2, 3, .5}, {2, 4, .5}, {3, 1, .5}}}, 0.0625,
       {{1, 2}, {2, 2}, {3, 2}, {4, 2}}, {1, 2, 2, 2, 1}, 2},
      // a-b given twice and b-c: two paths a-b-c are no butterfly (the estimators' ublsv counts 1 at a and c)
      {"two paths through one edge", {{1, 2, 3}, {{1, 2, 1}, {2, 3, 1}, {1, 2, 1}}}, 0.5,
       {{1, 0}, {2, 0}, {3, 0}}, {0, 0, 0}, 0},
      // a star with a loop at one leaf: no butterfly (the exact modes count one)
      {"star with a loop", {{0, 1, 2, 3, 4}, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {1, 1, 1}}}, 0.5,
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, {0, 0, 0, 0, 0}, 0},
      // K(2,3), every probability 1, t = 1: the two-vertex side in 3 butterflies, the others in 2, every
      // edge in 2; a vertex line given twice counts once
      {"K(2,3)", {{0, 1, 2, 3, 4, 0}, {{0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {1, 2, 1}, {1, 3, 1}, {1, 4, 1}}}, 1,
       {{0, 3}, {1, 3}, {2, 2}, {3, 2}, {4, 2}}, {2, 2, 2, 2, 2, 2}, 3},
  };
  for (const Case& c : cases) {
    for (LocalPer per : kBoth) {
      std::vector<int32_t> ids;
      const LocalCounts got = runLocal(c.f, c.t, per, true, &ids);
      EXPECT_EQ(got.butterflies, c.total) << c.name;
      if (per == LocalPer::Edge) {
        EXPECT_EQ(got.count, c.edge) << c.name;
        continue;
      }
      std::map<int32_t, int64_t> vertex;
      for (Rank r = 0; r < static_cast<Rank>(ids.size()); ++r) vertex[ids[r]] = got.count[r];
      EXPECT_EQ(vertex, c.vertex) << c.name;
    }
    EXPECT_TRUE(matchesBruteForce(c.f, c.t, LocalPer::Vertex)) << c.name;
    EXPECT_TRUE(matchesBruteForce(c.f, c.t, LocalPer::Edge)) << c.name;
  }
}

// A butterfly whose product lands on t in doubles, the largest probability below 1: every vertex and
// every line in it, with and without the expected numbers; none at the next double above t.
TEST(LocalCounts, ButterflyWhoseProductIsTheThreshold) {
  std::srand(1702);
  for (int round = 0; round < 1500; ++round) {
    const ButterflyAtThreshold c = butterflyAtThreshold();
    for (auto [t, want] : {std::pair{c.t, int64_t(1)}, std::pair{std::nextafter(c.t, 1.0), int64_t(0)}})
      for (LocalPer per : kBoth)
        for (bool expected : {false, true}) {
          const LocalCounts got = runLocal(c.f, t, per, expected);
          ASSERT_EQ(got.butterflies, want) << "round " << round << ", t " << t;
          ASSERT_EQ(got.count, std::vector<int64_t>(4, want)) << "round " << round << ", t " << t;
        }
  }
}

// K(a,b) with every probability 1: each vertex of the a side is in (a-1) C(b,2) butterflies, each edge in
// (a-1)(b-1), and the expected number is the count.
TEST(LocalCounts, CompleteBipartite) {
  for (auto [a, b] : {std::pair{3, 4}, std::pair{5, 2}, std::pair{6, 6}}) {
    const brute::FileGraph f = files(completeGraph(a, b, 1));
    std::vector<int32_t> ids;
    const LocalCounts v = runLocal(f, 1, LocalPer::Vertex, true, &ids);
    for (Rank r = 0; r < static_cast<Rank>(ids.size()); ++r) {
      const bool left = ids[r] < a;
      EXPECT_EQ(v.count[r], left ? (a - 1) * b * (b - 1) / 2 : (b - 1) * a * (a - 1) / 2);
    }
    EXPECT_EQ(v.butterflies, int64_t(a) * (a - 1) / 2 * b * (b - 1) / 2);
    EXPECT_EQ(v.expected.value(), static_cast<double>(v.butterflies));
    const LocalCounts e = runLocal(f, 1, LocalPer::Edge);
    for (int64_t n : e.count) EXPECT_EQ(n, int64_t(a - 1) * (b - 1));
  }
}

// Per edge without the expected numbers the walk counts by entry in 32 bits; an entry whose count passes
// its limit sends the walk back over the graph by line. (The limit is lowered here: 2^32 butterflies on one
// edge would take a graph far too large for a test.) Either way the same counts, at 1 and 2 workers.
TEST(LocalCounts, EntryCountPastItsLimit) {
  std::srand(5);
  brute::FileGraph f = files(hubGraph(30, 90, 40));
  for (int i = 0; i < 6; ++i) f.edgeLines.push_back(f.edgeLines[std::rand() % f.edgeLines.size()]);
  const std::vector<int64_t> want = brute::butterflyCounts(f, 0.05).edge;
  for (int n : {1, 2}) {
    EveryStepShared w(n);
    for (uint64_t limit : {uint64_t(UINT32_MAX), uint64_t(1)}) {
      Graph store;
      ASSERT_TRUE(loadGraph(store, f.vertexText(), f.edgeText(), 0.05, false));
      LocalInput in = orderForLocal(store, 0.05, LocalPer::Edge, {});
      EXPECT_EQ(checkRowLayout(in.graph), "");
      LocalOptions o{LocalPer::Edge, false};
      o.entryLimit = limit;
      LocalCounts c = localCounts(in.graph, 0.05, in.graph.maxT, o, in.lineRanks);
      EXPECT_EQ(c.byEntry.empty(), limit == 1) << "limit " << limit << ", " << n << " workers";
      countLines(in.graph, in.lineRanks, c);
      EXPECT_EQ(c.count, want) << "limit " << limit << ", " << n << " workers";
    }
  }
}

// Probabilities of every kind (not dyadic), repeated lines: the same counts and the same expected numbers,
// to the last bit, at 1, 2 and 3 workers.
TEST(LocalCounts, SameAtAnyWorkerCount) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::srand(seed);
    TestGraph g = hubGraph(60, 80, 30);
    for (auto& [k, p] : g.edge) p = (1 + std::rand() % 1000) / 1000.0;
    brute::FileGraph f = files(g);
    if (seed % 3 == 0)
      for (int i = 0; i < 10; ++i) f.edgeLines.push_back(f.edgeLines[std::rand() % f.edgeLines.size()]);
    const double th = seed % 4 == 0 ? 0 : (std::rand() % 300) / 1000.0;
    for (LocalPer per : kBoth) {
      LocalCounts one;
      {
        EveryStepShared w(1);
        one = runLocal(f, th, per);
      }
      for (int n : {2, 3}) {
        EveryStepShared w(n);
        EXPECT_TRUE(sameCounts(runLocal(f, th, per), one)) << "seed " << seed << ", " << n << " workers";
        // Per vertex the workers count into results of their own here (a small graph); shared, the same.
        const LocalCounts shared = runLocal(f, th, per, true, nullptr, kFarRange, LocalOptions().longLog, 0);
        EXPECT_TRUE(sameCounts(shared, one)) << "seed " << seed << ", " << n << " workers sharing their results";
      }
    }
  }
}

// The files of a random multigraph whose edge lines are given many times: each line 1 to 6 times in all
// (most copies with its probability, some with another, some naming the ends the other way round), the
// copies side by side or scattered; loops given twice. Probabilities are multiples of 1/8.
brute::FileGraph manyCopies(int maxSide) {
  brute::FileGraph f = randomMultigraph(maxSide);
  std::vector<brute::FileGraph::Line> lines;
  for (const brute::FileGraph::Line& l : f.edgeLines) {
    const int copies = 1 + std::rand() % 6;
    for (int c = 0; c < copies; ++c) {
      brute::FileGraph::Line x = l;
      if (std::rand() % 5 == 0) x.p = (1 + std::rand() % 8) / 8.0;
      if (std::rand() % 4 == 0) std::swap(x.a, x.b);
      lines.push_back(x);
    }
  }
  if (std::rand() % 2)
    for (size_t i = lines.size(); i > 1; --i) std::swap(lines[i - 1], lines[std::rand() % i]);
  f.edgeLines = lines;
  return f;
}

// At t = 0 on a simple graph every pair of a group qualifies and the walk tallies its wedges instead of
// logging them: the brute force's counts per vertex and per edge (by entry, and by line with the entry
// count limit lowered), in one walk and in passes of 1 and 3 far vertices, at 1, 2 and 3 workers.
TEST(LocalCounts, TalliedGroupsAtZeroMatchBruteForce) {
  for (unsigned seed = 1; seed <= 120; ++seed) {
    std::srand(seed);
    const brute::FileGraph f = seed % 2 ? files(randomGraph(8)) : files(hubGraph(40, 80, 30));
    EveryStepShared w(1 + seed % 3);
    for (LocalPer per : kBoth)
      for (Rank range : {kFarRange, Rank(1), Rank(3)})
        ASSERT_TRUE(matchesBruteForce(f, 0, per, range)) << "seed " << seed << ", range " << range;
    Graph store;
    ASSERT_TRUE(loadGraph(store, f.vertexText(), f.edgeText(), 0, false));
    LocalInput in = orderForLocal(store, 0, LocalPer::Edge, {});
    LocalOptions o{LocalPer::Edge, false};
    o.entryLimit = 1;
    LocalCounts c = localCounts(in.graph, 0, in.graph.maxT, o, in.lineRanks);
    countLines(in.graph, in.lineRanks, c);
    ASSERT_EQ(c.count, brute::butterflyCounts(f, 0).edge) << "seed " << seed << ", by line";
  }
}

// Copies of lines counted by multiplicity (a run of equal lines walked once): the brute force's counts and
// expected numbers per vertex and per edge, in passes too, at 1, 2 and 3 workers.
TEST(LocalCounts, ManyCopiesOfLinesMatchBruteForce) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::srand(seed);
    const brute::FileGraph f = manyCopies(5);
    const double th = randomThreshold();
    EveryStepShared w(1 + seed % 3);
    for (LocalPer per : kBoth)
      for (Rank range : {kFarRange, Rank(2)})
        ASSERT_TRUE(matchesBruteForce(f, th, per, range)) << "seed " << seed << ", t " << th << ", range " << range;
  }
}

// k copies of three edges of a butterfly (and one of the fourth): k^3 butterflies, in time linear in the
// lines; every vertex in all of them, each copy of a repeated edge in k^2, the single line (probability
// 1/2, the others 1) in k^3; the expected number k^3 / 2. Per edge also by line (the entry count limit
// lowered), at 1 and 3 workers.
TEST(LocalCounts, CopiesOfAButterflyInClosedForm) {
  for (int64_t k : {1, 2, 7, 300, 3000}) {
    brute::FileGraph f{{0, 1, 2, 3}, {{0, 1, 0.5}}};
    for (auto [a, b] : {std::pair{1, 2}, std::pair{2, 3}, std::pair{3, 0}})
      for (int64_t c = 0; c < k; ++c) f.edgeLines.push_back({c % 2 ? b : a, c % 2 ? a : b, 1});
    const double th = 0.5;
    const int64_t all = k * k * k;
    std::vector<int64_t> edge(f.edgeLines.size(), k * k);
    edge[0] = all;
    for (int n : {1, 3}) {
      EveryStepShared w(n);
      LocalCounts v = runLocal(f, th, LocalPer::Vertex);
      EXPECT_EQ(v.butterflies, all) << "k " << k;
      EXPECT_EQ(v.count, std::vector<int64_t>(4, all)) << "k " << k;
      EXPECT_EQ(v.expected.value(), static_cast<double>(all) / 2) << "k " << k;
      EXPECT_EQ(runLocal(f, th, LocalPer::Edge).count, edge) << "k " << k;
      EXPECT_EQ(runLocal(f, th, LocalPer::Edge, false).count, edge) << "k " << k;
      Graph store;
      ASSERT_TRUE(loadGraph(store, f.vertexText(), f.edgeText(), th, false));
      LocalInput in = orderForLocal(store, th, LocalPer::Edge, {});
      LocalOptions o{LocalPer::Edge, false};
      o.entryLimit = 1;
      LocalCounts c = localCounts(in.graph, th, in.graph.maxT, o, in.lineRanks);
      countLines(in.graph, in.lineRanks, c);
      EXPECT_EQ(c.count, edge) << "k " << k << ", by line";
    }
  }
}

// Far vertices tallied a few ranks at a time (as on graphs of more than 2^16 vertices), a start vertex
// with more below it walked in passes over ranges of them: the brute force's counts (repeated lines and
// loops too), and on graphs of probabilities of every kind the single walk's results to the last bit, at
// 1 and 2 workers.
TEST(LocalCounts, WalkInRangesOfFarVertices) {
  for (unsigned seed = 1; seed <= 150; ++seed) {
    std::srand(seed);
    const brute::FileGraph small = randomMultigraph(7);
    const double th = randomThreshold();
    TestGraph g = hubGraph(40, 80, 40);
    for (auto& [k, p] : g.edge) p = (1 + std::rand() % 1000) / 1000.0;
    const brute::FileGraph hubs = files(g);
    EveryStepShared w(1 + seed % 2);
    for (LocalPer per : kBoth) {
      const LocalCounts whole = runLocal(hubs, th, per);
      for (Rank range : {1, 2, 3, 5}) {
        ASSERT_TRUE(matchesBruteForce(small, th, per, range)) << "seed " << seed << ", range " << range;
        ASSERT_TRUE(sameCounts(runLocal(hubs, th, per, true, nullptr, range), whole))
            << "seed " << seed << ", range " << range;
      }
    }
  }
}

// Per edge the ordering leaves the lines below t out of the graph, in one range of lines per worker, and
// numbers the repeated edges among the rest by their lines in the file (runs of lines below t cross the
// ranges' ends): every line's endpoints, the repeats' count and first line, at 1, 2 and 3 workers.
TEST(LocalOrdering, LinesBelowTAndRepeatsAtAnyWorkerCount) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    std::srand(seed);
    brute::FileGraph f;
    for (int v = 0; v < 12; ++v) f.vertexLines.push_back(v);
    const int lines = seed == 1 ? 0 : 1 + std::rand() % 40;  // seed 1: no line at all
    for (int k = 0; k < lines; ++k) f.edgeLines.push_back({std::rand() % 4, 4 + std::rand() % 8, std::rand() % 3 ? 0.1 : 0.9});
    // The lines at or above t = 0.5 whose edge came before among them: how many, and the first one's line.
    uint64_t repeats = 0, firstLine = 0, kept = 0;
    std::set<std::pair<int32_t, int32_t>> seen;
    for (size_t k = 0; k < f.edgeLines.size(); ++k) {
      const brute::FileGraph::Line& l = f.edgeLines[k];
      if (l.p < 0.5) continue;
      ++kept;
      if (!seen.insert({l.a, l.b}).second && repeats++ == 0) firstLine = k + 1;
    }
    for (int n : {1, 2, 3}) {
      EveryStepShared w(n);
      Graph store;
      ASSERT_TRUE(loadGraph(store, f.vertexText(), f.edgeText()));
      const LocalInput in = orderForLocal(store, 0.5, LocalPer::Edge, {});
      EXPECT_EQ(checkRowLayout(in.graph), "");
      EXPECT_EQ(in.repeats.count, repeats) << "seed " << seed << ", " << n << " workers";
      EXPECT_EQ(in.repeats.firstLine, firstLine) << "seed " << seed << ", " << n << " workers";
      EXPECT_EQ(in.graph.nbr.size(), 2 * kept) << "seed " << seed << ", " << n << " workers";
      ASSERT_EQ(in.lineRanks.size(), f.edgeLines.size());
      for (size_t k = 0; k < f.edgeLines.size(); ++k) {
        const auto [a, b] = in.lineRanks[k];
        const brute::FileGraph::Line& l = f.edgeLines[k];
        EXPECT_EQ(a < 0, l.p < 0.5) << "seed " << seed << ", line " << k + 1;
        EXPECT_EQ(in.graph.ids[a < 0 ? ~a : a], l.a) << "seed " << seed << ", line " << k + 1;
        EXPECT_EQ(in.graph.ids[b], l.b) << "seed " << seed << ", line " << k + 1;
      }
    }
  }
}

// Each term keeps its value to 2^-49 (dyadic ones exactly); a sum errs by at most that per term.
TEST(FixedSum, TermsAndSums) {
  for (double x : {0.0, 1.0, 0.5, 0.0625, 3.75, 1e9 + 0.125}) EXPECT_EQ(FixedSum::of(x).value(), x);
  EXPECT_EQ(FixedSum::of(NAN).value(), 0);
  EXPECT_NEAR(FixedSum::of(0.1).value(), 0.1, 0x1p-49);
  FixedSum harmonic;
  for (int k = 1; k <= 1000; ++k) harmonic.add(FixedSum::of(1.0 / k));
  EXPECT_NEAR(harmonic.value(), 7.485470860550345, 1000 * 0x1p-49);
}

}  // namespace
