// The store from arrays (graph/from_arrays.h) against the store the readers make of the same graph as text,
// on many seeded random multigraphs, with int32 and int64 ids; the faults of bad arrays; and the store an
// ordering pass gets (storeForOrdering) against the exact modes' readers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "graph/from_arrays.h"
#include "graph_fixtures.h"
#include "messages/messages.h"

namespace {

template <class Id>
struct Arrays {
  std::vector<Id> u, v, vertices;
  std::vector<double> p;
  explicit Arrays(const brute::FileGraph& f) {
    for (const auto& l : f.edgeLines) {
      u.push_back(l.a);
      v.push_back(l.b);
      p.push_back(l.p);
    }
    vertices.assign(f.vertexLines.begin(), f.vertexLines.end());
  }
  ArrayResult build(Graph& g, bool withVertices = true) const {
    return graphFromArrays<Id>(g, u.data(), v.data(), p.data(), u.size(), withVertices ? vertices.data() : nullptr,
                               vertices.size());
  }
};

void expectSameWarning(const WarningCount& a, const WarningCount& b, const char* what) {
  EXPECT_EQ(a.count, b.count) << what;
  EXPECT_EQ(a.firstLine, b.firstLine) << what;
  EXPECT_EQ(a.detail, b.detail) << what;
}

void expectSameStore(const Graph& a, const Graph& b) {
  EXPECT_EQ(a.vID, b.vID);
  EXPECT_EQ(a.nodeMap.ids, b.nodeMap.ids);
  EXPECT_EQ(a.nodeMap.offsets, b.nodeMap.offsets);
  ASSERT_EQ(a.nodeMap.adj.size(), b.nodeMap.adj.size());
  for (size_t k = 0; k < a.nodeMap.adj.size(); ++k) {
    EXPECT_EQ(a.nodeMap.adj[k].v, b.nodeMap.adj[k].v);
    EXPECT_EQ(a.nodeMap.adj[k].p, b.nodeMap.adj[k].p);
  }
  ASSERT_EQ(a.allEdges.size(), b.allEdges.size());
  for (size_t k = 0; k < a.allEdges.size(); ++k) {
    EXPECT_EQ(a.allEdges[k].n1, b.allEdges[k].n1);
    EXPECT_EQ(a.allEdges[k].n2, b.allEdges[k].n2);
    EXPECT_EQ(a.allEdges[k].prob, b.allEdges[k].prob);
  }
  EXPECT_EQ(a.maxT, b.maxT);
  EXPECT_EQ(a.nodeMap.neighbourDegrees, b.nodeMap.neighbourDegrees);
  EXPECT_EQ(a.nodeMap.simple, b.nodeMap.simple);
}

template <class Id>
void sameAsTheReaders() {
  std::srand(41);
  for (int round = 0; round < 150; ++round) {
    const brute::FileGraph f = randomMultigraph(9);
    Graph text, arrays;
    const std::string vertices = f.vertexText();
    ReadResult vr = readVertices(text, vertices.data(), vertices.size());
    const std::string edges = f.edgeText();
    ReadResult er = readEdges(text, edges.data(), edges.size(), false, 0);
    const ArrayResult r = Arrays<Id>(f).build(arrays);
    ASSERT_TRUE(r.ok()) << r.fault;
    expectSameStore(text, arrays);
    expectSameWarning(vr.warnings.repeatedIds, r.read.warnings.repeatedIds, "repeated ids");
    expectSameWarning(er.warnings.repeatedEdges, r.read.warnings.repeatedEdges, "repeated edges");
    expectSameWarning(er.warnings.loops, r.read.warnings.loops, "loops");
  }
}

TEST(GraphFromArrays, SameStoreAsTheReaders) {
  for (int workers : {1, 3}) {
    EveryStepShared shared(workers);
    sameAsTheReaders<int32_t>();
    sameAsTheReaders<int64_t>();
  }
}

TEST(GraphFromArrays, DefaultVertexOrderIsEveryIdAscending) {
  std::srand(5);
  for (int round = 0; round < 50; ++round) {
    brute::FileGraph f = randomMultigraph(8);
    Arrays<int64_t> a(f);
    Graph g;
    ASSERT_TRUE(a.build(g, false).ok());
    std::set<int32_t> named;
    for (const auto& l : f.edgeLines) named.insert({l.a, l.b});
    EXPECT_EQ(g.nodeMap.ids, std::vector<int32_t>(named.begin(), named.end()));
    ASSERT_EQ(g.vID.size(), named.size());
    for (size_t k = 0; k < g.vID.size(); ++k) EXPECT_EQ(g.vID[k], static_cast<int32_t>(k));
  }
  // Ids spread far apart (sorted rather than marked) and at the limits of 32 bits.
  const std::vector<int64_t> u = {INT32_MAX, -5, INT32_MIN}, v = {7, INT32_MIN, 1 << 30};
  const std::vector<double> p = {0.5, 1, 0};
  Graph g;
  ASSERT_TRUE(graphFromArrays<int64_t>(g, u.data(), v.data(), p.data(), 3, nullptr, 0).ok());
  EXPECT_EQ(g.nodeMap.ids, (std::vector<int32_t>{INT32_MIN, -5, 7, 1 << 30, INT32_MAX}));
}

TEST(GraphFromArrays, FirstBadPositionIsTheFault) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int64_t big = int64_t(1) << 32;
  struct Case {
    std::vector<int64_t> u, v;
    std::vector<double> p;
    std::vector<int64_t> vertices;  // empty: the default order
    const char* fault;
  } cases[] = {
      {{1, 2}, {3, 4}, {0.5, 1.5}, {}, "p[1]: 1.5 is not a probability in [0, 1]"},
      {{1, 2}, {3, 4}, {nan, 2}, {}, "p[0]: nan is not a probability in [0, 1]"},
      {{1, 2}, {3, 4}, {0.5, -1e-300}, {}, "p[1]: -1e-300 is not a probability in [0, 1]"},
      {{1, big}, {3, 4}, {0.5, 0.5}, {}, "u[1]: 4294967296 is outside the signed 32-bit range"},
      {{1, 2, 3}, {3, 4, -big}, {2, 0.5, 0.5}, {}, "p[0]: 2 is not a probability in [0, 1]"},
      {{1, 2, 3}, {3, 4, -big}, {1, 0.5, 0.5}, {}, "v[2]: -4294967296 is outside the signed 32-bit range"},
      {{1, 2}, {3, 4}, {0.5, 0.5}, {1, 2, 3}, "v[1]: vertex 4 is not in vertices"},
      {{1, 5}, {3, 4}, {0.5, 7}, {1, 2, 3, 4}, "u[1]: vertex 5 is not in vertices"},
      {{1, 2}, {3, 4}, {0.5, 0.5}, {1, 2, 3, 4, big}, "vertices[4]: 4294967296 is outside the signed 32-bit range"},
  };
  for (int workers : {1, 4}) {
    EveryStepShared shared(workers);
    for (const Case& c : cases) {
      Graph g;
      const ArrayResult r = graphFromArrays<int64_t>(g, c.u.data(), c.v.data(), c.p.data(), c.u.size(),
                                                     c.vertices.empty() ? nullptr : c.vertices.data(),
                                                     c.vertices.size());
      EXPECT_EQ(r.fault, c.fault);
    }
  }
}

