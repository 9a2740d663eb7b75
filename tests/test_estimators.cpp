// The four sampling estimators, UBS-V, UBS-E, PES-V and PES-E, held to the same properties by one suite
// over the four: no sample gives 0 and draws nothing; a full sample gives the exact count; a drawn position
// names the vertex line or edge line at that position; the estimate is the running mean in draw order of
// the local counts (scaled by alpha for PES); the same seed gives the same estimate. The local counts and
// the exact counts expected come from the brute force of brute_force.h, never from the tool's own counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "brute_force.h"
#include "graph/graph.h"
#include "graph_fixtures.h"
#include "proportion/proportion.h"
#include "sampling/sampling.h"

namespace {

struct Estimator {
  const char* name;
  bool overVertices;  // the population: the lines of the vertex file, or those of the edge file
  bool certain;       // PES: certain local counts (no threshold), the mean multiplied by alpha
  // UBS ignores alpha, PES t; `counter` computes the local counts of the drawn sample.
  long double (*estimate)(const Graph& g, double t, int32_t sampleNum, double alpha, SampleScratch& s,
                          const SampleCounter& counter);
};

void PrintTo(const Estimator& e, std::ostream* os) { *os << e.name; }

const Estimator kUbsV{"UbsV", true, false,
                      [](const Graph& g, double t, int32_t n, double, SampleScratch& s, const SampleCounter& c) {
                        return ubsv(g, t, n, s, c);
                      }};
const Estimator kUbsE{"UbsE", false, false,
                      [](const Graph& g, double t, int32_t n, double, SampleScratch& s, const SampleCounter& c) {
                        return ubse(g, t, n, s, c);
                      }};
const Estimator kPesV{"PesV", true, true,
                      [](const Graph& g, double, int32_t n, double alpha, SampleScratch& s, const SampleCounter& c) {
                        return pesv(g, n, alpha, s, c);
                      }};
const Estimator kPesE{"PesE", false, true,
                      [](const Graph& g, double, int32_t n, double alpha, SampleScratch& s, const SampleCounter& c) {
                        return pese(g, n, alpha, s, c);
                      }};

// The graph, threshold and scratch that a test hands to the estimators.
struct Store {
  Graph graph;
  double t = 0;
  SampleScratch scratch;
  bool loadFiles(const brute::FileGraph& f, double threshold) {
    t = threshold;
    return ::loadFiles(graph, f);
  }
};

class Estimators : public ::testing::TestWithParam<Estimator> {
 protected:
  Store store;
  bool loadFiles(const brute::FileGraph& f, double threshold) { return store.loadFiles(f, threshold); }
  const Estimator& est() const { return GetParam(); }
  long double estimate(int32_t n, double alpha = 1, const SampleCounter& counter = countOnWorkers) {
    return est().estimate(store.graph, store.t, n, alpha, store.scratch, counter);
  }
  int32_t population() const {
    return static_cast<int32_t>(est().overVertices ? store.graph.vID.size() : store.graph.allEdges.size());
  }
  brute::LocalCounts oracle(const brute::FileGraph& f, double th) const {
    return brute::localCounts(f, th, est().certain);
  }
  // The local count of the line at position p of the population of the files f.
  int64_t localAt(const brute::FileGraph& f, const brute::LocalCounts& c, int32_t p) const {
    return est().overVertices ? c.ofVertex(f.vertexLines[static_cast<size_t>(p)]) : c.edge[static_cast<size_t>(p)];
  }
  // The count that a full sample of the files f gives: the sum of the local counts of the population, / 4.
  double fullSample(const brute::FileGraph& f, const brute::LocalCounts& c) const {
    const size_t n = est().overVertices ? f.vertexLines.size() : f.edgeLines.size();
    int64_t sum = 0;
    for (size_t p = 0; p < n; ++p) sum += localAt(f, c, static_cast<int32_t>(p));
    return static_cast<double>(sum) / 4;
  }
};
// The two that sample the lines of the vertex file.
class VertexEstimators : public Estimators {};

std::string paramName(const ::testing::TestParamInfo<Estimator>& info) { return info.param.name; }

brute::FileGraph graph(std::vector<int32_t> vertices, std::vector<brute::FileGraph::Line> edges) {
  brute::FileGraph f;
  f.vertexLines = std::move(vertices);
  f.edgeLines = std::move(edges);
  return f;
}

//   1 --- 3
//     \ /
//     / \          one butterfly 1-3-2-4, every probability 1
//   2 --- 4
const brute::FileGraph kButterfly = graph({1, 2, 3, 4}, {{1, 3, 1}, {1, 4, 1}, {2, 3, 1}, {2, 4, 1}});

//     1       2
//    /|\     /|\       K(2,3), every probability 1: 3 butterflies; 1 and 2 lie in 3, 3, 4 and 5 in 2,
//   3 4 5   3 4 5      every edge in 2
const brute::FileGraph kK23 =
    graph({1, 2, 3, 4, 5}, {{1, 3, 1}, {1, 4, 1}, {1, 5, 1}, {2, 3, 1}, {2, 4, 1}, {2, 5, 1}});

// A random graph with at least minEdges edges, its lines shuffled.
brute::FileGraph randomFiles(int maxSide, size_t minEdges) {
  TestGraph g = randomGraph(maxSide);
  while (g.edge.size() < minEdges) g = randomGraph(maxSide);
  return files(g);
}

}  // namespace

