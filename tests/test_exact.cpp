// Exact counters: vertex priority, the baseline, the sorted pair counting and the pruned counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "driver/modes.h"
#include "exact/exact.h"
#include "exact/work.h"
#include "graph_fixtures.h"
#include "parallel/parallel.h"

namespace {

// The ranked graph of exact mode 0, 1 or 2: its row's ordering pass over `store`, which it consumes.
RankedGraph rankFor(int mode, Graph& store) {
  return findMode(mode)->order == Order::EdgeProbability ? laidOut(initialiseEP(store)) : laidOut(initialiseVP(store));
}

// Runs exact mode 0, 1 or 2 (its row's ordering pass and counter) on `store` at threshold t.
int64_t countLoaded(Graph& store, double t, int mode) {
  const RankedGraph g = rankFor(mode, store);
  return findMode(mode)->count(g, t, {{0, g.size()}});
}

// Loads g with the mode's edge reader and counts.
int64_t countMode(const TestGraph& g, double threshold, int mode, bool shuffle = false) {
  Graph store;
  bool ok = g.load(store, threshold, /*prune=*/findMode(mode)->reader == EdgeReader::Thresholded, shuffle);
  EXPECT_TRUE(ok);
  return countLoaded(store, threshold, mode);
}

// The mode table names the exact modes' reader, pass and counter as the documentation does.
TEST(ModeTable, ExactRows) {
  struct Row {
    int mode;
    EdgeReader reader;
    Order order;
    int64_t (*count)(const RankedGraph&, double, const RankRanges&);
  };
  for (const Row& r : {Row{0, EdgeReader::Full, Order::VertexPriority, ubfc},
                       Row{1, EdgeReader::Thresholded, Order::VertexPriority, vornavp},
                       Row{2, EdgeReader::Thresholded, Order::EdgeProbability, vornaep}}) {
    const Mode* m = findMode(r.mode);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->exact());
    EXPECT_EQ(m->reader, r.reader) << "mode " << r.mode;
    EXPECT_EQ(m->order, r.order) << "mode " << r.mode;
    EXPECT_EQ(m->count, r.count) << "mode " << r.mode;
  }
  int exact = 0;
  for (const Mode& m : modeTable()) exact += m.exact();
  EXPECT_EQ(exact, 3);
  for (int none : {-1, 7, 12, 17}) EXPECT_EQ(findMode(none), nullptr);
}

// ---- vertex priority and the ranked lists -------------------------------------------------------

// 1 - 3, 1 - 4, 2 - 3, 7 - -3 : degrees 1:2, 2:1, 3:2, 4:1, -3:1, 7:1
TEST(VertexPriority, RanksByDegreeThenId) {
  Graph store;
  ASSERT_TRUE(loadGraph(store, "1\n2\n3\n4\n-3\n7\n3\n", "1\t3\t1\n1\t4\t1\n2\t3\t1\n7\t-3\t1\n"));
  const RankedGraph g = laidOut(initialiseVP(store));
  // Lowest priority first: degree 1 by ascending (signed) id, then degree 2.
  EXPECT_EQ(g.ids, (std::vector<int32_t>{-3, 2, 4, 7, 1, 3}));
  // The start multiplicities of the vertex order 1 2 3 4 -3 7 3, by rank.
  EXPECT_EQ(g.starts, (std::vector<uint32_t>{1, 1, 1, 1, 1, 2}));
  EXPECT_TRUE(store.allEdges.empty());  // consumed: nothing reads it after the ordering pass
}

// The rows as neighbour multisets by id, from the edge lines themselves.
std::map<int32_t, std::multiset<std::pair<int32_t, double>>> expectedRows(const std::string& edges) {
  std::map<int32_t, std::multiset<std::pair<int32_t, double>>> rows;
  std::istringstream in(edges);
  int32_t a, b;
  double p;
  while (in >> a >> b >> p) {
    rows[a].insert({b, p});
    rows[b].insert({a, p});
  }
  return rows;
}

// Every row holds its vertex's neighbours, the lower ranks before split and in ascending rank (descending
// probability after initialiseEP), then loops, then the higher ranks ascending. Random graphs with
// repeated edges and loops, in shuffled line order.
TEST(VertexPriority, RankedRowsOnRandomGraphs) {
  std::srand(4242);
  for (int round = 0; round < 300; ++round) {
    const int n = 1 + std::rand() % 12;
    std::string vertices, edges;
    for (int i = 0; i < n; ++i) vertices += std::to_string(i * 3 - 7) + "\n";
    const int m = std::rand() % 40;
    for (int k = 0; k < m; ++k)
      edges += std::to_string((std::rand() % n) * 3 - 7) + "\t" + std::to_string((std::rand() % n) * 3 - 7) + "\t" +
               std::to_string((std::rand() % 9) / 8.0) + "\n";
    const bool ep = round % 2;
    Graph store;
    ASSERT_TRUE(loadGraph(store, vertices, edges, 0, true));
    const RankedGraph g = ep ? laidOut(initialiseEP(store)) : laidOut(initialiseVP(store));
    ASSERT_EQ(g.size(), n);
    auto want = expectedRows(edges);
    for (int32_t r = 0; r < n; ++r) {
      std::multiset<std::pair<int32_t, double>> got;
      for (uint64_t k = g.begin(r); k < g.end(r); ++k) got.insert({g.ids[g.nbr[k]], g.prob[k]});
      ASSERT_EQ(got, want[g.ids[r]]) << "round " << round << " rank " << r;
      for (uint64_t k = g.begin(r); k < g.split(r); ++k) {
        ASSERT_LT(g.nbr[k], r);
        if (k > g.begin(r)) {
          if (ep) {
            ASSERT_GE(g.prob[k - 1], g.prob[k]);
          } else {
            ASSERT_LE(g.nbr[k - 1], g.nbr[k]);
          }
        }
      }
      for (uint64_t k = g.split(r); k < g.end(r); ++k) {
        ASSERT_GE(g.nbr[k], r);
        if (k > g.split(r)) {
          ASSERT_LE(g.nbr[k - 1], g.nbr[k]);
        }
      }
      if (r > 0) {  // ascending (degree, id)
        const uint64_t d0 = g.degree(r - 1), d1 = g.degree(r);
        ASSERT_TRUE(d0 < d1 || (d0 == d1 && g.ids[r - 1] < g.ids[r])) << "round " << round;
      }
    }
  }
}

