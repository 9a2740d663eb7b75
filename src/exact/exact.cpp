#include "exact/exact.h"

#include <algorithm>
#include <cmath>
#include <functional>

std::vector<int32_t> vpRank;
std::vector<int32_t> rankToIndex;
void (*countProgress)(size_t, size_t) = nullptr;

namespace {

// Dense per-key counters, all zero between uses, grown to the largest key seen.
std::vector<uint32_t> keyCount;
std::vector<int32_t> touched;

void ensureKeys(size_t n) {
  if (keyCount.size() < n) keyCount.resize(n, 0);
}

// Stable grouping of `vals` by `keys`: fills `out` with the values of each key side by side (keys in
// order of first appearance) and `groups` with each group's (key, start); group g ends where g + 1 starts.
template <class V>
void groupByKey(const std::vector<int32_t>& keys, const V* vals, std::vector<V>& out,
                std::vector<std::pair<int32_t, uint32_t>>& groups) {
  groups.clear();
  int32_t maxKey = -1;
  for (int32_t k : keys) maxKey = std::max(maxKey, k);
  ensureKeys(static_cast<size_t>(maxKey) + 1);
  touched.clear();
  for (int32_t k : keys)
    if (keyCount[k]++ == 0) touched.push_back(k);
  uint32_t pos = 0;
  for (int32_t k : touched) {
    uint32_t c = keyCount[k];
    keyCount[k] = pos;
    groups.emplace_back(k, pos);
    pos += c;
  }
  out.resize(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) out[keyCount[keys[i]]++] = vals[i];
  for (int32_t k : touched) keyCount[k] = 0;
}

// Ranks every vertex by priority (0 = lowest): ascending degree, ties by ascending id. Index order is id
// order, so a counting sort by degree over the indices in ascending order gives the ranks directly.
void rankVertices() {
  int32_t n = nodeMap.size();
  uint32_t maxDeg = 0;
  for (int32_t i = 0; i < n; ++i) maxDeg = std::max(maxDeg, nodeMap.degree(i));
  std::vector<uint32_t> start(static_cast<size_t>(maxDeg) + 2, 0);
  for (int32_t i = 0; i < n; ++i) ++start[nodeMap.degree(i) + 1];
  for (size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
  vpRank.assign(n, 0);
  rankToIndex.assign(n, 0);
  for (int32_t i = 0; i < n; ++i) {
    int32_t r = static_cast<int32_t>(start[nodeMap.degree(i)]++);
    vpRank[i] = r;
    rankToIndex[r] = i;
  }
}

// Calls fn for each start vertex of the vertex order, reporting progress every 1024 of them.
template <class F>
void forEachStart(F&& fn) {
  for (size_t k = 0; k < vID.size(); ++k) {
    if (countProgress && (k & 1023) == 0) countProgress(k, vID.size());
    fn(vID[k]);
  }
}

void renameByRank() {
  for (Adj& a : nodeMap.adj) a.v = vpRank[a.v];
}

// The running total of one pruned counter. For each start vertex the walk reports its wedges
// (far vertex, probability); a far vertex's list is counted as listCount would count it. Lists whose
// pairs all pass need only their length, lists whose best pair fails count 0, and only the others are
// gathered by a second walk and counted in full. At t = 0 no pair can fail, so only lengths are kept.
class PrunedCount {
 public:
  explicit PrunedCount(int32_t n) : count_(n, 0), cursor_(n, -1) {
    if (t != 0) range_.resize(n);
  }

  template <class Walk>
  void add(int32_t u, Walk&& walk) {
    if (range_.empty()) {
      walk(u, [this](int32_t w, double) {
        if (count_[w]++ == 0) touched_.push_back(w);
      });
    } else {
      walk(u, [this](int32_t w, double p) {
        Range& r = range_[w];
        if (count_[w]++ == 0) {
          touched_.push_back(w);
          r = Range{p, INFINITY, p, -INFINITY};
          return;
        }
        if (p < r.min1) {
          r.min2 = r.min1;
          r.min1 = p;
        } else if (p < r.min2) {
          r.min2 = p;
        }
        if (p > r.max1) {
          r.max2 = r.max1;
          r.max1 = p;
        } else if (p > r.max2) {
          r.max2 = p;
        }
      });
    }
    uint32_t listed = 0;
    needed_.clear();
    for (int32_t w : touched_) {
      int64_t c = count_[w];
      if (c < 2) continue;
      if (range_.empty()) {
        total_ += c * (c - 1) / 2;
        continue;
      }
      // Sorted descending, the products of neighbouring entries only shrink: when the two smallest
      // entries pass together every pair counts, and when the two largest fail together the count
      // stops at its first step with nothing counted. Entries are products of probabilities at or
      // above a non-negative bound, so never negative.
      const Range& r = range_[w];
      if (r.min1 >= 0 && !(t > r.min1 * r.min2)) {
        total_ += c * (c - 1) / 2;
      } else if (t > r.max1 * r.max2) {
        continue;
      } else {
        cursor_[w] = static_cast<int32_t>(listed);
        needed_.emplace_back(w, listed);
        listed += static_cast<uint32_t>(c);
      }
    }
    if (!needed_.empty()) {
      lists_.resize(listed);
      walk(u, [this](int32_t w, double p) {
        if (cursor_[w] >= 0) lists_[cursor_[w]++] = p;
      });
      for (auto [w, begin] : needed_) {
        total_ += imprListCount(lists_.data() + begin, lists_.data() + cursor_[w]);
        cursor_[w] = -1;
      }
    }
    for (int32_t w : touched_) count_[w] = 0;
    touched_.clear();
  }

  int64_t total() const { return total_; }

 private:
  struct Range {
    double min1, min2, max1, max2;  // the two smallest and the two largest entries of a list
  };
  std::vector<int32_t> count_;
  std::vector<Range> range_;     // when t != 0
  std::vector<int32_t> cursor_;  // write position of a list gathered in full, -1 otherwise
  std::vector<int32_t> touched_;
  std::vector<std::pair<int32_t, uint32_t>> needed_;
  std::vector<double> lists_;
  int64_t total_ = 0;
};

double pruneThreshold() {
  // At t = 0 every wedge can belong to a qualifying butterfly; 0 / 0 would be nan and prune them all.
  return t == 0 ? 0.0 : t / (maxT * maxT);
}

}  // namespace

// ---- vertex priority --------------------------------------------------------------------------------

bool vpComp(int32_t n1, int32_t n2) {
  uint32_t d1 = nodeMap.degree(n1), d2 = nodeMap.degree(n2);
  return d1 == d2 ? nodeMap.ids[n1] > nodeMap.ids[n2] : d1 > d2;
}

bool vpRevComp(int32_t n1, int32_t n2) {
  uint32_t d1 = nodeMap.degree(n1), d2 = nodeMap.degree(n2);
  return d1 == d2 ? nodeMap.ids[n1] < nodeMap.ids[n2] : d1 < d2;
}

void vpNeighbourSort(int32_t n) { std::sort(nodeMap.begin(n), nodeMap.end(n), PairComp()); }

void initialiseVP() {
  rankVertices();
  renameByRank();
  for (int32_t i = 0; i < nodeMap.size(); ++i) vpNeighbourSort(i);
}

void epNeighbourSort(int32_t n) {
  // Descending probability, a probability that is not a number last: it can be in no qualifying
  // butterfly, and placed anywhere else it would end a walk early (and break the sort's ordering).
  std::sort(nodeMap.begin(n), nodeMap.end(n), [](const Adj& a, const Adj& b) {
    double pa = a.p, pb = b.p;
    return pa > pb || (!std::isnan(pa) && std::isnan(pb));
  });
}

void initialiseEP() {
  rankVertices();
  renameByRank();
  for (int32_t i = 0; i < nodeMap.size(); ++i) epNeighbourSort(i);
}

// ---- baseline ---------------------------------------------------------------------------------------

double baseListProbCalc(int32_t u, int32_t w, const Adj* b, const Adj* e) {
  bool uTrig = false, wTrig = false;
  double uEProb = 0, wEProb = 0;
  for (; b != e; ++b) {
    if (b->v == u) {
      uEProb = b->p;
      uTrig = true;
    } else if (b->v == w) {
      wEProb = b->p;
      wTrig = true;
    }
    if (uTrig && wTrig) return uEProb * wEProb;
  }
  return 0;
}

int64_t baseListCount(int32_t u, int32_t w, const int32_t* wedges, int32_t n) {
  int64_t count = 0;
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = i + 1; j < n; ++j) {
      int32_t vi = rankToIndex[wedges[i]], vj = rankToIndex[wedges[j]];
      double wedgeProb1 = baseListProbCalc(u, w, nodeMap.begin(vi), nodeMap.end(vi));
      double wedgeProb2 = baseListProbCalc(u, w, nodeMap.begin(vj), nodeMap.end(vj));
      if (wedgeProb1 * wedgeProb2 >= t) ++count;
    }
  }
  return count;
}