TEST_P(Estimators, NoSamplesGiveZeroAndDrawNothing) {
  ASSERT_TRUE(loadFiles(kButterfly, 0.5));
  srand(3);
  const int before = rand();
  srand(3);
  for (int32_t n : {0, -1, -1000}) EXPECT_EQ(estimate(n), 0.0L) << "sample size " << n;
  EXPECT_EQ(rand(), before) << "a random number was drawn";
}

// Every vertex and every edge of one butterfly lies in it once, so every sampled value is 4 * 1 / 4.
TEST_P(Estimators, OneButterflyIsExactForEverySampleSize) {
  ASSERT_TRUE(loadFiles(kButterfly, 0.5));
  for (unsigned seed = 1; seed <= 20; ++seed)
    for (int32_t n = 1; n <= 4; ++n) {
      srand(seed);
      EXPECT_EQ(estimate(n), 1.0L) << "seed " << seed << " n " << n;
    }
}

// K(2,3) at t = 1: one vertex gives 5 * 3 / 4 or 5 * 2 / 4 (both get drawn), all five give 3 in any order;
// any number of edges gives 6 * 2 / 4 = 3.
TEST_P(Estimators, K23) {
  ASSERT_TRUE(loadFiles(kK23, 1));
  std::set<long double> single;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    if (est().overVertices) {
      srand(seed);
      const long double one = estimate(1);
      EXPECT_TRUE(one == 3.75L || one == 2.5L) << static_cast<double>(one);
      single.insert(one);
      srand(seed);
      EXPECT_EQ(estimate(5), 3.0L) << "seed " << seed;
    } else {
      for (int32_t n = 1; n <= 6; ++n) {
        srand(seed);
        EXPECT_EQ(estimate(n), 3.0L) << "seed " << seed << " n " << n;
      }
    }
  }
  if (est().overVertices) {
    EXPECT_EQ(single.size(), 2u) << "both sides get sampled";
  }
}

// A sample as large as the population draws all of it, so for any draw order the estimate is the exact
// count (UBS) or alpha times the count that ignores probabilities (PES), up to the rounding of the running
// mean (relative 1e-15 is thousands of ulps of a long double).
TEST_P(Estimators, FullSampleGivesTheExactCount) {
  srand(7);
  for (int round = 0; round < 100; ++round) {
    const TestGraph g = randomGraph(6);
    const double th = randomThreshold();
    ASSERT_TRUE(loadFiles(files(g), th));
    const double want = static_cast<double>(bruteCount(g, th, est().certain));
    srand(static_cast<unsigned>(round));
    EXPECT_NEAR(static_cast<double>(estimate(population())), want, 1e-15 * (1 + want)) << "round " << round;
    if (est().certain) {
      EXPECT_NEAR(static_cast<double>(estimate(population(), 0.25)), want / 4, 1e-15 * (1 + want))
          << "round " << round;
    }
  }
}

