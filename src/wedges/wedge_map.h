// The wedge-grouping kernel: the wedges of one start vertex grouped by far vertex (WedgeGroups, WedgeMap),
// and the count of the pairs of a group whose product reaches t (imprListCount).
//
// Callers: the exact counters (src/exact), whose walks insert the wedges of one start vertex at a time,
// and the estimators' vertex and edge counts (src/sampling, src/proportion), through wedges/count_walk.h. It
// reads no graph: the caller numbers the far vertices (ranks, or vertex indices) and hands the wedges in.
//
// Pair counting: the pairs of one far vertex's wedges that count are those whose two wedge probabilities
// multiply (one double product) to at least t, as the baseline tests them one by one; the pruned counters
// and the local counts decide every pair by that same product, so that all exact modes agree exactly.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "graph/graph.h"

// The pruning of the exact counters and ublocal: a wedge of probability w can be in a butterfly whose
// product reaches t only when w * M >= t in doubles, M = maxT * maxT (its partner is at most M, and a
// rounded product only grows with its factors). Returns the least double b with b * M >= t, so that the
// walks keep a wedge when w >= b, a test that is exactly w * M >= t for every w (a quotient t / M can round
// past a wedge that reaches t). t = 0: 0 (every wedge, since 0 / 0 would prune them all); t not a number:
// not a number (no wedge).
inline double pruneBound(double t, double maxT) {
  const double m = maxT * maxT;
  if (!(t > 0)) return t == 0 ? 0.0 : t / m;
  if (!(m > 0)) return INFINITY;  // every product with M is 0 (or not a number): below t
  double b = t / m;
  // b * M is monotone in b: step down while the double below still reaches t, then up until b does.
  while (b > 0 && std::nextafter(b, 0.0) * m >= t) b = std::nextafter(b, 0.0);
  while (!(b * m >= t)) b = std::nextafter(b, INFINITY);
  return b;
}

// Scratch of the pair counting of long lists.
struct PairScratch {
  std::vector<uint64_t> bucketStart;
  std::vector<double> sorted;
};

// Pairs of [b, e) whose product is at least t; may reorder [b, e). The entries must be non-negative
// (wedge probabilities that passed a non-negative threshold). Short lists test every pair; long ones
// are counted in linear time, grouped into buckets of the values' leading bits: whole bucket pairs are
// decided from the buckets' bounds, and only the pairs of the few bucket pairs at the boundary are
// tested one by one (lists whose values come in clumps are sorted and counted instead).
int64_t imprListCount(double* b, double* e, double t, PairScratch& scratch);

// The wedges of one start vertex grouped by far vertex. Far vertices are numbers in [0, farVertices): ranks
// in the exact counters, vertex indices in the estimators' vertex counts (Far, either kind).
// Each wedge carries a value of type V (a wedge probability, or the middle vertex for the baseline), or
// none (insertCertain: only the number of wedges per far vertex is kept). The map is emptied with clear()
// (or takeAllPairs) before the next start vertex; emptying costs the number of far vertices touched.
template <class V>
class WedgeGroups {
 public:
  static_assert(std::is_same_v<Rank, VertexIndex>);
  using Far = Rank;  // a rank or a vertex index, as the caller numbers its vertices

  explicit WedgeGroups(Far farVertices = 0) { reserve(farVertices); }
  void reserve(Far farVertices) {
    if (tally_.size() < static_cast<size_t>(farVertices)) {
      tally_.resize(static_cast<size_t>(farVertices), 0);
      touched_.resize(static_cast<size_t>(farVertices) + 1);  // tally writes one place past the last
    }
  }

  // One wedge to `far` carrying `value`.
  void insert(Far far, V value) {
    if (nLog_ == logFar_.size()) growLog(nLog_ + 1);
    logFar_[nLog_] = far;
    logValue_[nLog_] = value;
    ++nLog_;
    tally(far);
  }
  // One wedge to `far`, no value kept.
  void insertCertain(Far far) { tally(far); }
  // insertCertain(far[j] - from) for j from `j` on, before e, while far[j] < to; returns where it stopped.
  // The map's counters are held in registers through the loop.
  template <class Position>
  Position insertCertainBelow(const Far* far, Position j, Position e, Far to, Far from) {
    int64_t* tally = tally_.data();
    Far* touched = touched_.data();
    size_t nTouched = nTouched_;
    int64_t pairs = pairs_;
    for (; j < e && far[j] < to; ++j) {
      const Far w = far[j] - from;
      const int64_t before = tally[w];
      tally[w] = before + 1;
      pairs += before;
      touched[nTouched] = w;
      nTouched += before == 0;
    }
    nTouched_ = nTouched;
    pairs_ = pairs;
    return j;
  }

  // A row of wedges appended without a branch per wedge: openRow(n) makes room for n of them, then insertIf
  // (at most n calls, nothing else between) keeps a wedge only when `keep` is true.
  void openRow(size_t n) {
    if (nLog_ + n > logFar_.size()) growLog(nLog_ + n);
  }
  void insertIf(Far far, V value, bool keep) {
    logFar_[nLog_] = far;
    logValue_[nLog_] = value;
    nLog_ += keep;
    const int64_t before = tally_[far];
    tally_[far] = before + keep;
    pairs_ += before & -static_cast<int64_t>(keep);  // no branch
    touched_[nTouched_] = far;
    nTouched_ += keep & (before == 0);
  }