int64_t ubfc() {
  int64_t ubfCount = 0;
  std::vector<int32_t> far, mid, grouped;  // the wedge map as a log of (far, middle) pairs
  std::vector<std::pair<int32_t, uint32_t>> groups;
  forEachStart([&](int32_t u) {
    int32_t ru = vpRank[u];
    far.clear();
    mid.clear();
    for (const Adj* a = nodeMap.begin(u); a != nodeMap.end(u) && a->v < ru; ++a) {
      int32_t v = rankToIndex[a->v];
      for (const Adj* b = nodeMap.begin(v); b != nodeMap.end(v); ++b) {
        if (b->v >= ru) {
          if (b->v == ru) continue;
          break;
        }
        far.push_back(b->v);
        mid.push_back(a->v);
      }
    }
    groupByKey(far, mid.data(), grouped, groups);
    for (size_t g = 0; g < groups.size(); ++g) {
      uint32_t b = groups[g].second;
      uint32_t e = g + 1 < groups.size() ? groups[g + 1].second : static_cast<uint32_t>(grouped.size());
      ubfCount += baseListCount(ru, groups[g].first, grouped.data() + b, static_cast<int32_t>(e - b));
    }
  });
  return ubfCount;
}

// ---- wedge probability lists ------------------------------------------------------------------------