TEST(GraphFromArrays, WarningsAtPositions) {
  const std::vector<int32_t> u = {1, 2, 1, 4}, v = {5, 5, 5, 4}, vertices = {1, 2, 4, 5, 2};
  const std::vector<double> p = {0.5, 0.5, 0.25, 1};
  Graph g;
  const ArrayResult r = graphFromArrays<int32_t>(g, u.data(), v.data(), p.data(), 4, vertices.data(), 5);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(describeArrayWarnings("edges", r.read),
            (std::vector<std::string>{
                "ubcount: warning: edges: 1 repeated vertex id, the first at position 4 (vertex 2)",
                "ubcount: warning: edges: 1 repeated edge, the first at position 2 (vertices 1 and 5)",
                "ubcount: warning: edges: 1 loop, the first at position 3 (vertex 4)"}));
}

// What an ordering pass gets from a kept store is what the exact modes' readers give with their lists
// deferred: the full reader (mode 0), the thresholded one (modes 1 and 2).
TEST(StoreForOrdering, IsTheExactModesReaders) {
  std::srand(17);
  for (int round = 0; round < 100; ++round) {
    const brute::FileGraph f = randomMultigraph(9);
    const double t = randomThreshold();
    Graph kept;
    ASSERT_TRUE(loadGraph(kept, f.vertexText(), f.edgeText()));
    for (bool prune : {false, true}) {
      Graph read;
      ASSERT_TRUE(loadGraph(read, f.vertexText(), f.edgeText(), t, prune, EdgeLists::Deferred));
      const Graph h = storeForOrdering(kept, prune, t);
      EXPECT_EQ(h.vID, read.vID);
      EXPECT_EQ(h.nodeMap.ids, read.nodeMap.ids);
      EXPECT_EQ(h.maxT, read.maxT);
      ASSERT_EQ(h.allEdges.size(), read.allEdges.size());
      for (size_t k = 0; k < h.allEdges.size(); ++k) {
        EXPECT_EQ(h.allEdges[k].n1, read.allEdges[k].n1);
        EXPECT_EQ(h.allEdges[k].n2, read.allEdges[k].n2);
        EXPECT_EQ(h.allEdges[k].prob, read.allEdges[k].prob);
      }
    }
  }
}

}  // namespace
