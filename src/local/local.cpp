#include "local/local.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

#include "graph/line_entries.h"
#include "graph/rank_work.h"
#include "parallel/parallel.h"
#include "parallel/progress.h"
#include "wedges/sort_by_value.h"
#include "wedges/wedge_map.h"

FixedSum FixedSum::of(double x) {
  if (!(x > 0)) return {};  // 0 and a value that is not a number add nothing
  const double scaled = std::min(x, 0x1p46) * 0x1p16;
  FixedSum s;
  s.whole = static_cast<int64_t>(scaled);  // the floor: scaled >= 0
  // (scaled - whole) * 2^32 + 0.5 is exact below 2^33, so the cast rounds to the nearest unit, as llround
  // would (without a call per term).
  s.frac = static_cast<int64_t>((scaled - static_cast<double>(s.whole)) * 0x1p32 + 0.5);
  return s;
}

double FixedSum::value() const {
  return static_cast<double>(static_cast<long double>(whole) * 0x1p-16L + static_cast<long double>(frac) * 0x1p-48L);
}

namespace {

// One wedge u-v-w of a start vertex u: its probability, its first edge (the entry naming v, as an offset
// in u's lower part) and, per edge, its second edge v-w: its edge line, or, when edges are counted by
// entry, the low 32 bits of the position of the entry naming w in v's row (entryOf).
struct Wedge {
  double p;
  uint32_t entry;
  uint32_t line;
};

// Adds to a count or an expected number that other workers may add to at the same time (kShared).
template <bool kShared>
inline void addTo(int64_t& x, int64_t d) {
  if constexpr (kShared) std::atomic_ref<int64_t>(x).fetch_add(d, std::memory_order_relaxed);
  else x += d;
}
template <bool kShared>
inline void addTo(FixedSum& x, const FixedSum& s) {
  addTo<kShared>(x.whole, s.whole);
  addTo<kShared>(x.frac, s.frac);
}

// Groups of up to this many wedges are counted pair by pair; longer ones sorted and swept. (The two
// ways sum a wedge's partner probabilities in different orders: an expected number can differ in its
// last bits with this bound.)
constexpr ptrdiff_t kPairwise = 12;

// Per edge, the results are shared by the workers in this many stripes of consecutive lines, each with a
// lock.
constexpr int kStripes = 64;
struct Stripes {
  std::mutex lock[kStripes];
  int shift = 0;  // line >> shift: the line's stripe
};

// What a wedge credits: its middle vertex, or its two edges by edge line or by entry of the graph.
enum class CreditTo { Vertex, Line, Entry };

// The walk from single start vertices, with its own scratch. Per vertex, credits go straight into the shared
// results. Per edge by entry, they go straight to the entries of the graph: a wedge's second edge is in a
// row the walk has just read, so the credits of one start vertex fall close together. Per edge by line
// (with the expected numbers), they are held and added in batches (the lines land at random places in the
// results, and a batch lets those adds overlap).
class LocalWalk {
 public:
  // lineOf: per edge by line, the edge line of every entry (null by entry); stripes: per edge by line with
  // more than one worker, the locks of the results.
  LocalWalk(const RankedGraph& g, double t, double maxT, const LocalOptions& o, const uint32_t* lineOf,
            LocalCounts& out, Stripes* stripes, Rank farRange, const uint64_t* work)
      : g_(g),
        t_(t),
        pruneT_(pruneBound(t, maxT)),  // as the exact counters prune
        perEdge_(o.per == LocalPer::Edge),
        byEntry_(perEdge_ && !lineOf),
        expected_(o.expected),
        entryLimit_(o.entryLimit),
        longLog_(o.longLog),
        work_(work),
        lineOf_(lineOf),
        out_(out),
        stripes_(stripes),
        ranges_(std::min(g.size(), farRange)),
        wedges_(ranges_.range()) {
    if (perEdge_ && !byEntry_) held_.resize(kHeld);
  }

  // runLen: on a graph that is not simple, the copies of every entry (see runLengths), null otherwise.
  void setSimple(bool simple, const uint32_t* runLen) {
    simple_ = simple;
    runLen_ = simple ? nullptr : runLen;
    // At t = 0 every kept wedge (a probability >= 0) pairs with every other of its group.
    certain_ = t_ == 0 && !g_.hasNaN && !expected_;
  }

  template <bool kShared>
  void from(Rank u) {
    if (runLen_) from<kShared, true>(u);
    else from<kShared, false>(u);
  }
  // Per edge: adds the credits still held to the results (after the last start vertex).
  void flush();

  int64_t butterflies = 0;
  FixedSum expected;
  // By entry: some entry's count passed LocalOptions::entryLimit (its 32 bits), so the counts are void.
  bool overflow = false;

