// Exact threshold counting: vertex priority, the baseline counter, the wedge map with its pair counting,
// and the pruned counters.
//
// A butterfly counts when the product of its four edge probabilities is at least t. Every counter counts
// each butterfly once, from its highest-priority vertex (larger degree first, ties to the larger id).
//
// Callers: the driver runs, after loading with the lists deferred (EdgeLists::Deferred),
//   mode 0: initialiseEdge,      initialiseVP, ubfc
//   mode 1: initialiseEdgePrune, initialiseVP, vornavp
//   mode 2: initialiseEdgePrune, initialiseEP, vornaep
// The ordering passes build rankedGraph (src/graph): vertices numbered by priority rank, so that "lower
// priority" is "smaller number" and no walk looks anything up. initialiseEP also puts the lower part of
// every row in descending probability. The estimators' local counts (src/sampling, src/proportion) group
// their wedges with the same WedgeMap.
//
// Pair counting: the pairs of one far vertex's wedges that count are those whose two wedge probabilities
// multiply (one double product) to at least t, as the baseline tests them one by one; the pruned counters
// and the local counts decide every pair by that same product, so that all exact modes agree exactly.
//
// Every counter object owns its scratch and reads the graph only: several can run at once, one per
// thread, over disjoint ranges of start vertices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "graph/graph.h"

// When set, the counters call it now and then with the wedge work done and the total: the work of a
// start vertex is the sum of the degrees of its lower-priority neighbours, known before its walk (the
// driver shows a progress line with it).
extern void (*countProgress)(size_t done, size_t total);

// ---- wedge map: the wedge-grouping kernel ----------------------------------------------------------

// Scratch of the pair counting of long lists.
struct PairScratch {
  std::vector<uint32_t> bucketStart;
  std::vector<double> sorted;
};

// Pairs of [b, e) whose product is at least t; may reorder [b, e). The entries must be non-negative
// (wedge probabilities that passed a non-negative threshold). Short lists test every pair; long ones
// are counted in linear time, grouped into buckets of the values' leading bits: whole bucket pairs are
// decided from the buckets' bounds, and only the pairs of the few bucket pairs at the boundary are
// tested one by one (lists whose values come in clumps are sorted and counted instead).
int64_t imprListCount(double* b, double* e, double t, PairScratch& scratch);
int64_t imprListCount(double* b, double* e, double t);

// The wedges of one start vertex grouped by far vertex. Far vertices are numbers in [0, farVertices): ranks
// in the exact counters, vertex indices in the estimators' local counts (Far, either kind).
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
    logFar_.push_back(far);
    logValue_.push_back(value);
    ++nLog_;
    tally(far);
  }
  // One wedge to `far`, no value kept.
  void insertCertain(Far far) { tally(far); }

  // A row of wedges appended without a branch per wedge: openRow(n) makes room for n of them, insertIf
  // (at most n calls) keeps a wedge only when `keep` is true, closeRow() ends the row. Between openRow and
  // closeRow nothing else may be called.
  void openRow(size_t n) {
    logFar_.resize(nLog_ + n);
    logValue_.resize(nLog_ + n);
  }
  void insertIf(Far far, V value, bool keep) {
    logFar_[nLog_] = far;
    logValue_[nLog_] = value;
    nLog_ += keep;
    const int32_t before = tally_[far];
    tally_[far] = before + keep;
    pairs_ += before & -static_cast<int32_t>(keep);  // no branch
    touched_[nTouched_] = far;
    nTouched_ += keep & (before == 0);
  }
  void closeRow() {
    logFar_.resize(nLog_);
    logValue_.resize(nLog_);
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
    logFar_.clear();
    logValue_.clear();
  }

  const std::vector<Far>& far() const { return logFar_; }
  const std::vector<V>& values() const { return logValue_; }

 private:
  void tally(Far far) {
    const int32_t before = tally_[far]++;
    pairs_ += before;  // the new wedge pairs with each earlier one
    touched_[nTouched_] = far;
    nTouched_ += before == 0;
  }

  std::vector<int32_t> tally_;    // wedges per far vertex; all zero while the map is empty
  std::vector<Far> touched_;  // far vertices with a wedge, [0, nTouched_)
  size_t nTouched_ = 0;
  int64_t pairs_ = 0;
  size_t nLog_ = 0;           // wedges in the log (its size, outside openRow and closeRow)
  std::vector<Far> logFar_;  // every wedge with a value, in insertion order
  std::vector<V> logValue_;
  std::vector<V> grouped_;
  std::vector<std::pair<Far, uint32_t>> groups_;  // (far vertex, start in grouped_)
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

// ---- ordering passes --------------------------------------------------------------------------------

