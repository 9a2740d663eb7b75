#include "sampling/sampling.h"

#include <cstdlib>
#include <utility>

#include "exact/exact.h"

void (*sampleProgress)(uint64_t, uint64_t) = nullptr;

namespace {

// Work areas kept between calls, so that the 500 estimates of the repeated modes allocate nothing.
// Invariant between calls: every entry of slot is 0.
struct WedgeScratch {
  std::vector<int32_t> slot;     // per far vertex: wedges kept, then the write position of its list
  std::vector<int32_t> touched;  // far vertices with at least one kept wedge, in order of first wedge
  std::vector<int32_t> logFar;   // every kept wedge: far vertex and probability, in walk order
  std::vector<double> logProb;
  std::vector<double> lists;     // the lists of far vertices with two or more wedges, back to back
  std::vector<int32_t> ends;     // end of each of those lists in `lists`
};

WedgeScratch scratch;
DrawnSet sampledSet;

}  // namespace

void DrawnSet::insert(int32_t p) {
  size_t w = static_cast<size_t>(p) >> 6;
  if (w >= bits.size()) bits.resize(w + 1, 0);
  bits[w] |= uint64_t(1) << (p & 63);
  drawn.push_back(p);
}

void DrawnSet::clear() {
  for (int32_t p : drawn) bits[static_cast<size_t>(p) >> 6] = 0;
  drawn.clear();
}

int32_t rSample(int32_t size, DrawnSet& map) {
  if (size <= 0 || map.count() >= size) return -1;
  size_t words = (static_cast<size_t>(size) + 63) >> 6;
  if (map.bits.size() < words) map.bits.resize(words, 0);
  for (;;) {
    int32_t randVal = rand() % size;
    if (!map.contains(randVal)) {
      map.insert(randVal);
      return randVal;
    }
  }
}

// The wedge map of the vertex is gathered densely: the wedges are logged in walk order with a count per
// far vertex, then grouped into one list per far vertex by a counting sort. A far vertex with a single
// wedge has no pair and gets no list. Each list is counted by the sorted pair counting of the exact
// counters; its result depends only on the list's values, not on their order.
int64_t ublsv(int32_t node) {
  WedgeScratch& s = scratch;
  const size_t n = static_cast<size_t>(nodeMap.size());
  if (s.slot.size() < n) s.slot.resize(n, 0);
  s.touched.clear();
  s.logFar.clear();
  s.logProb.clear();

  const double th = t;
  for (const Adj* a = nodeMap.begin(node); a != nodeMap.end(node); ++a) {
    const double uvProb = a->p;
    if (uvProb < th) continue;
    for (const Adj* b = nodeMap.begin(a->v); b != nodeMap.end(a->v); ++b) {
      const int32_t w = b->v;
      if (w == node) continue;
      const double wProb = b->p * uvProb;
      if (wProb >= th) {
        s.logFar.push_back(w);
        s.logProb.push_back(wProb);
        if (s.slot[w]++ == 0) s.touched.push_back(w);
      }
    }
  }

  // Lay the lists out; slot becomes the write position (-1 for a single wedge).
  s.ends.clear();
  int32_t pos = 0;
  for (int32_t w : s.touched) {
    int32_t c = s.slot[w];
    if (c >= 2) {
      s.slot[w] = pos;
      pos += c;
      s.ends.push_back(pos);
    } else {
      s.slot[w] = -1;
    }
  }
  if (s.lists.size() < static_cast<size_t>(pos)) s.lists.resize(static_cast<size_t>(pos));
  for (size_t k = 0; k < s.logFar.size(); ++k) {
    int32_t& at = s.slot[s.logFar[k]];
    if (at >= 0) s.lists[static_cast<size_t>(at++)] = s.logProb[k];
  }
  for (int32_t w : s.touched) s.slot[w] = 0;

  int64_t count = 0;
  int32_t begin = 0;
  for (int32_t end : s.ends) {
    count += listCount(s.lists.data() + begin, s.lists.data() + end);
    begin = end;
  }
  return count;
}

int64_t vecIntersection(const Adj* b1, const Adj* e1, const Adj* b2, const Adj* e2, int32_t pivot,
                        double exWProb) {
  const double th = t;
  return countCommon(b1, e1, b2, e2, pivot,
                     [=](const Adj& a1, const Adj& a2) { return (a2.p * a1.p) * exWProb >= th; });
}

int64_t ublse(int32_t edge) {
  const Edge& e = allEdges[static_cast<size_t>(edge)];
  if (e.prob < t) return 0;
  const auto [u, v] = edgeEnds(e, nodeMap);
  const Adj* ub = nodeMap.begin(u);
  const Adj* ue = nodeMap.end(u);
  int64_t count = 0;
  for (const Adj* a = nodeMap.begin(v); a != nodeMap.end(v); ++a) {
    const int32_t w = a->v;
    if (w == u) continue;
    const double wProb = a->p * e.prob;
    if (wProb >= t) count += vecIntersection(ub, ue, nodeMap.begin(w), nodeMap.end(w), v, wProb);
  }
  return count;
}

long double sampleMean(int32_t sampleNum, uint64_t population, int64_t (*localCount)(int32_t position)) {
  DrawnSet& sampledMap = sampledSet;
  sampledMap.clear();
  const long double popSize = static_cast<long double>(population);
  const int32_t size = static_cast<int32_t>(population);
  long double mean = 0;
  for (int32_t i = 0; i < sampleNum; ++i) {
    const int32_t position = rSample(size, sampledMap);
    if (position < 0) break;  // all positions drawn; the driver keeps sampleNum within the population
    const long double local = static_cast<long double>(localCount(position));
    const long double extLocalCount = (popSize * local) / 4;
    mean = (static_cast<long double>(i) * mean + extLocalCount) / static_cast<long double>(i + 1);
    if (sampleProgress) sampleProgress(static_cast<uint64_t>(i) + 1, static_cast<uint64_t>(sampleNum));
  }
  return mean;
}

long double ubsv(int32_t sampleNum) {
  return sampleMean(sampleNum, vID.size(), [](int32_t p) { return ublsv(vID[static_cast<size_t>(p)]); });
}

long double ubse(int32_t sampleNum) { return sampleMean(sampleNum, allEdges.size(), ublse); }