  // The same in two steps, for a walk whose loop is short of registers: after openRow(n) the walk writes
  // up to n wedges itself into the log's arrays (logFar(), logValues()) from position logSize() on, then
  // tallyLogged(from, to) takes the wedges at [from, to) of the log (from = logSize() before the writes).
  size_t logSize() const { return nLog_; }
  Far* logFar() { return logFar_.data(); }
  V* logValues() { return logValue_.data(); }
  void tallyLogged(size_t from, size_t to) {
    nLog_ = to;
    for (size_t k = from; k < to; ++k) tally(logFar_[k]);
  }

  // The number of pairs of wedges with the same far vertex.
  int64_t allPairs() const { return pairs_; }
  // allPairs, then clear.
  int64_t takeAllPairs() {
    const int64_t n = pairs_;
    clear();
    return n;
  }
  // Calls f(far, begin, end) with the values of every far vertex that has two wedges or more, side by side
  // in insertion order; f may reorder them. The map itself is left as it was.
  template <class F>
  void forEachGroup(F&& f);
  // Forgets every wedge.
  void clear() {
    for (size_t k = 0; k < nTouched_; ++k) tally_[touched_[k]] = 0;
    nTouched_ = 0;
    pairs_ = 0;
    nLog_ = 0;
  }

  // The wedges to `far` since the last clear.
  int64_t tallyOf(Far far) const { return tally_[far]; }
  // The far vertices with a wedge, k = 0 .. farCount() - 1, in the order of their first wedge.
  size_t farCount() const { return nTouched_; }
  Far farAt(size_t k) const { return touched_[k]; }

  // The wedges with a value, in insertion order: far vertices and values.
  std::span<const Far> far() const { return {logFar_.data(), nLog_}; }
  std::span<const V> values() const { return {logValue_.data(), nLog_}; }

 private:
  void tally(Far far) {
    const int64_t before = tally_[far]++;
    pairs_ += before;  // the new wedge pairs with each earlier one
    touched_[nTouched_] = far;
    nTouched_ += before == 0;
  }
  // Grows the log's arrays (never initialised beyond what is written) to at least `need` wedges.
  void growLog(size_t need) {
    const size_t size = std::max(need, 2 * logFar_.size());
    logFar_.resize(size);
    logValue_.resize(size);
  }

  // Wedges per far vertex, all zero while the map is empty; 64-bit, as are the positions of the wedges
  // laid out by forEachGroup: one start vertex can have more than 2^32 wedges.
  std::vector<int64_t> tally_;
  std::vector<Far> touched_;  // far vertices with a wedge, [0, nTouched_)
  size_t nTouched_ = 0;
  int64_t pairs_ = 0;
  // The log keeps the length of its arrays from row to row and start vertex to start vertex; nLog_ says
  // how much of them is in use.
  size_t nLog_ = 0;  // wedges in the log: [0, nLog_) of its arrays
  std::vector<Far, UninitAllocator<Far>> logFar_;  // every wedge with a value, in insertion order
  std::vector<V, UninitAllocator<V>> logValue_;
  std::vector<V> grouped_;
  std::vector<std::pair<Far, uint64_t>> groups_;  // (far vertex, start in grouped_)
};

// Wedge map of probabilities: the wedge groups with a probability for each wedge, counted by pairs. Not an
// associative map: dense tallies over the far vertices and a log of the wedges.
class WedgeMap : public WedgeGroups<double> {
 public:
  using WedgeGroups<double>::WedgeGroups;
  // Sum over the far vertices of the pairs whose product reaches t. Wedges inserted without a
  // probability count every pair. The map is left as it was.
  int64_t count(double t);

 private:
  PairScratch scratch_;
};

// The thin public face of the wedge map: one wedge, and the count of a filled map.
inline void insertWedge(WedgeMap& wMap, WedgeMap::Far target, double prob) { wMap.insert(target, prob); }
inline int64_t wMapCount(WedgeMap& wMap, double threshold) { return wMap.count(threshold); }

// ---- template definitions ---------------------------------------------------------------------------

template <class V>
template <class F>
void WedgeGroups<V>::forEachGroup(F&& f) {
  if (pairs_ == 0) return;
  // Lay the lists out: tally_ becomes each far vertex's write position. The lists of two wedges or more
  // come first, in touched order; the far vertices with one wedge write to places of their own at the
  // end, so that the scatter writes every wedge without a test.
  groups_.clear();
  uint64_t n = 0;  // the wedges tallied (those of the log, unless some were inserted without a value)
  for (size_t k = 0; k < nTouched_; ++k) n += static_cast<uint64_t>(tally_[touched_[k]]);
  uint64_t pos = 0, single = n;
  for (size_t k = 0; k < nTouched_; ++k) {
    const Far w = touched_[k];
    const int64_t c = tally_[w];
    if (c >= 2) {
      groups_.emplace_back(w, pos);
      tally_[w] = static_cast<int64_t>(pos);
      pos += static_cast<uint64_t>(c);
    } else {
      tally_[w] = static_cast<int64_t>(--single);
    }
  }
  if (grouped_.size() < n) grouped_.resize(n);
  for (size_t k = 0; k < nLog_; ++k) grouped_[static_cast<size_t>(tally_[logFar_[k]]++)] = logValue_[k];
  for (size_t k = 0; k < nTouched_; ++k) tally_[touched_[k]] = 1;
  for (size_t g = 0; g < groups_.size(); ++g) {
    const uint64_t b = groups_[g].second;
    const uint64_t e = g + 1 < groups_.size() ? groups_[g + 1].second : pos;
    tally_[groups_[g].first] = static_cast<int64_t>(e - b);  // back to the wedge count
    f(groups_[g].first, grouped_.data() + b, grouped_.data() + e);
  }
}