// Vertex-priority order: rankGraph (src/graph) numbers the vertices by rank and builds every row in
// ascending rank. Returns rankGraph's repeated edges (`skipped`: the reader's skipped lines).
WarningCount initialiseVP(const std::vector<SkippedRun>& skipped);
// Puts the lower part of row r of rankedGraph (its lower-priority neighbours) in descending probability,
// a probability that is not a number last.
void epNeighbourSort(Rank r);
// Edge-probability order: rankGraph, then epNeighbourSort on every row. The upper parts stay in rank
// order, so both walks of vornaep can end on probability below u and on priority above it.
WarningCount initialiseEP(const std::vector<SkippedRun>& skipped);

// ---- counters ---------------------------------------------------------------------------------------

// The wedge probability u-v-w read from row v of rankedGraph [b, e): the product of the probabilities
// of the entries naming u and w, at the first position where both have been seen; 0 when one is
// missing.
double baseListProbCalc(Rank u, Rank w, ListPosition b, ListPosition e);
// Pairs of middle vertices in `wedges` (n of them) whose butterfly u-v-w-x reaches t; every pair
// rescans both middle vertices' rows.
int64_t baseListCount(Rank u, Rank w, const Rank* wedges, int32_t n, double t);

// One exact counter's walk from single start vertices, with its own scratch. Rank u's count covers
// the butterflies whose highest-priority vertex is u.
class ExactWalk {
 public:
  enum class Kind { Baseline, Priority, Probability };  // ubfc, vornavp, vornaep
  ExactWalk(Kind kind, double t, double maxT);
  int64_t from(Rank u);

 private:
  int64_t baseline(Rank u);
  template <bool kCertain>
  int64_t priority(Rank u);
  template <bool kCertain>
  int64_t probability(Rank u);

  Kind kind_;
  double t_;
  double pruneT_;
  bool certain_;  // every wedge that is walked counts with every other: no probability is read
  WedgeMap wedges_;
  WedgeGroups<Rank> middles_;  // the baseline's wedges, each with its middle vertex
};

// Times each rank stands in the vertex order vID (a vertex listed twice is a start vertex twice).
std::vector<uint32_t> startMultiplicity();

// The counts of the three exact modes over the whole vertex order, at the store's t (and maxT): the ranks
// shared out to threadCount() workers in ranges of about equal work (startWork), a walk each; the calling
// thread reports progress through countProgress.
int64_t ubfc();
int64_t vornavp();
int64_t vornaep();
// The same over a part of the start ranks, ranges [first, last) (disjoint): one process's part of a count
// that several processes share (the parts' counts add up to the whole count).
using RankRanges = std::vector<std::pair<Rank, Rank>>;
int64_t ubfc(const RankRanges& part);
int64_t vornavp(const RankRanges& part);
int64_t vornaep(const RankRanges& part);

// ---- template definitions ---------------------------------------------------------------------------

template <class V>
template <class F>
void WedgeGroups<V>::forEachGroup(F&& f) {
  if (pairs_ == 0) return;
  // Lay the lists out: tally_ becomes each far vertex's write position. The lists of two wedges or more
  // come first, in touched order; the far vertices with one wedge write to places of their own at the
  // end, so that the scatter writes every wedge without a test.
  groups_.clear();
  uint32_t n = 0;  // the wedges tallied (those of the log, unless some were inserted without a value)
  for (size_t k = 0; k < nTouched_; ++k) n += static_cast<uint32_t>(tally_[touched_[k]]);
  uint32_t pos = 0, single = n;
  for (size_t k = 0; k < nTouched_; ++k) {
    const Far w = touched_[k];
    const int32_t c = tally_[w];
    if (c >= 2) {
      groups_.emplace_back(w, pos);
      tally_[w] = static_cast<int32_t>(pos);
      pos += static_cast<uint32_t>(c);
    } else {
      tally_[w] = static_cast<int32_t>(--single);
    }
  }
  if (grouped_.size() < n) grouped_.resize(n);
  for (size_t k = 0; k < logFar_.size(); ++k) grouped_[static_cast<size_t>(tally_[logFar_[k]]++)] = logValue_[k];
  for (size_t k = 0; k < nTouched_; ++k) tally_[touched_[k]] = 1;
  for (size_t g = 0; g < groups_.size(); ++g) {
    const uint32_t b = groups_[g].second;
    const uint32_t e = g + 1 < groups_.size() ? groups_[g + 1].second : pos;
    tally_[groups_[g].first] = static_cast<int32_t>(e - b);  // back to the wedge count
    f(groups_[g].first, grouped_.data() + b, grouped_.data() + e);
  }
}