// The row layout check finds each way a ranked graph can be laid out wrong: a random graph's rows from
// either ordering pass, spoiled one way at a time.
TEST(VertexPriority, RowLayoutCheckFindsEveryFault) {
  struct Case {
    const char* what;
    bool byProbability;  // spoils the graph of initialiseEP
    void (*spoil)(RankedGraph& g, ListPosition k);  // k: a lower entry followed by one of another rank
  };
  // The first row with two lower entries of different ranks and probabilities, and its lower part.
  auto twoLower = [](const RankedGraph& g) {
    for (Rank r = 0; r < g.size(); ++r)
      for (ListPosition k = g.begin(r); k + 1 < g.split(r); ++k)
        if (g.nbr[k] != g.nbr[k + 1] && g.prob[k] != g.prob[k + 1]) return k;
    return ListPosition(0);
  };
  const Case cases[] = {
      {"two lower entries swapped (rank order)", false,
       [](RankedGraph& g, ListPosition k) {
         std::swap(g.nbr[k], g.nbr[k + 1]);
         std::swap(g.prob[k], g.prob[k + 1]);
       }},
      {"two lower entries swapped (probability order)", true,
       [](RankedGraph& g, ListPosition k) {
         std::swap(g.nbr[k], g.nbr[k + 1]);
         std::swap(g.prob[k], g.prob[k + 1]);
       }},
      {"a probability changed on one side", false, [](RankedGraph& g, ListPosition k) { g.prob[k] += 0.5; }},
      {"a neighbour changed on one side", false, [](RankedGraph& g, ListPosition k) { g.nbr[k] = g.nbr[k + 1]; }},
      {"a split moved", false, [](RankedGraph& g, ListPosition) { g.bounds[2 * static_cast<size_t>(g.size() - 1) + 1] += 1; }},
      {"a row bound moved", false, [](RankedGraph& g, ListPosition) { g.bounds[2 * static_cast<size_t>(g.size() - 1)] -= 1; }},
      {"the ids of two ranks of one degree swapped", false,
       [](RankedGraph& g, ListPosition) {
         Rank r = 1;
         while (g.degree(r - 1) != g.degree(r)) ++r;
         std::swap(g.ids[r - 1], g.ids[r]);
       }},
      {"a start missing", false, [](RankedGraph& g, ListPosition) { g.starts.pop_back(); }},
      {"an entry out of range", false, [](RankedGraph& g, ListPosition) { g.nbr.back() = g.size(); }},
  };
  std::srand(4243);
  for (const Case& c : cases) {
    TestGraph t = randomGraph(40);
    Graph store;
    ASSERT_TRUE(loadGraph(store, t.vertexText(), t.edgeText(true), 0, true));
    RankedGraph g = c.byProbability ? initialiseEP(store) : initialiseVP(store);
    ASSERT_EQ(checkRowLayout(g), "") << c.what;
    const ListPosition k = twoLower(g);
    ASSERT_NE(k, 0u) << c.what;
    c.spoil(g, k);
    EXPECT_NE(checkRowLayout(g), "") << c.what;
  }
}

// The ordering pass in shares, as the processes of a run build it: on random multigraphs (repeated edges
// in either order, loops, loops given again, probabilities that are not numbers, vertices without edges),
// in the layouts of modes 1 and 2, the rows of every share of 1 to 5, each copied into one graph, are
// rankGraph's (and initialiseEP's) entry for entry, their splits too (a share gives those of its own
// rows; the others' are the exchange's); every share gives the whole pass's rows' begins, ids, starts,
// maxT and hasNaN (a probability that is not a number in another share's rows too); the shares'
// repeated edges add up to rankGraph's (their number and the first one's line and vertices); the shares
// cover the ranks in order. In half the rounds the degrees are counted in parts, as the processes of a
// run count them: each part's counts must be those of its range of the edges, and the sum of every
// part's (brute force here) must give the same rows. At 1 to 3 workers.
TEST(VertexPriority, SharesOfTheRowsMakeRankGraphs) {
  std::srand(4244);
  auto same = [](const auto& a, const auto& b) {  // bit for bit, a probability that is not a number too
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
  };
  for (int round = 0; round < 120; ++round) {
    brute::FileGraph f = randomMultigraph(2 + round % 17);
    for (int i = 0; i < 3; ++i) f.vertexLines.push_back(1000 + round * 10 + i);  // without edges
    std::string edges = f.edgeText();
    if (round % 3 == 0) {  // a probability that is not a number on about one line in five
      std::string marked;
      std::istringstream lines(edges);
      for (std::string line; std::getline(lines, line);)
        marked += (std::rand() % 5 == 0 ? line.substr(0, line.rfind('\t')) + "\tnan" : line) + "\n";
      edges = marked;
    }
    const double t = round % 4 == 0 ? 0.25 : 0;
    const bool byProbability = round % 2 == 1;
    const Rank block = 1 + std::rand() % 4;
    EveryStepShared shared(1 + round % 3);  // the edges in chunks too, each counting its share's entries
    auto load = [&](Graph& store) {
      EXPECT_TRUE(loadGraph(store, f.vertexText(), edges, t, true, EdgeLists::Deferred));
    };
    Graph store;
    load(store);
    WarningCount wantRepeats;
    const RankedGraph want =
        laidOut(byProbability ? initialiseEP(store, {}, &wantRepeats, block) : initialiseVP(store, {}, &wantRepeats));
    for (int parts = 1; parts <= 5; ++parts) {
      const std::string where = "round " + std::to_string(round) + ", " + std::to_string(parts) + " parts";
      RankedGraph whole;
      RepeatTally repeats;
      for (int part = 0; part < parts; ++part) {
        load(store);
        RowShare share;
        if (round % 4 < 2) {
          const std::vector<Edge> all(store.allEdges.begin(), store.allEdges.end());
          const std::vector<size_t> range = equalPlan(all.size(), parts).bounds;
          share.sumDegrees = [&where, all, range, part](std::vector<uint64_t>& counts) {
            std::vector<uint64_t> mine(counts.size(), 0), every(counts.size(), 0);
            for (size_t k = 0; k < all.size(); ++k)
              for (const VertexIndex i : {all[k].n1, all[k].n2}) {
                ++every[static_cast<size_t>(i)];
                if (k >= range[static_cast<size_t>(part)] && k < range[static_cast<size_t>(part) + 1])
                  ++mine[static_cast<size_t>(i)];
              }
            EXPECT_EQ(counts, mine) << where;
            counts = every;
          };
        }
        RankedGraph g = initialiseShare(store, byProbability, part, parts, share, block);
        ASSERT_EQ(share.cut.size(), static_cast<size_t>(parts) + 1) << where;
        EXPECT_EQ(share.cut.front(), 0) << where;
        EXPECT_EQ(share.cut.back(), want.size()) << where;
        EXPECT_TRUE(std::is_sorted(share.cut.begin(), share.cut.end())) << where;
        ASSERT_EQ(g.bounds.size(), want.bounds.size()) << where;
        for (Rank r = 0; r <= want.size(); ++r) EXPECT_EQ(g.bounds[2 * r], want.bounds[2 * r]) << where;
        EXPECT_EQ(g.ids, want.ids) << where;
        EXPECT_EQ(g.starts, want.starts) << where;
        EXPECT_EQ(g.maxT, want.maxT) << where;
        EXPECT_EQ(g.hasNaN, want.hasNaN) << where;
        EXPECT_EQ(g.lowerByProbability, want.lowerByProbability) << where;
        EXPECT_EQ(g.probabilityBlock, want.probabilityBlock) << where;
        EXPECT_TRUE(store.allEdges.empty()) << where;
        if (part == 0) {
          whole = g;
          std::fill(whole.nbr.begin(), whole.nbr.end(), -1);
          for (Rank r = 0; r < whole.size(); ++r) whole.bounds[2 * r + 1] = ~ListPosition(0);
        }
        const ListPosition from = g.begin(share.first()), to = g.begin(share.last());
        std::copy(g.nbr.begin() + from, g.nbr.begin() + to, whole.nbr.begin() + from);
        std::copy(g.prob.begin() + from, g.prob.begin() + to, whole.prob.begin() + from);
        for (Rank r = share.first(); r < share.last(); ++r) whole.bounds[2 * r + 1] = g.bounds[2 * r + 1];
        repeats.add(share.repeats);
      }
      EXPECT_EQ(whole.bounds, want.bounds) << where;
      EXPECT_EQ(checkRowLayout(whole), "") << where;
      EXPECT_TRUE(same(whole.nbr, want.nbr)) << where;
      EXPECT_TRUE(same(whole.prob, want.prob)) << where;
      const WarningCount w = repeatWarning(repeats, whole, {});
      EXPECT_EQ(w.count, wantRepeats.count) << where;
      EXPECT_EQ(w.firstLine, wantRepeats.firstLine) << where;
      EXPECT_EQ(w.detail, wantRepeats.detail) << where;
    }
  }
}

