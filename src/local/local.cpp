#include "local/local.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

#include "graph/line_entries.h"
#include "graph/rank_work.h"
#include "local/credits.h"
#include "parallel/parallel.h"
#include "parallel/progress.h"
#include "wedges/partners.h"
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
        ranges_(std::min(g.size(), farRange)),
        wedges_(ranges_.range()),
        held_(out, stripes, o.expected) {
    if (perEdge_ && !byEntry_) held_.reserve();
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
  void flush() { held_.flush(); }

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
  // kRuns: the weights of the group [b, b + n), weightOf(b[k]), into partners_.weight.
  void weigh(Rank u, const Wedge* b, ptrdiff_t n) {
    for (ptrdiff_t k = 0; k < n; ++k) partners_.weight[k] = weightOf(u, b[k]);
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
  // Far vertices are tallied ranges_.range() ranks at a time; a start vertex with more below it is walked
  // in passes over ranges of far ranks.
  FarRanges ranges_;
  WedgeGroups<Wedge> wedges_;
  std::vector<int64_t> entryCount_;  // per entry of the start vertex's lower part: the credits of its edge
  std::vector<ListPosition> rowBegin_;  // by entry: and where the row of the vertex it names begins
  std::vector<FixedSum> entryExpected_;
  std::vector<ListPosition> rowStart_, rowStop_;  // tallyWalk: where each row's part in a pass lies
  GroupPartners<Wedge> partners_;  // the partner counting of a group (kRuns: with its weights)
  LineCredits held_;               // per edge by line: the credits held for the results
  void hold(uint32_t line, int64_t count, const FixedSum& expected) { held_.hold(line, count, expected); }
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
  double lo = INFINITY, hi = 0;
  for (const Wedge* x = b; x != e; ++x) {
    lo = std::min(lo, x->p);
    hi = std::max(hi, x->p);
  }
  const GroupWay way = groupWay(n, lo, hi, t_);
  if (way == GroupWay::None) return;
  partners_.fit(n);
  if (kRuns) weigh(u, b, n);
  const Rank* middle = g_.nbr.data() + g_.begin(u);
  auto mid = [middle](const Wedge& x) { return middle[x.entry]; };
  if (way == GroupWay::All) {
    partners_.template all<kRuns>(b, n, expected_, q, s);
    if (kRuns) partners_.sameMiddle(b, n, t_, expected_, mid, q, s);
  } else if (way == GroupWay::Pairwise) {
    partners_.template pairwise<kRuns>(b, n, t_, expected_, !std::isinf(hi), mid, q, s);
  } else {
    b = partners_.template sweep<kRuns>(b, n, orderKey(lo), orderKey(hi), t_, expected_,
                                        [&](const Wedge* a, ptrdiff_t m) { weigh(u, a, m); }, q, s);
    if (kRuns) partners_.sameMiddle(b, n, t_, expected_, mid, q, s);
  }
  if (q == 0) return;
  if (!kRuns && !perEdge_ && !expected_) {  // without a test per wedge: a wedge without partners adds 0
    for (ptrdiff_t k = 0; k < n; ++k) entryCount_[b[k].entry] += partners_.partners[k];
  } else {
    creditPartners<kShared, kRuns>(u, b, n);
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
  auto firstTimes = [&](ptrdiff_t k) -> int64_t { return !kRuns ? 1 : perEdge_ ? secondRun(b[k]) : partners_.weight[k]; };
  auto secondTimes = [&](ptrdiff_t k) -> int64_t { return kRuns ? runA[b[k].entry] : 1; };
  if (byEntry_) {  // counts only: without a test per wedge, except where an add to 0 would be an atomic one
    // The second edges lie all over the graph: a long group's are asked for a few wedges ahead.
    constexpr ptrdiff_t kAhead = 8;
    uint32_t* byEntry = out_.byEntry.data();
    for (ptrdiff_t k = 0; k < n; ++k) {
      if (k + kAhead < n) __builtin_prefetch(byEntry + entryOf(b[k + kAhead]), 1);
      const int64_t c = partners_.partners[k];
      if (kShared && c == 0) continue;
      entryCount_[b[k].entry] += c * firstTimes(k);
      tally<kShared>(entryOf(b[k]), c * secondTimes(k));
    }
    return;
  }
  for (ptrdiff_t k = 0; k < n; ++k) {
    const int64_t c = partners_.partners[k];
    if (c == 0) continue;
    entryCount_[b[k].entry] += c * firstTimes(k);
    const FixedSum x = expected_ ? FixedSum::of(b[k].p * partners_.partnerSum[k]) : FixedSum{};
    entryExpected_[b[k].entry].add(kRuns ? x.times(firstTimes(k)) : x);
    if (perEdge_) creditSecond<kShared>(b[k], c * secondTimes(k), kRuns ? x.times(secondTimes(k)) : x);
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
  parallelFor(rowsPlan(g), [] { return 0; },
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
  // Per edge by entry, likewise when a worker's copy of the counts takes at most LocalOptions::ownEntries
  // bytes: the second edges' credits would otherwise be atomic adds that the workers contend for on a
  // dense graph.
  const bool ownEntries = shared && !out.byEntry.empty() && out.byEntry.size() * sizeof(uint32_t) <= options.ownEntries;
  const bool own = ownEntries || (shared && options.per == LocalPer::Vertex && ownBytes <= options.ownResults);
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
          if (ownEntries) results->byEntry.assign(out.byEntry.size(), 0);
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
  if (ownEntries) overflow |= addEntries(workers, options.entryLimit, out.byEntry);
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