// The position drawn names the line at that position of the vertex file (of the edge file): on shuffled
// files, whose vertex lines are not in id order, the first draw rand() % population picks the line whose
// local count the one-sample estimate scales.
TEST_P(Estimators, DrawnPositionNamesTheLineThere) {
  srand(41);
  int varied = 0;  // graphs whose draws name lines of different local counts
  for (int graphNo = 0; graphNo < 5; ++graphNo) {
    const brute::FileGraph f = randomFiles(6, 10);
    const double th = 1.0 / 64;
    ASSERT_TRUE(loadFiles(f, th));
    ASSERT_FALSE(std::is_sorted(f.vertexLines.begin(), f.vertexLines.end())) << "positions would be indices";
    const brute::LocalCounts c = oracle(f, th);
    const int32_t size = population();
    std::set<int64_t> seen;
    for (unsigned seed = 1; seed <= 40; ++seed) {
      srand(seed);
      const int64_t local = localAt(f, c, rand() % size);
      seen.insert(local);
      srand(seed);
      EXPECT_EQ(estimate(1), (static_cast<long double>(size) * static_cast<long double>(local)) / 4)
          << "graph " << graphNo << " seed " << seed;
    }
    varied += seen.size() > 1;
  }
  EXPECT_GE(varied, 3) << "too few draws could tell one line from another";
}

// A vertex id given on k lines of the vertex file is k positions of the population. K(2,3) with the vertex
// file 5 1 4 1 3 2 1 (seven positions, five vertices): a full sample sums the lines' local counts,
// (2 + 3 + 2 + 3 + 2 + 3 + 3) / 4 = 4.5. Drawing by vertex index instead of the vertex at the position
// gives (3 + 3 + 2 + 2 + 2 + 0 + 0) / 4 = 3.
TEST_P(VertexEstimators, EveryVertexLineIsAPosition) {
  ASSERT_TRUE(loadFiles(graph({5, 1, 4, 1, 3, 2, 1}, kK23.edgeLines), 1));
  for (unsigned seed = 1; seed <= 20; ++seed) {
    srand(seed);
    EXPECT_EQ(estimate(7), 4.5L) << "seed " << seed;
  }
}

// The same on random files with repeated vertex lines, repeated edge lines and loops: a full sample is the
// sum over the vertex lines of the brute-force local counts, / 4.
TEST_P(VertexEstimators, FullSampleSumsEveryVertexLineOfAMultigraph) {
  srand(17);
  for (int round = 0; round < 200; ++round) {
    const brute::FileGraph f = randomMultigraph(6);
    const double th = randomThreshold();
    ASSERT_TRUE(loadFiles(f, th));
    const double want = fullSample(f, oracle(f, th));
    srand(static_cast<unsigned>(round));
    EXPECT_NEAR(static_cast<double>(estimate(population())), want, 1e-15 * (1 + want)) << "round " << round;
  }
}

TEST_P(Estimators, SameSeedSameEstimate) {
  srand(31);
  ASSERT_TRUE(loadFiles(randomFiles(8, 12), 0.125));
  const int32_t n = population() / 2;
  srand(77);
  const long double first = estimate(n, 0.5);
  srand(77);
  EXPECT_EQ(estimate(n, 0.5), first);
}

// The local counts computed in slices, as the processes of ubcount-mpi compute them (each its slices, by
// countSlices, finishing in any order), give the estimate of one process, bit for bit.
TEST_P(Estimators, SameWhenCountedInSlices) {
  srand(41);
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(loadFiles(randomFiles(8, 12), 0.125));
    const int32_t n = 1 + rand() % population();
    const unsigned seed = 1000u + static_cast<unsigned>(round);
    srand(seed);
    const long double whole = estimate(n, 0.75);
    int slices = 0;
    const SampleCounter sliced = [&](const std::vector<int32_t>& positions, const PositionCounts& f,
                                     PerWorker<CountScratch>& workers, std::vector<int64_t>& local) {
      local.assign(positions.size(), -1);
      std::vector<size_t> cuts = {0, positions.size()};
      for (int k = 1 + round % 3; k > 0; --k) cuts.push_back(static_cast<size_t>(round * 7 + k * 5) % (positions.size() + 1));
      std::sort(cuts.begin(), cuts.end());
      SampleSlices odd, even;  // dealt out in turn, counted last first
      for (size_t k = 0; k + 1 < cuts.size(); ++k) (k % 2 ? odd : even).emplace_back(cuts[k], cuts[k + 1]);
      countSlices(positions, odd, f, workers, local);
      countSlices(positions, even, f, workers, local);
      slices = static_cast<int>(cuts.size()) - 1;
    };
    srand(seed);
    EXPECT_EQ(estimate(n, 0.75, sliced), whole) << "round " << round << ", " << slices << " slices";
  }
}