// ---- baseline on hand-drawn graphs ---------------------------------------------------------------

//  1 --- 3     edges 1-3, 1-4, 2-3, 2-4,
//    \ /       every probability p
//    / \       (a square drawn with its diagonals
//  2 --- 4      standing for the edges 1-4 and 2-3)
TEST(Baseline, OneButterflyAtTheEqualityBoundary) {
  Graph store;
  const std::string v = "1\n2\n3\n4\n", e = "1\t3\t0.5\n1\t4\t0.5\n2\t3\t0.5\n2\t4\t0.5\n";
  for (auto [threshold, expected] : std::vector<std::pair<double, int64_t>>{
           {0, 1}, {0.0625, 1}, {0.0626, 0}, {1, 0}}) {
    ASSERT_TRUE(loadGraph(store, v, e, threshold));
    EXPECT_EQ(ubfc(laidOut(initialiseVP(store)), threshold), expected) << "t = " << threshold;
  }
  ASSERT_TRUE(loadGraph(store, v, "1\t3\t1\n1\t4\t1\n2\t3\t1\n2\t4\t1\n", 1));
  EXPECT_EQ(ubfc(laidOut(initialiseVP(store)), 1), 1);
}

TEST(Baseline, CompleteGraphs) {
  for (auto [a, b, expected] : std::vector<std::tuple<int, int, int64_t>>{{2, 3, 3}, {3, 3, 9}, {4, 5, 60}}) {
    EXPECT_EQ(countMode(completeGraph(a, b, 1), 1, 0), expected);
    EXPECT_EQ(countMode(completeGraph(a, b, 0), 0, 0), expected);  // t = 0 takes even probability 0
  }
}

TEST(Baseline, RepeatedVertexLineCountsTwice) {
  Graph store;
  // The butterfly's highest-priority vertex, 4, is listed twice.
  ASSERT_TRUE(loadGraph(store, "1\n2\n3\n4\n4\n", "1\t3\t1\n1\t4\t1\n2\t3\t1\n2\t4\t1\n", 0.5));
  EXPECT_EQ(ubfc(laidOut(initialiseVP(store)), 0.5), 2);
}

TEST(Baseline, NoEdgesOrNoWedges) {
  Graph store;
  ASSERT_TRUE(loadGraph(store, "1\n2\n", "", 0));
  EXPECT_EQ(ubfc(laidOut(initialiseVP(store)), 0), 0);
  ASSERT_TRUE(loadGraph(store, "1\n2\n3\n4\n", "1\t3\t1\n2\t4\t1\n", 0));
  EXPECT_EQ(ubfc(laidOut(initialiseVP(store)), 0), 0);
}

// ---- pair counting ---------------------------------------------------------------------------------

int64_t everyPair(const std::vector<double>& list, double threshold) {
  int64_t n = 0;
  for (size_t i = 0; i < list.size(); ++i)
    for (size_t j = i + 1; j < list.size(); ++j) n += list[i] * list[j] >= threshold;
  return n;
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
      {{-0.0, 0.5, 0.5}, 0, 3},
      {{INFINITY, 0, 0.5}, 0.1, 1},     // infinity pairs with 0.5, and not with 0 (the product is nan)
  };
  PairScratch scratch;
  for (const Case& c : cases) {
    std::vector<double> a = c.list;
    EXPECT_EQ(imprListCount(a.data(), a.data() + a.size(), c.t, scratch), c.expected) << "t " << c.t;
  }
}

