// The list primitives of the store: the search of a sorted list and the merge of two lists (countCommon),
// walked or searched, with the entries handed to the match in list order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "wedges/lists.h"

namespace {

std::vector<Adj> randomList(int n, int span) {
  std::vector<Adj> l;
  for (int k = 0; k < n; ++k) l.push_back(Adj{rand() % span - 10, static_cast<double>(k)});
  std::stable_sort(l.begin(), l.end(), PairComp());
  return l;
}

}  // namespace

TEST(Gallop, FindsTheFirstEntryNotBelow) {
  srand(17);
  for (int round = 0; round < 3000; ++round) {
    const std::vector<Adj> l = randomList(rand() % 100, 1 + rand() % 200);
    const VertexIndex x = rand() % 220 - 15;
    const Adj* b = l.data();
    const Adj* e = l.data() + l.size();
    const Adj* want = std::lower_bound(b, e, Adj{x, 0}, PairComp());
    ASSERT_EQ(lists_detail::gallop(b, e, x), want) << "round " << round << ", x " << x;
  }
}

// The match sees (entry of list 1, entry of list 2), the k-th occurrences of a vertex paired, whether the
// lists are merged or the longer is searched, either way round. Each entry's probability is its position
// in its list, so the match can tell which entries it was given.
TEST(CountCommon, PairsTheOccurrencesInListOrder) {
  srand(29);
  for (int round = 0; round < 2000; ++round) {
    const int n1 = round % 3 == 0 ? rand() % 4 : rand() % 300;
    const int n2 = round % 3 == 1 ? rand() % 4 : rand() % 300;
    const std::vector<Adj> a = randomList(n1, 60), b = randomList(n2, 60);
    const VertexIndex pivot = rand() % 60 - 10;
    std::vector<std::pair<double, double>> want, got;
    std::map<VertexIndex, std::vector<double>> inB;  // vertex -> its entries in b, in order
    for (const Adj& e : b) inB[e.v].push_back(e.p);
    std::map<VertexIndex, size_t> seen;
    for (const Adj& e : a) {
      if (e.v == pivot) continue;
      const size_t k = seen[e.v]++;
      if (k < inB[e.v].size()) want.emplace_back(e.p, inB[e.v][k]);
    }
    // Every other pair is refused, so the count is checked along with the pairs seen.
    const int64_t count = countCommon(a.data(), a.data() + a.size(), b.data(), b.data() + b.size(), pivot,
                                      [&](const Adj& e1, const Adj& e2) {
                                        got.emplace_back(e1.p, e2.p);
                                        return got.size() % 2 == 1;
                                      });
    ASSERT_EQ(got, want) << "round " << round;
    ASSERT_EQ(count, static_cast<int64_t>((want.size() + 1) / 2)) << "round " << round;
  }
}