// Each call starts with an empty drawn set: calls in a row, each drawing the whole population, agree.
TEST_P(Estimators, EachCallDrawsAFreshSample) {
  ASSERT_TRUE(loadFiles(kK23, 1));
  srand(1);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(estimate(population()), 3.0L) << "call " << k;
}

// The estimate follows the positions fixed by the random stream (one rand() per attempt, redrawn when
// drawn) and the running mean (i * mean + x) / (i + 1) over x = (population * local count) / 4, every step
// in long double; PES multiplies the mean by alpha (0 gives 0).
TEST_P(Estimators, RunningMeanInDrawOrder) {
  srand(19);
  const brute::FileGraph f = randomFiles(7, 10);
  const double th = 0.125;
  ASSERT_TRUE(loadFiles(f, th));
  const brute::LocalCounts c = oracle(f, th);
  const int32_t size = population();
  const int32_t n = size - 1;
  srand(123);
  std::vector<int32_t> order;
  std::set<int32_t> drawn;
  while (static_cast<int32_t>(order.size()) < n) {
    const int32_t r = rand() % size;
    if (drawn.insert(r).second) order.push_back(r);
  }
  long double mean = 0;
  for (int32_t i = 0; i < n; ++i) {
    const long double x = (static_cast<long double>(size) * static_cast<long double>(localAt(f, c, order[i]))) / 4;
    mean = (static_cast<long double>(i) * mean + x) / static_cast<long double>(i + 1);
  }
  const double alpha = est().certain ? 0.375 : 1;
  srand(123);
  EXPECT_EQ(estimate(n, alpha), static_cast<long double>(alpha) * mean);
  if (est().certain) {
    srand(123);
    EXPECT_EQ(estimate(n, 0), 0.0L);
  }
}