// Short and long lists (insertion and bucket sorting, the shortcuts), dyadic and uniform values, many
// equal values, values spread over many binades; thresholds between values and exactly on products.
TEST(PairCounting, RandomListsAgainstEveryPair) {
  std::srand(7);
  PairScratch scratch;
  for (int round = 0; round < 3000; ++round) {
    const int shape = round % 5;
    std::vector<double> list(round % 3 == 0 ? std::rand() % 12 : std::rand() % 400);
    for (double& x : list) {
      switch (shape) {
        case 0: x = (std::rand() % 9) / 8.0 * ((std::rand() % 9) / 8.0); break;
        case 1: x = (std::rand() % 1000001) / 1000000.0 * ((std::rand() % 1000001) / 1000000.0); break;
        case 2: x = 0.3 + (std::rand() % 3) * 1e-17; break;
        case 3: x = std::ldexp(1.0 + (std::rand() % 1000) / 1000.0, -(std::rand() % 60)); break;
        default: x = 0.5 + (std::rand() % 1000) * 1e-12; break;
      }
    }
    double threshold = randomThreshold();
    if (list.size() >= 2 && std::rand() % 2) threshold = list[std::rand() % list.size()] * list[std::rand() % list.size()];
    const int64_t expected = everyPair(list, threshold);
    std::vector<double> a = list;
    ASSERT_EQ(imprListCount(a.data(), a.data() + a.size(), threshold, scratch), expected)
        << "round " << round << " size " << list.size();
    std::vector<double> b = list;  // the list may be sorted, never changed otherwise
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    ASSERT_EQ(a, b);
  }
}

// Long lists whose distinct values crowd a few buckets (a clump far from an outlier stretches the range),
// so that a crowded bucket must be sorted by itself; thresholds on products of the clump's values.
TEST(PairCounting, ClumpedListsAgainstEveryPair) {
  std::srand(11);
  PairScratch scratch;
  for (int round = 0; round < 400; ++round) {
    std::vector<double> list(30 + std::rand() % 300);
    const double clump = 0.2 + (std::rand() % 600) / 1000.0;
    for (double& x : list) x = clump + (std::rand() % 100000) * 1e-9;
    list[std::rand() % list.size()] = round % 2 ? 1.0 : clump * 1e-3;  // the outlier
    const double threshold = list[std::rand() % list.size()] * list[std::rand() % list.size()];
    std::vector<double> a = list;
    ASSERT_EQ(imprListCount(a.data(), a.data() + a.size(), threshold, scratch), everyPair(list, threshold))
        << "round " << round << " size " << list.size();
  }
}

// The thin face of the wedge map: one list per far vertex, their counts summed; the map stays as it was
// and can be counted again at another threshold.
TEST(PairCounting, WedgeMapSumsListsAndStaysUnchanged) {
  WedgeMap m(10);
  EXPECT_EQ(wMapCount(m, 0.25), 0);
  for (double p : {1.0, 0.5, 0.5, 0.25}) insertWedge(m, 7, p);
  for (double p : {0.5, 0.5, 0.5}) insertWedge(m, 2, p);
  insertWedge(m, 9, 1.0);
  const auto log = [&m] {
    return std::make_pair(std::vector<int32_t>(m.far().begin(), m.far().end()),
                          std::vector<double>(m.values().begin(), m.values().end()));
  };
  const auto before = log();
  EXPECT_EQ(before.first.size(), 8u);
  EXPECT_EQ(wMapCount(m, 0.25), 4 + 3);
  EXPECT_EQ(log(), before);
  EXPECT_EQ(wMapCount(m, 0.3), 2 + 0);
  EXPECT_EQ(wMapCount(m, 0), 6 + 3);
  m.clear();
  EXPECT_EQ(wMapCount(m, 0.25), 0);
  insertWedge(m, 2, 0.5);
  insertWedge(m, 2, 0.5);
  EXPECT_EQ(wMapCount(m, 0.25), 1);
}

// Grouping by far vertex against a map of lists, over many start vertices with one map.
TEST(PairCounting, WedgeGroupsMatchAMapOfLists) {
  std::srand(31);
  WedgeGroups<int32_t> groups(50);
  for (int round = 0; round < 500; ++round) {
    std::map<int32_t, std::vector<int32_t>> want;
    const int n = std::rand() % 200;
    for (int k = 0; k < n; ++k) {
      const int32_t far = std::rand() % 50, value = std::rand();
      groups.insert(far, value);
      want[far].push_back(value);
    }
    int64_t pairs = 0;
    for (auto& [far, list] : want) pairs += int64_t(list.size()) * (list.size() - 1) / 2;
    ASSERT_EQ(groups.allPairs(), pairs);
    std::map<int32_t, std::vector<int32_t>> got;
    groups.forEachGroup([&](int32_t far, int32_t* b, int32_t* e) { got[far].assign(b, e); });
    for (auto it = want.begin(); it != want.end();) it = it->second.size() < 2 ? want.erase(it) : std::next(it);
    ASSERT_EQ(got, want);
    ASSERT_EQ(groups.takeAllPairs(), pairs);
    ASSERT_EQ(groups.allPairs(), 0);
  }
}

// Rows appended without a branch (openRow, insertIf), mixed with single inserts, against a map
// of the kept wedges: the same groups, the same pairs, the same counts at a threshold.
TEST(PairCounting, RowsAppendedWithoutABranchMatchAMapOfLists) {
  std::srand(37);
  WedgeMap m(60);
  for (int round = 0; round < 500; ++round) {
    std::map<int32_t, std::vector<double>> want;
    const int rows = std::rand() % 8;
    for (int r = 0; r < rows; ++r) {
      const int n = std::rand() % 70;
      if (r % 3 == 2) {  // one by one
        for (int k = 0; k < n; ++k) {
          const int32_t far = std::rand() % 60;
          const double value = (std::rand() % 17) / 16.0;
          m.insert(far, value);
          want[far].push_back(value);
        }
        continue;
      }
      m.openRow(static_cast<size_t>(n));
      for (int k = 0; k < n; ++k) {
        const int32_t far = std::rand() % 60;
        const double value = (std::rand() % 17) / 16.0;
        const bool keep = std::rand() % 3 != 0;
        m.insertIf(far, value, keep);
        if (keep) want[far].push_back(value);
      }
    }
    int64_t pairs = 0, counted = 0;
    const double threshold = (std::rand() % 257) / 256.0;
    for (auto& [far, list] : want) {
      pairs += int64_t(list.size()) * (list.size() - 1) / 2;
      counted += everyPair(list, threshold);
    }
    ASSERT_EQ(m.allPairs(), pairs) << "round " << round;
    ASSERT_EQ(wMapCount(m, threshold), counted) << "round " << round;
    std::map<int32_t, std::vector<double>> got;
    m.forEachGroup([&](int32_t far, double* b, double* e) { got[far].assign(b, e); });
    for (auto it = want.begin(); it != want.end();) it = it->second.size() < 2 ? want.erase(it) : std::next(it);
    ASSERT_EQ(got, want) << "round " << round;
    ASSERT_EQ(m.takeAllPairs(), pairs);
  }
}

// ---- pruned counters -------------------------------------------------------------------------------