 private:
  // kRuns: the graph is not simple, and every run of equal entries (copies of one line, side by side in the
  // rows) is walked once, its wedges weighted by the copies of their two edges (weightOf).
  template <bool kShared, bool kRuns>
  void from(Rank u);
  template <CreditTo kCredit, bool kRuns>
  void walk(Rank u);
  template <bool kShared>
  void tallyWalk(Rank u, int64_t& pairs);
  template <CreditTo kCredit, bool kRuns, class Groups>
  void walkByRanges(Rank u, Groups groups, Rank firstSpan);
  template <CreditTo kCredit, bool kRuns>
  [[gnu::always_inline]] ListPosition takeRow(ListPosition i, uint32_t entry, ListPosition j, ListPosition e,
                                              Rank from, Rank to);
  template <CreditTo kCredit>
  void ahead(ListPosition j) const {
    __builtin_prefetch(g_.nbr.data() + j);
    __builtin_prefetch(g_.prob.data() + j);
    if (kCredit == CreditTo::Line) __builtin_prefetch(lineOf_ + j);
  }
  template <bool kShared, bool kRuns>
  void group(Rank u, Rank w, Wedge* b, Wedge* e, int64_t& pairs, FixedSum& sum);
  template <bool kShared, bool kRuns>
  void creditPartners(Rank u, const Wedge* b, ptrdiff_t n);
  // kRuns: the copies of the second edge of w (logged in w.line per vertex, otherwise found from its entry);
  // and the wedges that w stands for (the copies of its first edge, u's entry, times those).
  uint32_t secondRun(const Wedge& w) const { return perEdge_ ? runLen_[entryOf(w)] : w.line; }
  int64_t weightOf(Rank u, const Wedge& w) const {
    return int64_t(runLen_[g_.begin(u) + w.entry]) * secondRun(w);
  }
  // kRuns: weight_[k] = weightOf(b[k]) for the group [b, b + n).
  void weigh(Rank u, const Wedge* b, ptrdiff_t n) {
    if (weight_.size() < static_cast<size_t>(n)) weight_.resize(n);
    for (ptrdiff_t k = 0; k < n; ++k) weight_[k] = weightOf(u, b[k]);
  }
  // Per edge: c more qualifying partners of the second edge of wedge w (x: their expected share).
  template <bool kShared>
  void creditSecond(const Wedge& w, int64_t c, const FixedSum& x) {
    if (byEntry_) tally<kShared>(entryOf(w), c);
    else hold(runLen_ ? lineOf_[entryOf(w)] : w.line, c, x);
  }
  // By entry: the entry of the graph naming the second edge of w, whose row begins at rowBegin_[w.entry]
  // and is shorter than 2^32 entries, from the low 32 bits of its position that w keeps.
  ListPosition entryOf(const Wedge& w) const {
    const ListPosition row = rowBegin_[w.entry];
    return row + static_cast<uint32_t>(w.line - static_cast<uint32_t>(row));
  }
  // By entry: c more to the count of entry `at` of the graph.
  template <bool kShared>
  void tally(ListPosition at, int64_t c) {
    uint32_t& slot = out_.byEntry[at];
    uint64_t before;
    if constexpr (kShared) {
      before = std::atomic_ref<uint32_t>(slot).fetch_add(static_cast<uint32_t>(c), std::memory_order_relaxed);
    } else {
      before = slot;
      slot = static_cast<uint32_t>(before + static_cast<uint64_t>(c));
    }
    overflow |= before + static_cast<uint64_t>(c) > entryLimit_;
  }
  // The partner counting of a group: partners_[k] (and partnerSum_[k]) of every wedge k, the qualifying pairs
  // and their probabilities summed; kRuns: weighted (weight_), two wedges through one middle vertex no pair.
  template <bool kRuns>
  void pairwise(Rank u, const Wedge* b, ptrdiff_t n, bool finite, int64_t& pairs, double& sum);
  template <bool kRuns>
  Wedge* sweep(Rank u, Wedge* b, ptrdiff_t n, uint64_t keyLo, uint64_t keyHi, int64_t& pairs, double& sum);
  void sameMiddle(Rank u, const Wedge* b, ptrdiff_t n, int64_t& pairs, double& sum);

  const RankedGraph& g_;
  double t_;
  double pruneT_;
  bool perEdge_;
  bool byEntry_;
  bool expected_;
  uint64_t entryLimit_;
  uint64_t longLog_;
  const uint64_t* work_;  // per start vertex: a bound on its wedges (rankWork)
  bool simple_ = true;
  bool certain_ = false;
  const uint32_t* lineOf_;
  const uint32_t* runLen_ = nullptr;
  LocalCounts& out_;
  Stripes* stripes_;
  // Far vertices are tallied ranges_.range() ranks at a time; a start vertex with more below it is walked
  // in passes over ranges of far ranks.
  FarRanges ranges_;
  WedgeGroups<Wedge> wedges_;
  std::vector<int64_t> entryCount_;  // per entry of the start vertex's lower part: the credits of its edge
  std::vector<ListPosition> rowBegin_;  // by entry: and where the row of the vertex it names begins
  std::vector<FixedSum> entryExpected_;
  std::vector<int64_t> partners_;    // per wedge of a group: its qualifying partners
  std::vector<double> partnerSum_;   // and the sum of their probabilities
  std::vector<double> suffix_;
  std::vector<ListPosition> rowStart_, rowStop_;  // tallyWalk: where each row's part in a pass lies
  std::vector<int64_t> weight_;        // kRuns: the weight of every wedge of a group
  std::vector<int64_t> weightSuffix_;
  std::vector<uint32_t> order_;
  std::vector<uint64_t> bucketStart_;
  std::vector<Wedge> sorted_;