// A sample of k of the N lines, k < N: over many seeds the estimates average to the exact count, and they
// spread as a sample drawn without replacement does. With y_p = N * (local count of line p) / 4 (times alpha
// for PES), whose mean over the N lines is the exact count, one estimate has variance
// s2 = (sigma2 / k) (N - k) / (N - 1), sigma2 the variance of the y_p; the mean of S seeds' estimates has
// standard error sqrt(s2 / S) and must lie within 4 of them of the exact count (bicliques of the graph,
// counted apart from the local counts), and the seeds' own variance within [0.6, 1.6] of s2. A sample drawn
// with replacement spreads (N - 1) / (N - k) times as wide (about 2 at k = N / 2, N - 1 at k = N - 1); a
// scale of (N - 1) / 4 or N / 2 instead of N / 4 moves the mean by many standard errors.
TEST_P(Estimators, PartialSampleMeanOverSeedsIsTheExactCount) {
  const int seeds = 1000;
  const double alpha = est().certain ? 0.75 : 1;
  srand(2024);
  for (int graphNo = 0; graphNo < 3; ++graphNo) {
    TestGraph g;
    double th = 0, exact = 0, sigma2 = 0;
    brute::FileGraph f;
    std::vector<double> y;
    do {  // a graph whose local counts differ, so that the sample matters
      g = randomGraph(6);
      th = (1 + std::rand() % 4) / 16.0;
      f = files(g);
      const brute::LocalCounts c = oracle(f, th);
      const size_t n = est().overVertices ? f.vertexLines.size() : f.edgeLines.size();
      y.assign(n, 0);
      for (size_t p = 0; p < n; ++p)
        y[p] = alpha * static_cast<double>(n) * static_cast<double>(localAt(f, c, static_cast<int32_t>(p))) / 4;
      exact = alpha * static_cast<double>(bruteCount(g, th, est().certain));
      sigma2 = 0;
      for (double v : y) sigma2 += (v - exact) * (v - exact);
      sigma2 /= static_cast<double>(n);
    } while (y.size() < 6 || sigma2 == 0);
    ASSERT_TRUE(loadFiles(f, th));
    const int32_t n = population();
    for (int32_t k : {1, n / 3, n / 2, n - 1}) {
      double sum = 0, sumSq = 0;
      for (unsigned seed = 1; seed <= static_cast<unsigned>(seeds); ++seed) {
        srand(seed);
        const double x = static_cast<double>(estimate(k, alpha));
        sum += x;
        sumSq += x * x;
      }
      const double mean = sum / seeds;
      const double spread = (sumSq - sum * mean) / (seeds - 1);
      const double s2 = sigma2 / k * (n - k) / (n - 1);
      const std::string where = "graph " + std::to_string(graphNo) + ", " + std::to_string(k) + " of " +
                                std::to_string(n) + ", exact " + std::to_string(exact);
      EXPECT_NEAR(mean, exact, 4 * std::sqrt(s2 / seeds) + 1e-9 * (1 + exact)) << where;
      EXPECT_GE(spread, 0.6 * s2) << where;
      EXPECT_LE(spread, 1.6 * s2) << where;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Four, Estimators, ::testing::Values(kUbsV, kUbsE, kPesV, kPesE), paramName);
INSTANTIATE_TEST_SUITE_P(Two, VertexEstimators, ::testing::Values(kUbsV, kPesV), paramName);

// Repeated edge lines are separate edges: a butterfly through a line given twice counts once per copy.
// UBS-V's full sample gives the exact count there too (the count of brute::exactCount, which modes 0 to 2
// are held to), as long as no pair of paths through two copies of one edge (or through a loop) reaches t:
// every repeated line and loop here has probability 0.5, so such a pair, of product at most 0.25, stays
// below t = 0.5 while a butterfly through one copy (the rest of probability 1) reaches it. No vertex line
// is repeated (a repeated vertex line is one more start of the exact count but not of the sample's sum).
// UBS-E is not held to this: the local count of an edge matches a far vertex repeated a and b times in the
// two lists merged min(a, b) times, so a butterfly with two copies of one edge is found by only some of its
// edges (one butterfly 1-3-2-4 with 1-3 given twice: exact count 2, UBS-E's full sample 1.25).
TEST(RepeatedEdgeLines, UbsvFullSampleIsTheExactCount) {
  Store store;
  srand(808);
  int changed = 0;  // rounds where the copies changed the count
  for (int round = 0; round < 200; ++round) {
    TestGraph g = randomGraph(6);
    for (auto& [k, p] : g.edge) p = rand() % 3 == 0 ? 0.5 : 1;
    brute::FileGraph f = files(g);
    const int64_t simple = brute::exactCount(f, 0.5, 1);
    const int extras = 1 + rand() % 4;
    for (int i = 0; i < extras && !f.vertexLines.empty(); ++i) {
      if (rand() % 4 == 0 || f.edgeLines.empty()) {
        const int32_t v = f.vertexLines[static_cast<size_t>(rand()) % f.vertexLines.size()];
        f.edgeLines.push_back({v, v, 0.5});
      } else {
        brute::FileGraph::Line& l = f.edgeLines[static_cast<size_t>(rand()) % f.edgeLines.size()];
        l.p = 0.5;
        f.edgeLines.push_back({l.b, l.a, 0.5});
      }
    }
    for (auto& l : f.edgeLines)  // every line of a repeated pair at 0.5
      for (auto& other : f.edgeLines)
        if (&l != &other && std::minmax(l.a, l.b) == std::minmax(other.a, other.b)) l.p = 0.5;
    const int64_t exact = brute::exactCount(f, 0.5, 1);
    changed += exact != simple;
    ASSERT_TRUE(store.loadFiles(f, 0.5));
    srand(static_cast<unsigned>(round));
    const double want = static_cast<double>(exact);
    const int32_t all = static_cast<int32_t>(store.graph.vID.size());
    EXPECT_NEAR(static_cast<double>(ubsv(store.graph, store.t, all, store.scratch)), want, 1e-15 * (1 + want))
        << "round " << round;
  }
  EXPECT_GT(changed, 40) << "too few rounds put a repeated line in a butterfly";
}

// The smallest case, line by line: one butterfly with the edge 1-3 given twice.
TEST(RepeatedEdgeLines, ButterflyWithOneEdgeGivenTwice) {
  const brute::FileGraph f = graph({1, 2, 3, 4}, {{1, 3, 0.5}, {1, 3, 0.5}, {1, 4, 1}, {2, 3, 1}, {2, 4, 1}});
  ASSERT_EQ(brute::exactCount(f, 0.5, 1), 2);
  Store store;
  ASSERT_TRUE(store.loadFiles(f, 0.5));
  for (unsigned seed = 1; seed <= 5; ++seed) {
    srand(seed);
    EXPECT_EQ(ubsv(store.graph, store.t, 4, store.scratch), 2.0L) << "seed " << seed;
  }
}