TEST(PrunedCounters, OneButterflyPruneThreshold) {
  const std::string v = "1\n2\n3\n4\n", e = "1\t3\t0.5\n1\t4\t0.5\n2\t3\t0.5\n2\t4\t0.5\n";
  for (int mode : {1, 2}) {
    for (auto [threshold, expected] : std::vector<std::pair<double, int64_t>>{{0.0625, 1}, {0.07, 0}, {0, 1}}) {
      Graph store;
      ASSERT_TRUE(loadGraph(store, v, e, threshold, true));
      EXPECT_EQ(store.maxT, 0.5);
      EXPECT_EQ(countLoaded(store, threshold, mode), expected) << "mode " << mode << " t " << threshold;
    }
  }
}

// The wedge filter keeps a wedge w exactly when w * maxT^2 >= t in doubles: near the bound, at the bound,
// at thresholds that are products, at 0, below the smallest double and past the largest.
TEST(PrunedCounters, PruneBoundIsTheProductTest) {
  std::srand(38);
  for (int round = 0; round < 20000; ++round) {
    const double maxT = (1 + std::rand() % 1000000) / 1000001.0;
    const double m = maxT * maxT;
    const double w0 = (1 + std::rand() % 1000000) / 1000001.0 * maxT;
    const double t = round % 2 ? w0 * m : (std::rand() % 1000000) / 1000000.0;
    const double bound = pruneBound(t, maxT);
    double w = w0;
    for (int k = 0; k < 4; ++k) w = std::nextafter(w, 0.0);
    for (int k = 0; k < 8; ++k, w = std::nextafter(w, 1.0))
      ASSERT_EQ(w >= bound, w * m >= t) << "round " << round << ", w " << w << ", t " << t;
    ASSERT_TRUE(bound * m >= t && !(std::nextafter(bound, 0.0) * m >= t)) << "round " << round;
  }
  EXPECT_EQ(pruneBound(0, 0), 0);
  EXPECT_EQ(pruneBound(0, 0.5), 0);
  EXPECT_TRUE(std::isnan(pruneBound(NAN, 0.5)));
  EXPECT_EQ(pruneBound(0.5, 0), INFINITY);
  EXPECT_EQ(pruneBound(1, 1), 1);
  const double tiny = std::numeric_limits<double>::denorm_min();
  EXPECT_GE(pruneBound(tiny, 0.5) * 0.25, tiny);
  EXPECT_EQ(pruneBound(0.25, 1e-300), INFINITY);  // no double reaches t times 1e-600 (0)
}