  // Per edge: credits held for the results.
  struct Credit {
    uint32_t line;
    int64_t count;
    FixedSum expected;
  };
  static constexpr size_t kHeld = 1 << 12;
  std::vector<Credit> held_;
  size_t nHeld_ = 0;
  std::vector<Credit> byStripe_;
  void hold(uint32_t line, int64_t count, const FixedSum& expected) {
    if (nHeld_ == kHeld) flush();
    held_[nHeld_++] = Credit{line, count, expected};
  }
  void add(const Credit* c, size_t n);
};

template <bool kShared, bool kRuns>
void LocalWalk::from(Rank u) {
  const RankedGraph& g = g_;
  const Rank* nbr = g.nbr.data();
  const ListPosition bu = g.begin(u), su = g.split(u);
  if (su == bu) return;
  if (entryCount_.size() < su - bu) {
    entryCount_.resize(su - bu, 0);
    entryExpected_.resize(su - bu);
    if (byEntry_ || kRuns) rowBegin_.resize(su - bu);
  }
  int64_t pairs = 0;
  FixedSum sum;
  // The groups of the wedges logged, far vertices numbered from `from`.
  auto groups = [&](Rank from) {
    wedges_.forEachGroup([&](Rank w, Wedge* b, Wedge* e) { group<kShared, kRuns>(u, w + from, b, e, pairs, sum); });
    wedges_.clear();
  };
  // In passes over ranges of far vertices when u has more far vertices than the tallies span, or more
  // wedges than LocalOptions::longLog (work_: its lower neighbours' entries, a bound): a dense graph's start
  // vertex can log a million wedges, at 36 bytes each with their grouped copy. Passes log about
  // kPassWedges at a time (longLog when smaller); the first spans the far ranks that many wedges would
  // take were u's wedges spread evenly over them.
  const uint64_t wedges = work_[u];
  const bool longLog = wedges > longLog_;
  const Rank firstSpan =
      longLog ? static_cast<Rank>(std::clamp<uint64_t>(uint64_t(u) * std::min(kPassWedges, longLog_) / wedges, 1,
                                                       static_cast<uint64_t>(ranges_.range())))
              : std::numeric_limits<Rank>::max();
  auto walkOf = [&]<CreditTo kCredit>() {
    if (u > ranges_.range() || longLog) {
      walkByRanges<kCredit, kRuns>(u, groups, firstSpan);
    } else {
      walk<kCredit, kRuns>(u);
      groups(0);
    }
  };
  if (!kRuns && certain_) {
    tallyWalk<kShared>(u, pairs);
  } else if (!perEdge_) {
    walkOf.template operator()<CreditTo::Vertex>();
  } else if (byEntry_) {
    for (ListPosition i = bu; i < su; ++i) rowBegin_[i - bu] = g.begin(nbr[i]);
    walkOf.template operator()<CreditTo::Entry>();
  } else if (kRuns) {  // a wedge keeps the entry of its second edge, as by entry
    for (ListPosition i = bu; i < su; ++i) rowBegin_[i - bu] = g.begin(nbr[i]);
    walkOf.template operator()<CreditTo::Entry>();
  } else {
    walkOf.template operator()<CreditTo::Line>();
  }
  // The credits of the start vertex's edges (per vertex: of the middle vertices they lead to).
  for (ListPosition i = bu; i < su; ++i) {
    int64_t& c = entryCount_[i - bu];
    if (c == 0) continue;
    FixedSum& x = entryExpected_[i - bu];
    if (byEntry_) {
      tally<kShared>(i, c);
    } else if (perEdge_) {
      hold(lineOf_[i], c, x);
    } else {
      addTo<kShared>(out_.count[nbr[i]], c);
      if (expected_) addTo<kShared>(out_.expectedOf[nbr[i]], x);
    }
    c = 0;
    x = FixedSum{};
  }
  if (pairs == 0) return;
  if (!perEdge_) {
    addTo<kShared>(out_.count[u], pairs);
    if (expected_) addTo<kShared>(out_.expectedOf[u], sum);
  }
  butterflies += pairs;
  if (expected_) expected.add(sum);
}

// Logs the wedges u-v-w through u's entry i (v = nbr[i], `entry` its offset in u's lower part) from
// position j of v's row on, before e, while the far vertex is below `to` (numbered from `from`): those
// whose probability reaches the prune threshold, v's loops left out (in no butterfly). Returns where it
// stopped.
template <CreditTo kCredit, bool kRuns>
inline ListPosition LocalWalk::takeRow(ListPosition i, uint32_t entry, ListPosition j, ListPosition e, Rank from,
                                       Rank to) {
  const Rank* nbr = g_.nbr.data();
  const double* prob = g_.prob.data();
  const uint32_t* lineOf = lineOf_;
  const double pruneT = pruneT_;
  const uint32_t* runLen = runLen_;
  if (kRuns && runLen[i] == 0) return e;  // a later copy of u-v: its run's first copy stands for it
  const Rank v = nbr[i];
  const double uvProb = prob[i];
  // The wedges written straight into the log, and tallied after the row: one loop holding everything
  // would be short of registers.
  wedges_.openRow(e - j);
  const size_t logged = wedges_.logSize();
  size_t n = logged;
  Rank* logFar = wedges_.logFar();
  Wedge* logValue = wedges_.logValues();
  auto take = [&](Rank stop) {
    for (; j < e && nbr[j] < stop; ++j) {
      const double p = uvProb * prob[j];
      const uint32_t second = kCredit == CreditTo::Line    ? lineOf[j]
                              : kCredit == CreditTo::Entry ? static_cast<uint32_t>(j)  // see entryOf
                              : kRuns                      ? runLen[j]
                                                           : 0;
      logFar[n] = nbr[j] - from;
      logValue[n] = Wedge{p, entry, second};
      n += p >= pruneT && (!kRuns || runLen[j] != 0);  // a later copy of v-w: as above
    }
  };
  take(std::min(to, v));  // the lower part
  if (to > v) {
    while (j < e && nbr[j] == v) ++j;
    take(to);  // the upper part
  }
  wedges_.tallyLogged(logged, n);
  return j;
}

// Every pair of a group qualifies (t = 0, a simple graph, no expected numbers): the wedges u-v-w are
// tallied by far vertex w, not logged, as mode 1 counts them; a second walk over the same rows credits
// each wedge the tally of its far vertex less one (its partners) and each far vertex w its C(tally, 2)
// pairs. In passes over ranges of far ranks as the walks below when u has more below it than the tallies
// span.
template <bool kShared>
void LocalWalk::tallyWalk(Rank u, int64_t& pairs) {
  const RankedGraph& g = g_;
  const Rank* nbr = g.nbr.data();
  const ListPosition bu = g.begin(u), su = g.split(u);
  if (rowStart_.size() < su - bu) {
    rowStart_.resize(su - bu);
    rowStop_.resize(su - bu);
  }
  auto row = [&](ListPosition i, ListPosition j, ListPosition e, Rank from, Rank to) {
    rowStart_[i - bu] = j;
    j = wedges_.insertCertainBelow(nbr, j, e, to, from);  // a simple row ascends
    rowStop_[i - bu] = j;
    return j;
  };
  auto credit = [&](Rank from) {
    for (ListPosition i = bu; i < su; ++i) {
      int64_t c = 0;
      for (ListPosition j = rowStart_[i - bu], e = rowStop_[i - bu]; j < e; ++j) {
        const int64_t partners = wedges_.tallyOf(nbr[j] - from) - 1;
        c += partners;
        if (!perEdge_ || (kShared && partners == 0)) continue;
        if (byEntry_) tally<kShared>(j, partners);
        else hold(lineOf_[j], partners, FixedSum{});
      }
      entryCount_[i - bu] += c;
    }
    for (size_t k = 0; k < wedges_.farCount(); ++k) {
      const Rank w = wedges_.farAt(k);
      const int64_t n = wedges_.tallyOf(w);
      const int64_t q = n * (n - 1) / 2;
      if (!perEdge_ && q != 0) addTo<kShared>(out_.count[w + from], q);
      pairs += q;
    }
    wedges_.clear();
    return size_t(0);
  };
  auto ahead = [&](ListPosition j) { __builtin_prefetch(nbr + j); };
  if (u <= ranges_.range()) {
    for (ListPosition i = bu; i < su; ++i) {
      if (i + 4 < su) ahead(g.begin(nbr[i + 4]));
      row(i, g.begin(nbr[i]), g.end(nbr[i]), 0, u);
    }
    credit(0);
  } else {
    ranges_.walk<false>(g, u, row, ahead, credit);
  }
}

// Every wedge u-v-w with v and w below u: every row of a lower neighbour in one go.
template <CreditTo kCredit, bool kRuns>
void LocalWalk::walk(Rank u) {
  const RankedGraph& g = g_;
  const Rank* nbr = g.nbr.data();
  const ListPosition bu = g.begin(u), su = g.split(u);
  for (ListPosition i = bu; i < su; ++i) {
    if (i + 4 < su) ahead<kCredit>(g.begin(nbr[i + 4]));
    takeRow<kCredit, kRuns>(i, static_cast<uint32_t>(i - bu), g.begin(nbr[i]), g.end(nbr[i]), 0, u);
  }
}

// The same walk when the far vertices of u are more than the tallies span: in passes over ranges of far
// ranks (wedges/far_ranges.h), each grouped (`groups(from)`) and forgotten before the next. A far vertex's
// wedges all fall in one pass, in the order of the single walk; the credits are sums of integers and of
// fixed-point terms, so no result depends on the passes.
template <CreditTo kCredit, bool kRuns, class Groups>
void LocalWalk::walkByRanges(Rank u, Groups groups, Rank firstSpan) {
  const ListPosition bu = g_.begin(u);
  auto row = [&](ListPosition i, ListPosition j, ListPosition e, Rank from, Rank to) {
    return takeRow<kCredit, kRuns>(i, static_cast<uint32_t>(i - bu), j, e, from, to);
  };
  auto pass = [&](Rank from) {
    const size_t logged = wedges_.values().size();
    groups(from);
    return logged;
  };
  ranges_.walk<true>(g_, u, row, [&](ListPosition j) { ahead<kCredit>(j); }, pass, firstSpan);
}

// One far vertex's group of wedges [b, e): its qualifying pairs credit u and w, each wedge's partners its
// edges (per vertex: its middle vertex). kRuns: a wedge stands for weight_ wedges (the copies of its two
// edges), each with the wedge's partners; two of them are no pair (they share their middle vertex).
template <bool kShared, bool kRuns>
void LocalWalk::group(Rank u, Rank w, Wedge* b, Wedge* e, int64_t& pairs, FixedSum& sum) {
  const ptrdiff_t n = e - b;
  int64_t q = 0;
  double s = 0;
  if (!kRuns && certain_) {
    q = int64_t(n) * (n - 1) / 2;
    for (const Wedge* x = b; x != e; ++x) {
      entryCount_[x->entry] += n - 1;
      if (perEdge_) creditSecond<kShared>(*x, n - 1, FixedSum{});
    }
  } else {
    if (partners_.size() < static_cast<size_t>(n)) {
      partners_.resize(n);
      partnerSum_.resize(n);
    }
    double lo = INFINITY, hi = 0;
    for (const Wedge* x = b; x != e; ++x) {
      lo = std::min(lo, x->p);
      hi = std::max(hi, x->p);
    }
    // A group whose largest wedge fails with itself has no qualifying pair.
    if (!(hi * hi >= t_)) return;
    if (kRuns) weigh(u, b, n);
    auto weight = [&](ptrdiff_t k) { return kRuns ? weight_[k] : int64_t(1); };
    if (lo * lo >= t_ && !std::isinf(hi)) {  // every pair qualifies
      int64_t all = 0;
      unsigned __int128 squares = 0;
      for (ptrdiff_t k = 0; k < n; ++k) {
        all += weight(k);
        squares += static_cast<unsigned __int128>(weight(k)) * static_cast<uint64_t>(weight(k));
      }
      q = static_cast<int64_t>((static_cast<unsigned __int128>(all) * static_cast<uint64_t>(all) - squares) / 2);
      for (ptrdiff_t k = 0; k < n; ++k) partners_[k] = all - weight(k);
      if (expected_) {
        double allP = 0, before = 0;
        for (ptrdiff_t k = 0; k < n; ++k) allP += weight(k) * b[k].p;
        for (ptrdiff_t k = 0; k < n; ++k) {
          const double x = weight(k) * b[k].p;
          partnerSum_[k] = allP - x;
          s += x * before;
          before += x;
        }
      }
      if (kRuns) sameMiddle(u, b, n, q, s);
    } else if (n <= kPairwise || std::isinf(hi)) {
      // Infinity times 0 is not a number: with an infinite probability the products are not monotone.
      std::fill(partners_.begin(), partners_.begin() + n, 0);
      if (expected_) std::fill(partnerSum_.begin(), partnerSum_.begin() + n, 0.0);
      pairwise<kRuns>(u, b, n, !std::isinf(hi), q, s);
    } else {
      b = sweep<kRuns>(u, b, n, orderKey(lo), orderKey(hi), q, s);
      if (kRuns) sameMiddle(u, b, n, q, s);
    }
    if (q == 0) return;
    if (!kRuns && !perEdge_ && !expected_) {  // without a test per wedge: a wedge without partners adds 0
      for (ptrdiff_t k = 0; k < n; ++k) entryCount_[b[k].entry] += partners_[k];
    } else {
      creditPartners<kShared, kRuns>(u, b, n);
    }
  }
  if (!perEdge_) addTo<kShared>(out_.count[w], q);
  pairs += q;
  if (!expected_) return;
  const FixedSum fs = FixedSum::of(s);
  if (!perEdge_) addTo<kShared>(out_.expectedOf[w], fs);
  sum.add(fs);
}

// Each wedge's partners (and their probabilities) to its edges: per vertex the first edge's entry, per
// edge also the second edge (its entry, or its line: held). kRuns: a wedge of weight a * b (a copies of
// its first edge, b of its second) credits each copy of its first edge b times its partners (per vertex
// the middle vertex a * b times), each copy of its second a times; the copies' first entries take the
// credits (spreadRuns gives them to the other copies after the walk).
template <bool kShared, bool kRuns>
void LocalWalk::creditPartners(Rank u, const Wedge* b, ptrdiff_t n) {
  const uint32_t* runA = kRuns ? runLen_ + g_.begin(u) : nullptr;
  auto firstTimes = [&](ptrdiff_t k) -> int64_t { return !kRuns ? 1 : perEdge_ ? secondRun(b[k]) : weight_[k]; };
  auto secondTimes = [&](ptrdiff_t k) -> int64_t { return kRuns ? runA[b[k].entry] : 1; };
  if (byEntry_) {  // counts only: without a test per wedge, except where an add to 0 would be an atomic one
    // The second edges lie all over the graph: a long group's are asked for a few wedges ahead.
    constexpr ptrdiff_t kAhead = 8;
    uint32_t* byEntry = out_.byEntry.data();
    for (ptrdiff_t k = 0; k < n; ++k) {
      if (k + kAhead < n) __builtin_prefetch(byEntry + entryOf(b[k + kAhead]), 1);
      const int64_t c = partners_[k];
      if (kShared && c == 0) continue;
      entryCount_[b[k].entry] += c * firstTimes(k);
      tally<kShared>(entryOf(b[k]), c * secondTimes(k));
    }
    return;
  }
  for (ptrdiff_t k = 0; k < n; ++k) {
    const int64_t c = partners_[k];
    if (c == 0) continue;
    entryCount_[b[k].entry] += c * firstTimes(k);
    const FixedSum x = expected_ ? FixedSum::of(b[k].p * partnerSum_[k]) : FixedSum{};
    entryExpected_[b[k].entry].add(kRuns ? x.times(firstTimes(k)) : x);
    if (perEdge_) creditSecond<kShared>(b[k], c * secondTimes(k), kRuns ? x.times(secondTimes(k)) : x);
  }
}

void LocalWalk::flush() {
  if (!stripes_) {
    add(held_.data(), nHeld_);
    nHeld_ = 0;
    return;
  }
  // In stripes (a counting sort), each added under its lock.
  size_t start[kStripes + 1] = {};
  const int shift = stripes_->shift;
  for (size_t k = 0; k < nHeld_; ++k) ++start[(held_[k].line >> shift) + 1];
  for (int s = 0; s < kStripes; ++s) start[s + 1] += start[s];
  byStripe_.resize(nHeld_);
  size_t fill[kStripes];
  std::copy(start, start + kStripes, fill);
  for (size_t k = 0; k < nHeld_; ++k) byStripe_[fill[held_[k].line >> shift]++] = held_[k];
  for (int s = 0; s < kStripes; ++s) {
    if (start[s] == start[s + 1]) continue;
    std::lock_guard<std::mutex> guard(stripes_->lock[s]);
    add(byStripe_.data() + start[s], start[s + 1] - start[s]);
  }
  nHeld_ = 0;
}

// Adds credits to the results, each fetched a few credits ahead.
void LocalWalk::add(const Credit* c, size_t n) {
  constexpr size_t kAhead = 16;
  int64_t* count = out_.count.data();
  for (size_t k = 0; k < n; ++k) {
    if (k + kAhead < n) __builtin_prefetch(count + c[k + kAhead].line, 1);
    count[c[k].line] += c[k].count;
  }
  if (!expected_) return;
  FixedSum* expected = out_.expectedOf.data();
  for (size_t k = 0; k < n; ++k) {
    if (k + kAhead < n) __builtin_prefetch(expected + c[k + kAhead].line, 1);
    expected[c[k].line].add(c[k].expected);
  }
}

// Every pair by itself; two wedges through the same middle vertex (two lines of one edge) are no
// butterfly. Without a branch per pair when every probability is finite.
template <bool kRuns>
void LocalWalk::pairwise(Rank u, const Wedge* b, ptrdiff_t n, bool finite, int64_t& pairs, double& sum) {
  const Rank* mid = g_.nbr.data() + g_.begin(u);
  const double t = t_;
  auto weight = [&](ptrdiff_t k) { return kRuns ? weight_[k] : int64_t(1); };
  for (ptrdiff_t i = 0; i < n; ++i) {
    const double x = b[i].p;
    const Rank mi = mid[b[i].entry];
    const int64_t wi = weight(i);
    int64_t count = 0;
    double partnerSum = 0;
    for (ptrdiff_t j = i + 1; j < n; ++j) {
      const double prod = x * b[j].p;
      const bool q = prod >= t && !(kRuns && mid[b[j].entry] == mi);
      const int64_t wj = weight(j);
      count += q * wj;
      partners_[j] += q * wi;
      if (!expected_) continue;
      if (finite) {
        partnerSum += q * (wj * b[j].p);
        partnerSum_[j] += q * (wi * x);
        sum += q * ((wi * wj) * prod);
      } else if (q) {
        partnerSum += wj * b[j].p;
        partnerSum_[j] += wi * x;
        sum += (wi * wj) * prod;
      }
    }
    partners_[i] += count;
    pairs += wi * count;
    if (expected_) partnerSum_[i] += partnerSum;
  }
}

// The group (finite probabilities, order keys in [keyLo, keyHi]) in ascending probability, then the
// partners of the wedge at each position i: the positions from lo(i) on, lo(i) being the first whose
// product with it reaches t (a product only grows with its factors, in doubles too), itself excepted.
// Returns the group sorted (in the walk's scratch; kRuns: weight_ in the same order).
template <bool kRuns>
Wedge* LocalWalk::sweep(Rank u, Wedge* b, ptrdiff_t n, uint64_t keyLo, uint64_t keyHi, int64_t& pairs,
                        double& sum) {
  Wedge* a = sortByValue(b, b + n, keyLo, keyHi, [](const Wedge& w) { return w.p; }, bucketStart_, sorted_);
  if (kRuns) {
    weigh(u, a, n);
    if (weightSuffix_.size() < static_cast<size_t>(n) + 1) weightSuffix_.resize(n + 1);
    weightSuffix_[n] = 0;
    for (ptrdiff_t k = n - 1; k >= 0; --k) weightSuffix_[k] = weightSuffix_[k + 1] + weight_[k];
  }
  auto weight = [&](ptrdiff_t k) { return kRuns ? weight_[k] : int64_t(1); };
  auto from = [&](ptrdiff_t k) { return kRuns ? weightSuffix_[k] : int64_t(n - k); };  // the weights from k on
  if (expected_) {
    if (suffix_.size() < static_cast<size_t>(n) + 1) suffix_.resize(n + 1);
    suffix_[n] = 0;
    for (ptrdiff_t k = n - 1; k >= 0; --k) suffix_[k] = suffix_[k + 1] + weight(k) * a[k].p;
  }
  // lo of every position, from both ends without a branch: when the smallest entry left (bottom) and the
  // largest (top) pass together, top's lo is bottom and top leaves; otherwise bottom passes with none of
  // those left, its lo is top + 1, and bottom leaves. The last one left passes with exactly those that
  // left from the top.
  int64_t* first = partners_.data();
  ptrdiff_t bottom = 0, top = n - 1;
  while (bottom < top) {
    const bool pass = a[bottom].p * a[top].p >= t_;
    first[pass ? top : bottom] = pass ? bottom : top + 1;
    top -= pass;
    bottom += !pass;
  }
  first[bottom] = a[bottom].p * a[bottom].p >= t_ ? bottom : bottom + 1;
  for (ptrdiff_t i = n - 1; i >= 0; --i) {
    const ptrdiff_t lo = first[i];
    const bool self = lo <= i;
    partners_[i] = from(lo) - (self ? weight(i) : 0);
    const ptrdiff_t above = std::max(lo, i + 1);  // the partners counted as pairs from i
    pairs += weight(i) * from(above);
    if (expected_) {
      partnerSum_[i] = self ? suffix_[lo] - weight(i) * a[i].p : suffix_[lo];
      sum += weight(i) * a[i].p * suffix_[above];
    }
  }
  return a;
}

// Takes back the pairs that were counted between two wedges through one middle vertex (their weights,
// weight_).
void LocalWalk::sameMiddle(Rank u, const Wedge* b, ptrdiff_t n, int64_t& pairs, double& sum) {
  const Rank* mid = g_.nbr.data() + g_.begin(u);
  order_.resize(n);
  for (ptrdiff_t k = 0; k < n; ++k) order_[k] = static_cast<uint32_t>(k);
  std::sort(order_.begin(), order_.end(),
            [&](uint32_t x, uint32_t y) { return mid[b[x].entry] < mid[b[y].entry] || (mid[b[x].entry] == mid[b[y].entry] && x < y); });
  for (ptrdiff_t r = 0; r < n;) {
    ptrdiff_t end = r + 1;
    while (end < n && mid[b[order_[end]].entry] == mid[b[order_[r]].entry]) ++end;
    for (ptrdiff_t x = r; x < end; ++x)
      for (ptrdiff_t y = x + 1; y < end; ++y) {
        const uint32_t i = order_[x], j = order_[y];
        const double prod = b[i].p * b[j].p;
        if (!(prod >= t_)) continue;
        const int64_t wi = weight_[i], wj = weight_[j];
        partners_[i] -= wj;
        partners_[j] -= wi;
        pairs -= wi * wj;
        if (expected_) {
          partnerSum_[i] -= wj * b[j].p;
          partnerSum_[j] -= wi * b[i].p;
          sum -= (wi * wj) * prod;
        }
      }
    r = end;
  }
}

// True when no row names a vertex twice: no repeated edge line and no loop.
bool isSimple(const RankedGraph& g) {
  for (Rank r = 0; r < g.size(); ++r) {
    for (ListPosition k = g.begin(r) + 1; k < g.split(r); ++k)
      if (g.nbr[k] == g.nbr[k - 1]) return false;
    for (ListPosition k = g.split(r); k < g.end(r); ++k)
      if (g.nbr[k] == r || (k > g.split(r) && g.nbr[k] == g.nbr[k - 1])) return false;
  }
  return true;
}

// The copies of every entry of g, on a graph that is not simple: the first entry of each run of equal
// entries of a row (one neighbour, one probability: the copies of one edge line, side by side in both its
// rows, in file order) holds the run's length, the others 0. A run's entries in its two rows are the same
// lines, so the walk credits the first one's line alone and spreadRuns copies the counts.
std::vector<uint32_t> runLengths(const RankedGraph& g) {
  std::vector<uint32_t> run(g.nbr.size(), 1);
  parallelFor(equalPlan(static_cast<size_t>(g.size()), workersFor(g.nbr.size())), [] { return 0; },
              [&](int&, size_t lo, size_t hi) {
                for (Rank r = static_cast<Rank>(lo); r < static_cast<Rank>(hi); ++r) {
                  ListPosition first = g.begin(r);
                  for (ListPosition k = first + 1; k < g.end(r); ++k) {
                    // bit for bit: a copy that is not a number (never walked) is a run of its own
                    if (g.nbr[k] == g.nbr[first] && g.prob[k] == g.prob[first] && run[first] < UINT32_MAX) {
                      ++run[first];
                      run[k] = 0;
                    } else {
                      first = k;
                    }
                  }
                }
              });
  return run;
}

// After a walk weighted by runs: every copy of an edge line gets its run's counts (the first copy's).
// By entry, every entry of a run that of the run's first entry; by line, every line that of the run's
// first line (lineOf: the line of every entry).
void spreadRuns(const std::vector<uint32_t>& run, const uint32_t* lineOf, LocalCounts& out) {
  ListPosition first = 0;
  for (ListPosition k = 0; k < run.size(); ++k) {
    if (run[k] != 0) {
      first = k;
      continue;
    }
    if (!out.byEntry.empty()) {
      out.byEntry[k] = out.byEntry[first];
    } else if (lineOf && lineOf[k] != kNoLine) {
      out.count[lineOf[k]] = out.count[lineOf[first]];
      if (!out.expectedOf.empty()) out.expectedOf[lineOf[k]] = out.expectedOf[lineOf[first]];
    }
  }
}

// Every start vertex's walk on the workers, into out (sized); lineOf: per edge by line, the edge line of
// every entry (null by entry). Returns false when, by entry, some entry's count passed its limit.
bool walkAll(const RankedGraph& g, double t, double maxT, const LocalOptions& options, const uint32_t* lineOf,
             LocalCounts& out, Rank farRange) {
  const bool simple = isSimple(g);
  const std::vector<uint32_t> runs = simple ? std::vector<uint32_t>() : runLengths(g);
  const std::vector<uint64_t> work = rankWork(g);
  const StepPlan plan = planStep(work);
  const bool shared = plan.workers > 1;
  const bool byLine = options.per == LocalPer::Edge && lineOf;
  Stripes stripes;
  const size_t entities = byLine ? out.count.size() : 0;
  while (((entities == 0 ? 0 : entities - 1) >> stripes.shift) >= size_t(kStripes)) ++stripes.shift;
  Stripes* locks = shared && byLine ? &stripes : nullptr;
  // Per vertex on a small graph (a dense one, where the workers would add to the same few counts all the
  // time), each worker counts into results of its own, added up afterwards.
  const size_t ownBytes = out.count.size() * sizeof(int64_t) + out.expectedOf.size() * sizeof(FixedSum);
  const bool own = shared && options.per == LocalPer::Vertex && ownBytes <= options.ownResults;
  struct Worker {
    std::unique_ptr<LocalCounts> results;  // own results, or none (the shared ones)
    LocalWalk walk;
  };
  std::vector<Worker> workers = parallelFor(
      plan,
      [&] {
        std::unique_ptr<LocalCounts> results;
        if (own) {
          results = std::make_unique<LocalCounts>();
          results->count.assign(out.count.size(), 0);
          results->expectedOf.assign(out.expectedOf.size(), FixedSum{});
        }
        LocalCounts& into = own ? *results : out;
        Worker w{std::move(results), LocalWalk(g, t, maxT, options, lineOf, into, locks, farRange, work.data())};
        w.walk.setSimple(simple, runs.data());
        return w;
      },
      [&](Worker& w, size_t begin, size_t end) {
        for (size_t u = begin; u < end; ++u) {
          if (shared && !own) w.walk.from<true>(static_cast<Rank>(u));
          else w.walk.from<false>(static_cast<Rank>(u));
        }
        if (byLine) w.walk.flush();
      },
      countProgress);
  bool overflow = false;
  for (const Worker& w : workers) {
    out.butterflies += w.walk.butterflies;
    out.expected.add(w.walk.expected);
    overflow |= w.walk.overflow;
    if (!w.results) continue;
    for (size_t k = 0; k < out.count.size(); ++k) out.count[k] += w.results->count[k];
    for (size_t k = 0; k < out.expectedOf.size(); ++k) out.expectedOf[k].add(w.results->expectedOf[k]);
  }
  if (!simple && options.per == LocalPer::Edge && !overflow) spreadRuns(runs, lineOf, out);
  return !overflow;
}

}  // namespace