void insertWedge(WedgeMap& wMap, int32_t target, double prob) {
  wMap.far.push_back(target);
  wMap.prob.push_back(prob);
}

int32_t gtBinarySearch(const double* wedges, int32_t top, int32_t bottom, double val) {
  while (true) {
    int32_t mid = top + (bottom - top) / 2;
    if (top > bottom) return -1;
    if (top == bottom) return (wedges[mid] >= val && val > wedges[mid + 1]) ? mid : -1;
    if (wedges[mid] >= val) {
      if (val > wedges[mid + 1]) return mid;
      top = mid + 1;
    } else {
      bottom = mid - 1;
    }
  }
}

int64_t imprListCount(double* b, double* e) {
  std::sort(b, e, std::greater<double>());
  int32_t n = static_cast<int32_t>(e - b);
  if (n <= 1) return 0;
  const double* wedges = b;
  int32_t i = 0, j = 1;
  int64_t count = 0;
  bool flag = false;
  while (j < n) {
    if (t > wedges[i] * wedges[j]) {
      flag = true;
      double minT = t / wedges[j];
      i = gtBinarySearch(wedges, 0, i - 1, minT);
      if (i == -1) return count;
    }
    count += i + 1;
    if (!flag) ++i;
    ++j;
  }
  return count;
}

int64_t listCount(double* b, double* e) {
  int64_t m = e - b;
  if (m < 2) return 0;
  // Sorted descending, the products of neighbouring entries only shrink, so when the two smallest
  // entries pass together no product fails and every pair counts.
  double min1 = INFINITY, min2 = INFINITY;
  bool nonNegative = true;
  for (const double* p = b; p != e; ++p) {
    double x = *p;
    nonNegative &= x >= 0;
    if (x < min1) {
      min2 = min1;
      min1 = x;
    } else if (x < min2) {
      min2 = x;
    }
  }
  if (nonNegative && !(t > min1 * min2)) return m * (m - 1) / 2;
  return imprListCount(b, e);
}

int64_t wMapCount(const WedgeMap& wMap) {
  static std::vector<double> lists;
  static std::vector<std::pair<int32_t, uint32_t>> groups;
  groupByKey(wMap.far, wMap.prob.data(), lists, groups);
  int64_t count = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    uint32_t e = g + 1 < groups.size() ? groups[g + 1].second : static_cast<uint32_t>(lists.size());
    count += listCount(lists.data() + groups[g].second, lists.data() + e);
  }
  return count;
}

// ---- pruned counters --------------------------------------------------------------------------------

int64_t vornavp() {
  const double pruneT = pruneThreshold();
  PrunedCount counter(nodeMap.size());
  auto walk = [pruneT](int32_t u, auto&& emit) {
    int32_t ru = vpRank[u];
    for (const Adj* a = nodeMap.begin(u); a != nodeMap.end(u) && a->v < ru; ++a) {
      double uvProb = a->p;
      int32_t v = rankToIndex[a->v];
      for (const Adj* b = nodeMap.begin(v); b != nodeMap.end(v); ++b) {
        if (b->v >= ru) {
          if (b->v == ru) continue;
          break;
        }
        double wProb = uvProb * b->p;
        if (wProb >= pruneT) emit(b->v, wProb);
      }
    }
  };
  forEachStart([&](int32_t u) { counter.add(u, walk); });
  return counter.total();
}

int64_t vornaep() {
  const double pruneT = pruneThreshold();
  PrunedCount counter(nodeMap.size());
  auto walk = [pruneT](int32_t u, auto&& emit) {
    int32_t ru = vpRank[u];
    for (const Adj* a = nodeMap.begin(u); a != nodeMap.end(u); ++a) {
      double uvProb = a->p;
      if (!(uvProb >= pruneT)) break;
      if (a->v >= ru) continue;  // no wedge through a middle vertex of higher priority is kept
      int32_t v = rankToIndex[a->v];
      for (const Adj* b = nodeMap.begin(v); b != nodeMap.end(v); ++b) {
        if (b->v == ru) continue;
        double wProb = uvProb * b->p;
        if (!(wProb >= pruneT)) break;
        if (b->v < ru) emit(b->v, wProb);
      }
    }
  };
  forEachStart([&](int32_t u) { counter.add(u, walk); });
  return counter.total();
}
