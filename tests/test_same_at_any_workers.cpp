// Every parallel step gives what one worker gives: the store the readers build, the exact counts and the
// estimates, at 1, 2, 3 and 8 workers, with even the smallest steps shared out.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "exact/exact.h"
#include "graph/graph.h"
#include "graph/ranked.h"
#include "parallel/parallel.h"
#include "graph_fixtures.h"
#include "proportion/proportion.h"
#include "sampling/sampling.h"

namespace {

const int kWorkerCounts[] = {2, 3, 8};

// The store as bytes, for comparing two loads.
struct StoreImage {
  std::vector<int32_t> vid;
  std::vector<uint64_t> offsets;
  std::string adj;
  std::string edges;
  double maxT;
  bool operator==(const StoreImage&) const = default;
};

StoreImage image(const Graph& store) {
  StoreImage s{store.vID, store.nodeMap.offsets, std::string(), std::string(), store.maxT};
  s.adj.assign(reinterpret_cast<const char*>(store.nodeMap.adj.data()), store.nodeMap.adj.size() * sizeof(Adj));
  for (const Edge& e : store.allEdges) {  // field by field: the padding of Edge is not part of the store
    char b[sizeof e.n1 + sizeof e.n2 + sizeof e.prob];
    std::memcpy(b, &e.n1, sizeof e.n1);
    std::memcpy(b + sizeof e.n1, &e.n2, sizeof e.n2);
    std::memcpy(b + sizeof e.n1 + sizeof e.n2, &e.prob, sizeof e.prob);
    s.edges.append(b, sizeof b);
  }
  return s;
}

// Random graphs with repeated edges (the same pair at different probabilities, in either order) and
// loops, whose lists' order of equal neighbours depends on the file order being kept.
std::string messyEdges(const TestGraph& g) {
  std::string text = g.edgeText(true);
  std::vector<std::pair<int32_t, int32_t>> pairs;
  for (auto& [k, p] : g.edge) pairs.push_back(k);
  for (size_t i = 0; i < pairs.size() / 4; ++i) {
    auto [a, b] = pairs[static_cast<size_t>(std::rand()) % pairs.size()];
    if (std::rand() % 2) std::swap(a, b);
    text += std::to_string(a) + "\t" + std::to_string(b) + "\t" + std::to_string((std::rand() % 9) / 8.0) + "\n";
  }
  if (!g.left.empty()) text += std::to_string(g.left[0]) + "\t" + std::to_string(g.left[0]) + "\t0.5\n";
  return text;
}

TEST(SameAtAnyWorkers, Store) {
  Graph store;
  std::srand(1602);
  for (int round = 0; round < 40; ++round) {
    TestGraph g = randomGraph(3 + round);
    const std::string v = g.vertexText(), e = messyEdges(g);
    const double th = randomThreshold();
    for (bool prune : {false, true}) {
      ASSERT_TRUE(loadGraph(store, v, e, th, prune));
      const StoreImage one = image(store);
      for (int n : kWorkerCounts) {
        EveryStepShared shared(n);
        ASSERT_TRUE(loadGraph(store, v, e, th, prune));
        EXPECT_TRUE(image(store) == one) << n << " workers, round " << round;
      }
    }
  }
}

// The ordering pass on dense random multigraphs (repeated edges in either order, loops, loops given
// again; enough edges per vertex that the pass is shared out in chunks): every row, entry for entry, and
// the repeated edges found (their number and the first one's line and vertices) are the one-worker ones.
TEST(SameAtAnyWorkers, RankedGraph) {
  std::srand(1604);
  for (int round = 0; round < 40; ++round) {
    const int n = 2 + std::rand() % 12;
    std::string vertices, edges;
    for (int i = 0; i < n; ++i) vertices += std::to_string(i * 5 - 9) + "\n";
    const int m = n * (16 + std::rand() % 20);
    for (int k = 0; k < m; ++k) {
      const int a = std::rand() % n, b = std::rand() % 50 == 0 ? a : std::rand() % n;
      edges += std::to_string(a * 5 - 9) + "\t" + std::to_string(b * 5 - 9) + "\t" +
               std::to_string((std::rand() % 9) / 8.0) + "\n";
    }
    auto ranked = [&](WarningCount& repeats) {
      Graph store;
      EXPECT_TRUE(loadGraph(store, vertices, edges, 0, true));
      return laidOut(rankGraph(store, {}, &repeats));
    };
    WarningCount oneRepeats;
    const RankedGraph one = ranked(oneRepeats);
    ASSERT_GT(oneRepeats.count, 0u);
    for (int workers : kWorkerCounts) {
      EveryStepShared shared(workers);
      WarningCount repeats;
      const RankedGraph g = ranked(repeats);
      const std::string where = std::to_string(workers) + " workers, round " + std::to_string(round);
      EXPECT_EQ(g.bounds, one.bounds) << where;
      EXPECT_TRUE(std::equal(g.nbr.begin(), g.nbr.end(), one.nbr.begin(), one.nbr.end())) << where;
      EXPECT_TRUE(std::equal(g.prob.begin(), g.prob.end(), one.prob.begin(), one.prob.end())) << where;
      EXPECT_EQ(g.ids, one.ids) << where;
      EXPECT_EQ(g.starts, one.starts) << where;
      EXPECT_EQ(repeats.count, oneRepeats.count) << where;
      EXPECT_EQ(repeats.firstLine, oneRepeats.firstLine) << where;
      EXPECT_EQ(repeats.detail, oneRepeats.detail) << where;
    }
  }
}

// Modes 0, 1 and 2 on random graphs (repeated edges, loops, a vertex listed twice in the vertex file):
// the count at every worker count is the one-worker count, and that is the brute-force count on the graphs
// without the extra lines.
TEST(SameAtAnyWorkers, ExactCounts) {
  Graph store;
  std::srand(1603);
  for (int round = 0; round < 60; ++round) {
    TestGraph g = randomGraph(4 + round / 3);
    const bool messy = round % 2 == 1;
    std::string v = g.vertexText(), e = messy ? messyEdges(g) : g.edgeText(true);
    if (messy && !g.right.empty()) v += std::to_string(g.right[0]) + "\n";
    const double th = randomThreshold();
    for (int mode : {0, 1, 2}) {
      auto count = [&] {
        EXPECT_TRUE(loadGraph(store, v, e, th, mode != 0));
        if (mode == 2) return vornaep(laidOut(initialiseEP(store)), th);
        const RankedGraph ranked = laidOut(initialiseVP(store));
        return mode == 0 ? ubfc(ranked, th) : vornavp(ranked, th);
      };
      const int64_t one = count();
      if (!messy) {
        EXPECT_EQ(one, bruteCount(g, th)) << "mode " << mode << " round " << round;
      }
      for (int n : kWorkerCounts) {
        EveryStepShared shared(n);
        EXPECT_EQ(count(), one) << "mode " << mode << ", " << n << " workers, round " << round;
      }
    }
  }
}

// The ten bytes of an x87 extended-precision value that hold it (the rest is padding).
std::string bits(long double x) { return std::string(reinterpret_cast<const char*>(&x), 10); }

// The four estimators on random graphs from the same seed: the estimate at every worker count is the
// one-worker estimate, bit for bit, and the random source is left in the same state.
TEST(SameAtAnyWorkers, Estimates) {
  Graph store;
  std::srand(1604);
  for (int round = 0; round < 40; ++round) {
    TestGraph g = randomGraph(5 + round / 2);
    const std::string v = g.vertexText(), e = round % 2 ? messyEdges(g) : g.edgeText(true);
    const double th = randomThreshold();
    ASSERT_TRUE(loadGraph(store, v, e, th));
    const int32_t vertices = static_cast<int32_t>(store.vID.size()), edges = static_cast<int32_t>(store.allEdges.size());
    const unsigned seed = static_cast<unsigned>(std::rand());
    SampleScratch s;  // kept from run to run, whatever the worker count, as the repeated-run modes keep it
    struct Estimator {
      const char* name;
      std::function<long double()> run;
    };
    const std::vector<Estimator> estimators = {
        {"ubsv", [&] { return ubsv(store, th, vertices - round % 3, s); }},
        {"ubse", [&] { return ubse(store, th, edges - round % 3, s); }},
        {"pesv", [&] { return pesv(store, vertices / 2, propEs(store, th, s.trial), s); }},
        {"pese", [&] { return pese(store, edges / 2 + 1, propEs(store, th, s.trial), s); }},
    };
    for (const Estimator& est : estimators) {
      std::srand(seed);
      const std::string one = bits(est.run());
      const int after = std::rand();
      for (int n : kWorkerCounts) {
        EveryStepShared shared(n);
        std::srand(seed);
        EXPECT_EQ(bits(est.run()), one) << est.name << ", " << n << " workers, round " << round;
        EXPECT_EQ(std::rand(), after) << est.name;
      }
    }
  }
}

}  // namespace