LocalCounts localCounts(const RankedGraph& g, double t, double maxT, const LocalOptions& options,
                        const std::vector<std::pair<Rank, Rank>>& lineRanks, Rank farRange) {
  const bool perEdge = options.per == LocalPer::Edge;
  // By entry, a wedge names its second edge by its offset in a row, in 32 bits.
  auto rowsFit = [&] {
    for (Rank r = 0; r < g.size(); ++r)
      if (g.degree(r) > UINT32_MAX) return false;
    return true;
  };
  if (perEdge && !options.expected && !g.nbr.empty() && rowsFit()) {
    LocalCounts out;
    out.byEntry.assign(g.nbr.size(), 0);
    if (walkAll(g, t, maxT, options, nullptr, out, farRange)) return out;
    // An edge in more butterflies than an entry holds (2^32): by line, in 64 bits.
  }
  LocalCounts out;
  const size_t entities = perEdge ? lineRanks.size() : static_cast<size_t>(g.size());
  out.count.assign(entities, 0);
  if (options.expected) out.expectedOf.assign(entities, FixedSum{});
  std::vector<uint32_t> lineOf;
  if (perEdge) lineOf = entryLines(g, lineRanks);
  walkAll(g, t, maxT, options, perEdge ? lineOf.data() : nullptr, out, farRange);
  return out;
}

void countLines(const RankedGraph& g, const std::vector<std::pair<Rank, Rank>>& lineRanks, LocalCounts& counts) {
  if (counts.byEntry.empty()) return;  // counted by line already
  counts.count.assign(lineRanks.size(), 0);
  const uint32_t* byEntry = counts.byEntry.data();
  forEachLineEntry(g, lineRanks, [&](ListPosition lower, ListPosition upper, uint32_t line) {
    counts.count[line] = int64_t(byEntry[lower]) + int64_t(byEntry[upper]);
  });
  std::vector<uint32_t>().swap(counts.byEntry);
}