// A butterfly whose product lands on t in doubles, the largest probability below 1: every exact mode
// counts it, and none at the next double above t. (A prune bound t / maxT^2 drops some of these in modes
// 1 and 2: the test makes sure the cases drawn include such ones.)
TEST(PrunedCounters, ButterflyWhoseProductIsTheThreshold) {
  std::srand(1702);
  int quotientDrops = 0;
  for (int round = 0; round < 3000; ++round) {
    const ButterflyAtThreshold c = butterflyAtThreshold();
    quotientDrops += c.lowWedge < c.t / (c.maxT * c.maxT);
    for (int mode : {0, 1, 2})
      for (auto [t, want] : {std::pair{c.t, int64_t(1)}, std::pair{std::nextafter(c.t, 1.0), int64_t(0)}}) {
        Graph store;
        ASSERT_TRUE(loadGraph(store, c.f.vertexText(), c.f.edgeText(), t,
                              findMode(mode)->reader == EdgeReader::Thresholded));
        ASSERT_EQ(countLoaded(store, t, mode), want) << "round " << round << ", mode " << mode << ", t " << t;
      }
  }
  EXPECT_GT(quotientDrops, 100);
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

// The count from the definition with every product formed as the exact counters form it: from the
// butterfly's highest-priority vertex u (degree in the loaded graph, then id), the probabilities of the
// two wedges u-v-w and u-x-w to the opposite vertex w, multiplied. The pruned modes load only the edges
// at or above t, so their degrees, and with them a butterfly's u, can differ from mode 0's.
int64_t groupedCount(const TestGraph& g, double threshold, bool prune) {
  std::map<int32_t, int> degree;
  for (auto& [k, p] : g.edge) {
    if (prune && p < threshold) continue;
    ++degree[k.first];
    ++degree[k.second];
  }
  auto above = [&](int32_t a, int32_t b) {
    return degree[a] != degree[b] ? degree[a] > degree[b] : a > b;
  };
  auto p = [&](int32_t a, int32_t b) { return std::max(g.p(a, b), g.p(b, a)); };  // -1: no edge
  int64_t count = 0;
  for (size_t i = 0; i < g.left.size(); ++i)
    for (size_t j = i + 1; j < g.left.size(); ++j)
      for (size_t k = 0; k < g.right.size(); ++k)
        for (size_t l = k + 1; l < g.right.size(); ++l) {
          int32_t c[4] = {g.left[i], g.right[k], g.left[j], g.right[l]};  // around the cycle
          bool present = true;
          for (int e = 0; e < 4; ++e) {
            const double q = p(c[e], c[(e + 1) % 4]);
            present &= q >= 0 && !(prune && q < threshold);
          }
          if (!present) continue;
          int top = 0;
          for (int e = 1; e < 4; ++e)
            if (above(c[e], c[top])) top = e;
          const int32_t u = c[top], v = c[(top + 1) % 4], w = c[(top + 2) % 4], x = c[(top + 3) % 4];
          count += (p(u, v) * p(v, w)) * (p(u, x) * p(x, w)) >= threshold;
        }
  return count;
}

// Non-dyadic probabilities with thresholds landing exactly on products of butterflies: every mode
// decides each butterfly by the product of its two wedges, and modes 1 and 2 agree exactly.
TEST(ExactCounters, ThresholdsOnProductsDecideByTheWedgeProduct) {
  std::srand(2026);
  for (int round = 0; round < 400; ++round) {
    TestGraph g = randomGraph(7);
    for (auto& [k, p] : g.edge) p = (1 + std::rand() % 999999) / 1000000.0;
    std::vector<double> products;
    for (auto& [k1, p1] : g.edge)
      for (auto& [k2, p2] : g.edge)
        if (k1.first == k2.first && k1.second < k2.second) {
          for (int32_t l : g.left) {
            const double a = g.p(l, k1.second), b = g.p(l, k2.second);
            if (l != k1.first && a >= 0 && b >= 0) {
              products.push_back((p1 * a) * (p2 * b));
              products.push_back((p1 * p2) * (a * b));
            }
          }
        }
    const double threshold = products.empty() ? 0.001 : products[std::rand() % products.size()];
    const int64_t full = groupedCount(g, threshold, false), pruned = groupedCount(g, threshold, true);
    ASSERT_EQ(countMode(g, threshold, 0, true), full) << "round " << round;
    const int64_t vp = countMode(g, threshold, 1, true);
    ASSERT_EQ(vp, pruned) << "round " << round;
    ASSERT_EQ(countMode(g, threshold, 2, true), vp) << "round " << round;
  }
}

// A probability that is not a number belongs to no qualifying butterfly; in edge-probability order it
// must not end a walk before the real probabilities. Vertex 9, the highest priority, has the nan edge
// first in id order; the butterfly 9-4-2-5 counts.
TEST(ExactCounters, NotANumberProbability) {
  const std::string v = "2\n3\n4\n5\n9\n";
  const std::string e = "9\t3\tnan\n9\t4\t1\n9\t5\t1\n2\t4\t1\n2\t5\t1\n";
  for (int mode : {0, 1, 2}) {
    Graph store;
    ASSERT_TRUE(loadGraph(store, v, e, 0.5, mode != 0));
    EXPECT_EQ(countLoaded(store, 0.5, mode), 1) << "mode " << mode;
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
// probabilities, either order), loops and repeated vertex lines, pinned exactly. Mode 0, which takes one
// copy's probability for each end of a wedge, takes the first line's (Pick::First); the rounds where the
// smallest and the largest choice differ show that the choice is exercised.
TEST(ExactCounters, FollowTheStoreRulesOnRepeatedLinesAndLoops) {
  std::srand(4711);
  int withRepeats = 0, mode0Pinned = 0, mode0Apart = 0;
  for (int round = 0; round < 800; ++round) {
    brute::FileGraph f = randomMultigraph(6);
    double threshold = randomThreshold();
    withRepeats += !f.simple();
    const std::string v = f.vertexText(), e = f.edgeText();
    for (int mode : {0, 1, 2}) {
      Graph store;
      ASSERT_TRUE(loadGraph(store, v, e, threshold, mode != 0)) << "round " << round;
      int64_t got = countLoaded(store, threshold, mode);
      int64_t low = brute::exactCount(f, threshold, mode, brute::Pick::Low);
      int64_t high = brute::exactCount(f, threshold, mode, brute::Pick::High);
      if (mode != 0) {
        ASSERT_EQ(low, high);
      }
      ASSERT_EQ(got, brute::exactCount(f, threshold, mode, brute::Pick::First))
          << "round " << round << " mode " << mode << " t " << threshold << "\n" << v << "--\n" << e;
      if (mode == 0) ++(low == high ? mode0Pinned : mode0Apart);
    }
  }
  EXPECT_GT(withRepeats, 500);   // the rounds do exercise repeated lines and loops,
  EXPECT_GT(mode0Pinned, 600);   // mode 0 is mostly pinned to one value,
  EXPECT_GT(mode0Apart, 10);     // and the range case occurs
}

// The priority walk over far vertices a few ranks at a time (as on graphs larger than its tallies, or
// from a start vertex of many wedges: longLog 0 walks every start vertex in passes cut by the far
// vertices' degrees): the same count as the brute force, at t = 0 (tallies only) and above, on graphs with
// repeated lines and loops.
TEST(ExactCounters, PriorityWalkInRangesOfFarVertices) {
  std::srand(99);
  for (int round = 0; round < 300; ++round) {
    brute::FileGraph f = randomMultigraph(7);
    for (const double threshold : {0.0, randomThreshold()}) {
      Graph store;
      ASSERT_TRUE(loadGraph(store, f.vertexText(), f.edgeText(), threshold, true)) << "round " << round;
      const RankedGraph g = laidOut(initialiseVP(store));
      const int64_t want = brute::exactCount(f, threshold, 1, brute::Pick::First);
      for (const Rank range : {1, 2, 3, 5, 1000})
        for (const uint64_t longLog : {UINT64_MAX, uint64_t(0), uint64_t(3)}) {
          ExactWalk walk(ExactWalk::Kind::Priority, g, threshold, range, longLog);
          int64_t got = 0;
          for (Rank u = 0; u < g.size(); ++u)
            got += static_cast<int64_t>(g.starts[static_cast<size_t>(u)]) * walk.from(u);
          ASSERT_EQ(got, want) << "round " << round << " t " << threshold << " range " << range << " longLog "
                               << longLog;
        }
    }
  }
}

// The probability walk in blocks of far ranks (as from every start vertex above the first 2^16 ranks):
// lower parts in blocks of 1, 2, 3 or 5 ranks, each in descending probability; the count of mode 2 is the
// brute force's, at t = 0 and above, on graphs with repeated lines and loops, at one worker and at three.
TEST(ExactCounters, ProbabilityWalkInBlocksOfFarRanks) {
  std::srand(98);
  for (int round = 0; round < 150; ++round) {
    brute::FileGraph f = randomMultigraph(7);
    for (const double threshold : {0.0, randomThreshold()}) {
      const int64_t want = brute::exactCount(f, threshold, 1, brute::Pick::First);
      for (const Rank block : {1, 2, 3, 5})
        for (const int workers : {1, 3}) {
          EveryStepShared shared(workers);
          Graph store;
          ASSERT_TRUE(loadGraph(store, f.vertexText(), f.edgeText(), threshold, true)) << "round " << round;
          const RankedGraph g = laidOut(initialiseEP(store, {}, nullptr, block));
          ASSERT_EQ(vornaep(g, threshold), want)
              << "round " << round << " t " << threshold << " block " << block << ", " << workers << " workers";
        }
    }
  }
}

// The probability order of long rows and short ones: a few hubs joined to most of 100 vertices, their
// probabilities drawn in ways that take each path of the sort (spread over [0, 1]; a few values, so many
// ties; not-a-number, 0 and -0 among them; values a hair apart; values above 1; all equal, rows already in
// order), in blocks of 1, 7, 40 ranks or all. Every lower part is what a stable sort of initialiseVP's
// (ascending rank, the copies of an edge in file order) by (block, descending probability, not a number
// last) gives, bit for bit, and the counts of mode 2 are the brute force's.
TEST(ExactCounters, ProbabilityOrderOfLongRowsAgainstAStableSort) {
  std::srand(515);
  const Rank blocks[] = {kFarRange, 1, 7, 40};
  for (int round = 0; round < 36; ++round) {
    const int kind = round % 6;
    auto prob = [kind]() -> double {
      const double u = (std::rand() % 1000001) / 1000000.0;
      switch (kind) {
        case 0: return u;
        case 1: return (1 + std::rand() % 4) / 4.0;
        case 2: {
          const int c = std::rand() % 6;
          return c == 0 ? NAN : c == 1 ? -0.0 : c == 2 ? 0.0 : (std::rand() % 3) / 2.0;
        }
        case 3: return 0.5 + (std::rand() % 1000) * 1e-13;
        case 4: return std::rand() % 2 ? u : 1 + u;
        default: return 0.75;
      }
    };
    brute::FileGraph f;
    const int32_t left = 6, right = 100;
    for (int32_t id = 0; id < left + right; ++id) f.vertexLines.push_back(id);
    for (int32_t a = 0; a < left; ++a)
      for (int32_t b = left; b < left + right; ++b)
        if (std::rand() % 100 < (a < 3 ? 90 : 8)) f.edgeLines.push_back({a, b, prob()});
    for (int k = 0; k < 10; ++k) f.edgeLines.push_back(f.edgeLines[std::rand() % f.edgeLines.size()]);  // repeats
    for (size_t i = f.edgeLines.size(); i > 1; --i) std::swap(f.edgeLines[i - 1], f.edgeLines[std::rand() % i]);
    const double threshold = round % 12 < 6 ? 0.0 : randomThreshold() / 4;
    const int64_t want = brute::exactCount(f, threshold, 2, brute::Pick::First);
    for (const Rank block : blocks)
      for (const int workers : {1, 3}) {
        EveryStepShared shared(workers);
        Graph store, inRankOrder;
        ASSERT_TRUE(loadGraph(store, f.vertexText(), f.edgeText(), threshold, true));
        ASSERT_TRUE(loadGraph(inRankOrder, f.vertexText(), f.edgeText(), threshold, true));
        const RankedGraph g = laidOut(initialiseEP(store, {}, nullptr, block));
        const RankedGraph byRank = initialiseVP(inRankOrder);
        ASSERT_EQ(g.bounds, byRank.bounds);
        for (Rank r = 0; r < g.size(); ++r) {
          std::vector<std::pair<double, Rank>> row;
          for (ListPosition k = byRank.begin(r); k < byRank.split(r); ++k)
            row.emplace_back(byRank.prob[k], byRank.nbr[k]);
          std::stable_sort(row.begin(), row.end(), [block](const auto& x, const auto& y) {
            const Rank bx = x.second / block, by = y.second / block;
            return bx < by || (bx == by && (x.first > y.first || (!std::isnan(x.first) && std::isnan(y.first))));
          });
          for (ListPosition k = g.begin(r); k < g.split(r); ++k) {
            const auto& [p, v] = row[k - g.begin(r)];
            ASSERT_EQ(g.nbr[k], v) << "round " << round << " block " << block << " rank " << r;
            ASSERT_EQ(std::bit_cast<uint64_t>(g.prob[k]), std::bit_cast<uint64_t>(p))
                << "round " << round << " block " << block << " rank " << r;
          }
        }
        ASSERT_EQ(vornaep(g, threshold), want)
            << "round " << round << " t " << threshold << " block " << block << ", " << workers << " workers";
      }
  }
}

// A dense graph walked in passes that log more than kPassWedges wedges each at first, so that the passes
// narrow: the count of the walk in one pass.
TEST(ExactCounters, PriorityWalkInNarrowingPasses) {
  std::srand(7);
  brute::FileGraph f;
  const int32_t side = 200;
  for (int32_t id = 0; id < 2 * side; ++id) f.vertexLines.push_back(id);
  const double probs[] = {0.5, 0.75, 1.0};
  for (int32_t a = 0; a < side; ++a)
    for (int32_t b = side; b < 2 * side; ++b)
      if (std::rand() % 8) f.edgeLines.push_back({a, b, probs[std::rand() % 3]});
  const double threshold = 0.3;
  Graph store;
  ASSERT_TRUE(loadGraph(store, f.vertexText(), f.edgeText(), threshold, true));
  const RankedGraph g = laidOut(initialiseVP(store));
  ExactWalk whole(ExactWalk::Kind::Priority, g, threshold, g.size(), UINT64_MAX);
  ExactWalk inPasses(ExactWalk::Kind::Priority, g, threshold, 256);
  int64_t want = 0, got = 0;
  for (Rank u = 0; u < g.size(); ++u) {
    want += whole.from(u);
    got += inPasses.from(u);
  }
  EXPECT_GT(want, 0);
  EXPECT_EQ(got, want);
}

// The probability walk of a graph whose ranks fit the tallies, in grains (blocks of 1, 2, 3 or 5 ranks),
// from every start vertex in one pass or in passes of whole grains (longLog 0 or 3), and of a graph taken
// as larger than the tallies (farRange 1: one pass per block): the count is the brute force's, at t = 0
// and above, on graphs with repeated lines and loops.
TEST(ExactCounters, ProbabilityWalkInGrainsAndInBlocks) {
  std::srand(99);
  for (int round = 0; round < 150; ++round) {
    brute::FileGraph f = randomMultigraph(7);
    for (const double threshold : {0.0, randomThreshold()}) {
      const int64_t want = brute::exactCount(f, threshold, 1, brute::Pick::First);
      for (const Rank block : {1, 2, 3, 5}) {
        Graph store;
        ASSERT_TRUE(loadGraph(store, f.vertexText(), f.edgeText(), threshold, true)) << "round " << round;
        const RankedGraph g = laidOut(initialiseEP(store, {}, nullptr, block));
        for (const Rank farRange : {kFarRange, Rank(1)})
          for (const uint64_t longLog : {kLongLog, uint64_t(0), uint64_t(3)}) {
            ExactWalk walk(ExactWalk::Kind::Probability, g, threshold, farRange, longLog);
            int64_t got = 0;
            for (Rank u = 0; u < g.size(); ++u)
              got += static_cast<int64_t>(g.starts[static_cast<size_t>(u)]) * walk.from(u);
            ASSERT_EQ(got, want) << "round " << round << " t " << threshold << " block " << block << " farRange "
                                 << farRange << " longLog " << longLog;
          }
      }
    }
  }
}

// 240 + 240 vertices, 7 of every 8 pairs joined, probabilities in [0.5, 1): start vertices of more than
// kPassWedges wedges.
brute::FileGraph denseProbabilityGraph() {
  std::srand(8);
  brute::FileGraph f;
  const int32_t side = 240;
  for (int32_t id = 0; id < 2 * side; ++id) f.vertexLines.push_back(id);
  for (int32_t a = 0; a < side; ++a)
    for (int32_t b = side; b < 2 * side; ++b)
      if (std::rand() % 8) f.edgeLines.push_back({a, b, 0.5 + (std::rand() % 50) / 100.0});
  return f;
}

// A dense graph of one block of ranks, walked by mode 2 from start vertices of more than kPassWedges
// wedges: in passes of whole grains (of kProbabilityGrain ranks, and of 8), and in one pass; the count is
// mode 1's.
TEST(ExactCounters, ProbabilityWalkInPassesOfGrains) {
  const brute::FileGraph f = denseProbabilityGraph();
  const double threshold = 0.3;
  Graph byRank;
  ASSERT_TRUE(loadGraph(byRank, f.vertexText(), f.edgeText(), threshold, true));
  const int64_t want = vornavp(laidOut(initialiseVP(byRank)), threshold);
  EXPECT_GT(want, 0);
  for (const Rank block : {kFarRange, Rank(8)}) {
    Graph store;
    ASSERT_TRUE(loadGraph(store, f.vertexText(), f.edgeText(), threshold, true));
    const RankedGraph g = laidOut(initialiseEP(store, {}, nullptr, block));
    EXPECT_EQ(g.probabilityBlock, block == kFarRange ? kProbabilityGrain : block);
    for (const uint64_t longLog : {UINT64_MAX, uint64_t(0), kLongLog}) {
      ExactWalk walk(ExactWalk::Kind::Probability, g, threshold, kFarRange, longLog);
      int64_t got = 0;
      for (Rank u = 0; u < g.size(); ++u) got += walk.from(u);
      EXPECT_EQ(got, want) << "block " << block << " longLog " << longLog;
    }
  }
}

// The dense graph taken as larger than the tallies (farRange as the block: one pass per block of
// 64 or 7 ranks), walked by mode 2 from start vertices of more than longLog wedges in passes over ranges
// of each block's ranks (a few ranks each at longLog 3, one at 0), and in one pass a block: the count
// is mode 1's.
TEST(ExactCounters, ProbabilityWalkInPassesOfBlocks) {
  const brute::FileGraph f = denseProbabilityGraph();
  for (const double threshold : {0.3, 0.6}) {
    Graph byRank;
    ASSERT_TRUE(loadGraph(byRank, f.vertexText(), f.edgeText(), threshold, true));
    const int64_t want = vornavp(laidOut(initialiseVP(byRank)), threshold);
    EXPECT_GT(want, 0);
    for (const Rank block : {64, 7}) {
      Graph store;
      ASSERT_TRUE(loadGraph(store, f.vertexText(), f.edgeText(), threshold, true));
      const RankedGraph g = laidOut(initialiseEP(store, {}, nullptr, block));
      EXPECT_EQ(g.probabilityBlock, block);
      for (const uint64_t longLog : {UINT64_MAX, uint64_t(0), uint64_t(3), uint64_t(2000), kLongLog}) {
        ExactWalk walk(ExactWalk::Kind::Probability, g, threshold, block, longLog);
        int64_t got = 0;
        for (Rank u = 0; u < g.size(); ++u) got += walk.from(u);
        EXPECT_EQ(got, want) << "t " << threshold << " block " << block << " longLog " << longLog;
      }
    }
  }
}

// The count shared between processes: the counts of parts of the start ranks (ranges cut anywhere, dealt
// out in turn), add up to the whole count, on graphs with repeated lines and loops too.
TEST(ExactCounters, CountsOfRangesAddUpToTheWhole) {
  std::srand(2024);
  for (int round = 0; round < 300; ++round) {
    brute::FileGraph f = randomMultigraph(6);
    const double threshold = randomThreshold();
    for (int mode : {0, 1, 2}) {
      Graph store;
      ASSERT_TRUE(loadGraph(store, f.vertexText(), f.edgeText(), threshold, mode != 0)) << "round " << round;
      const Mode& m = *findMode(mode);
      const RankedGraph g = rankFor(mode, store);
      const Rank n = g.size();
      const int64_t whole = m.count(g, threshold, {{0, n}});
      std::vector<Rank> cuts = {0, n};
      for (int k = std::rand() % 6; k > 0; --k) cuts.push_back(n ? std::rand() % (n + 1) : 0);
      std::sort(cuts.begin(), cuts.end());
      const size_t parts = 1 + static_cast<size_t>(std::rand() % 3);
      std::vector<RankRanges> dealt(parts);
      for (size_t k = 0; k + 1 < cuts.size(); ++k) dealt[k % parts].emplace_back(cuts[k], cuts[k + 1]);
      int64_t sum = 0;
      for (const RankRanges& part : dealt) sum += m.count(g, threshold, part);
      ASSERT_EQ(sum, whole) << "round " << round << " mode " << mode << ", " << cuts.size() - 1 << " ranges in "
                            << parts << " parts";
    }
  }
}

// The walk steps by which processes split the ranks are, for every start vertex, those of its walk: for
// each lower-priority neighbour (as often as the row names it), one step to it and one per entry of that
// neighbour's row before the start vertex's first entry there; times the vertex's lines in the vertex file.
TEST(ExactWork, StartStepsAreTheWalksSteps) {
  std::srand(99);
  for (int round = 0; round < 300; ++round) {
    brute::FileGraph f = randomMultigraph(7);
    Graph store;
    ASSERT_TRUE(loadGraph(store, f.vertexText(), f.edgeText(), 0));
    const RankedGraph g = laidOut(initialiseVP(store));
    const std::vector<uint64_t> steps = startSteps(g);
    ASSERT_EQ(steps.size(), static_cast<size_t>(g.size()));
    for (Rank u = 0; u < g.size(); ++u) {
      uint64_t want = 1;
      for (ListPosition i = g.begin(u); i < g.split(u); ++i) {
        const Rank v = g.nbr[i];
        ListPosition stop = g.begin(v);
        while (stop < g.end(v) && !(stop >= g.split(v) && g.nbr[stop] >= u)) ++stop;
        want += 1 + (stop - g.begin(v));
      }
      EXPECT_EQ(steps[static_cast<size_t>(u)], g.starts[static_cast<size_t>(u)] * want) << "round " << round << " rank " << u;
    }
  }
}

// The two small examples of docs/input.md ("Repeated lines and loops"), counted by the store's rules.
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
