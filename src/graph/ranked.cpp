// The ordering pass of the exact counters: the store in priority-rank numbering.
#include "graph/ranked.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "parallel/parallel.h"

namespace {

// Gives back to the system, now and then, the part of an array that has been read for the last time:
// [data, data + done) is no longer needed. `parts` Releasers that read parts of one array at once give
// back every 16 MiB between them.
template <class T>
class Releaser {
 public:
  explicit Releaser(const T* data, size_t parts = 1) : data_(data), step_(kStep / std::max<size_t>(parts, 1)) {}
  void upTo(size_t done) {
    if (done - released_ >= step_) all(done);
  }
  // Gives back [data, data + done) now, however little of it is left (at the end of a part).
  void all(size_t done) {
    releasePages(data_ + released_, (done - released_) * sizeof(T));
    released_ = done;
  }

 private:
  static constexpr size_t kStep = (size_t(1) << 24) / sizeof(T);  // every 16 MiB
  const T* data_;
  size_t step_;
  size_t released_ = 0;
};

template <class V>
void allocateUninitialised(V& v, size_t n) {
  v.clear();
  v.shrink_to_fit();
  v.resize(n);
}

// Runs body(part, begin, end) for `parts` consecutive ranges of equal numbers of the items 0 .. items - 1
// (the ranges that are not empty), one worker each: the steps of the pass that go through every row or
// every vertex.
template <class Body>
void forParts(size_t items, size_t parts, Body body) {
  const StepPlan plan = equalPlan(items, static_cast<int>(std::max<size_t>(parts, 1)));
  parallelFor(plan, [] { return 0; }, [&](int&, size_t b, size_t e) {
    if (b < e) body(rangeIndex(plan, b), b, e);
  });
}

// The workers of the steps that go through every row or vertex: one per 2^15 of them (as planStep gives).
size_t rowWorkers(size_t rows) { return static_cast<size_t>(workersFor(rows)); }

// Turns v[0 .. n) into its exclusive prefix sums, v[n] the total (v has n + 1 entries, v[n] ignored on
// entry): each worker sums a range, then adds the sums of the ranges before it.
template <class V>
void prefixSums(V& v, size_t n) {
  const size_t parts = rowWorkers(n);
  std::vector<uint64_t> sums(parts + 1, 0);
  forParts(n, parts, [&](size_t p, size_t b, size_t e) {
    uint64_t sum = 0;
    for (size_t i = b; i < e; ++i) sum += v[i];
    sums[p + 1] = sum;
  });
  for (size_t p = 0; p < parts; ++p) sums[p + 1] += sums[p];
  forParts(n, parts, [&](size_t p, size_t b, size_t e) {
    uint64_t at = sums[p];
    for (size_t i = b; i < e; ++i) at += std::exchange(v[i], at);
  });
  v[n] = sums[parts];
}

// The ordering pass's three scatters (edges into lower parts, lower parts into upper parts, upper parts
// into lower parts) are each shared out in chunks: consecutive parts of what a serial pass would go
// through, one worker each. A chunk first counts its entries per row (its tally); place() then gives every
// chunk its own places in each row, after those of the earlier chunks; so each row receives its entries in
// the order of the serial pass, whatever the number of chunks.
class Chunks {
 public:
  // One chunk per worker, one for a small graph: each chunk holds a tally of its own, 8 bytes a vertex,
  // kept within 8 bytes an edge in all.
  Chunks(size_t edges, VertexIndex n)
      : tally_(std::clamp<size_t>(edges / std::max<size_t>(static_cast<size_t>(n), 1), 1,
                                  static_cast<size_t>(workersFor(edges)))),
        rows_(static_cast<size_t>(n)) {}
  size_t size() const { return tally_.size(); }
  size_t rows() const { return rows_; }

  // Runs body(c, tally) for every chunk c at once, tally (a count or a place per row) its own and empty.
  template <class Body>
  void countEach(Body body) {
    forFirst(size(), [&](size_t c, std::vector<uint64_t>& tally) {
      tally.assign(rows_, 0);  // touched first by the worker that fills it
      body(c, tally);
    });
  }
  // The same for every chunk but the last, whose count place() does not need.
  template <class Body>
  void countEachButLast(Body body) {
    forFirst(size() - 1, [&](size_t c, std::vector<uint64_t>& tally) {
      tally.assign(rows_, 0);
      body(c, tally);
    });
  }
  // Runs body(c, places) for every chunk at once, after place().
  template <class Body>
  void forEach(Body body) {
    forFirst(size(), body);
  }

  // The sum of the tallies of row r.
  uint64_t total(size_t r) const {
    uint64_t sum = 0;
    for (const auto& t : tally_) sum += t[r];
    return sum;
  }
  // Turns the counts of every chunk but the last into write places: row r's entries start at first(r),
  // the chunks' one after another. The rows are shared out to the workers.
  template <class First>
  void place(First first) {
    if (tally_.back().size() != rows_) tally_.back().resize(rows_);
    forParts(rows_, rowWorkers(rows_), [&](size_t, size_t b, size_t e) {
      for (size_t r = b; r < e; ++r) {
        uint64_t at = first(r);
        for (size_t c = 0; c + 1 < size(); ++c) at += std::exchange(tally_[c][r], at);
        tally_.back()[r] = at;
      }
    });
  }
  // Cuts [0, items) into one range per chunk, of about equal work given as prefix sums (prefix[i] for
  // items 0 .. i - 1); range c is [cut[c], cut[c + 1]).
  std::vector<size_t> cut(const uint64_t* prefix, size_t items) const {
    return splitByPrefix(prefix, items, size());
  }
  std::vector<size_t> cutEvenly(size_t items) const {
    return equalPlan(items, static_cast<int>(size())).bounds;
  }
  // The last chunk's places, once it has written its entries: where each row's entries end.
  const std::vector<uint64_t>& last() const { return tally_.back(); }
  // Gives back every tally.
  void release() { std::vector<std::vector<uint64_t>>(size()).swap(tally_); }

 private:
  template <class Body>
  void forFirst(size_t chunks, Body body) {
    if (chunks == 0) return;
    parallelFor(equalPlan(chunks, static_cast<int>(chunks)), [] { return 0; }, [&](int&, size_t b, size_t e) {
      for (size_t c = b; c < e; ++c) body(c, tally_[c]);
    });
  }

  std::vector<std::vector<uint64_t>> tally_;
  size_t rows_;
};

// The rounds of the upper parts' scatter when it has several chunks.
constexpr size_t kRounds = 4;

// A loop met by the pass: its rank, probability and position in allEdges.
struct Loop {
  Rank r;
  double prob;
  uint64_t at;
};
// What a chunk of edges finds on the way: its loops, whether a probability is not a number, the
// repeated edges its part of the upper parts holds.
struct Found {
  std::vector<Loop> loops;
  bool hasNaN = false;
  RepeatTally repeats;
};

// The arrays that pass from step to step of the ordering pass.
struct Pass {
  Graph& store;
  Chunks chunks;
  std::vector<size_t> edgeCut;        // the chunks' ranges of allEdges
  std::vector<Rank> rank;             // vertex index -> rank
  std::vector<uint64_t> degree;       // vertex index -> degree
  std::vector<ListPosition> offsets;  // row r: [offsets[r], offsets[r + 1])
  std::vector<uint64_t> lower;        // start of each row's lower part in the compact array of lower parts
  std::vector<Found> found;           // per chunk
  // The compact array of lower parts, each entry with the edge's position (shifted left by one, the low
  // bit set when the line names the lower rank first), for the line of a repeated edge.
  std::vector<Rank, UninitAllocator<Rank>> lowNbr;
  std::vector<double, UninitAllocator<double>> lowProb;
  std::vector<uint64_t, UninitAllocator<uint64_t>> lowAt;
  RankedGraph g;

  explicit Pass(Graph& s)
      : store(s), chunks(s.allEdges.size(), s.nodeMap.size()), edgeCut(chunks.cutEvenly(s.allEdges.size())) {}
  size_t n() const { return chunks.rows(); }
};

// Rank by degree: the degrees (each chunk counts the ends of its part of the edges [from, to); `sum`,
// when given, then adds every process's counts), then a counting sort by degree over the indices in
// ascending order, which is id order: ranks by (degree, id). The vertices are cut into parts, each with
// its own count of every degree; the parts of one degree take their ranks in index order.
void rankByDegree(Pass& p, size_t from, size_t to, const std::function<void(std::vector<uint64_t>&)>& sum) {
  const size_t n = p.n();
  const std::vector<size_t> edgeCut = p.chunks.cutEvenly(to - from);
  p.chunks.countEach([&](size_t c, std::vector<uint64_t>& tally) {
    const Edge* edges = p.store.allEdges.data();
    uint64_t* degree = tally.data();
    for (size_t k = from + edgeCut[c], end = from + edgeCut[c + 1]; k < end; ++k) {
      ++degree[edges[k].n1];
      ++degree[edges[k].n2];
    }
  });
  p.degree.resize(n);
  const size_t parts = rowWorkers(n);
  forParts(n, parts, [&](size_t, size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) p.degree[i] = p.chunks.total(i);
  });
  if (sum) sum(p.degree);
  std::vector<uint64_t> most(parts, 0);
  forParts(n, parts, [&](size_t q, size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) most[q] = std::max(most[q], p.degree[i]);
  });
  const size_t degrees = static_cast<size_t>(*std::max_element(most.begin(), most.end())) + 1;
  // Each part's count of every degree: no more of them than the vertices hold.
  const size_t sortParts = std::clamp<size_t>(n / degrees, 1, parts);
  std::vector<std::vector<Rank>> next(sortParts, std::vector<Rank>(degrees, 0));
  forParts(n, sortParts, [&](size_t q, size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) ++next[q][p.degree[i]];
  });
  Rank at = 0;
  for (size_t d = 0; d < degrees; ++d)
    for (size_t q = 0; q < sortParts; ++q) at += std::exchange(next[q][d], at);
  p.rank.resize(n);
  forParts(n, sortParts, [&](size_t q, size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) p.rank[i] = next[q][p.degree[i]]++;
  });
}

// Size the rows: their bounds by rank, from the degrees.
void sizeRows(Pass& p) {
  const size_t n = p.n();
  p.offsets.assign(n + 1, 0);
  forParts(n, rowWorkers(n), [&](size_t, size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) p.offsets[static_cast<size_t>(p.rank[i])] = p.degree[i];
  });
  std::vector<uint64_t>().swap(p.degree);
  prefixSums(p.offsets, n);
}

// Size the lower parts: each row's lower part (its edges to lower ranks, counted by every chunk); the
// loops, by chunk; whether a probability is not a number.
void sizeLowerParts(Pass& p) {
  const size_t n = p.n();
  p.found.assign(p.chunks.size(), Found());
  p.chunks.countEach([&](size_t c, std::vector<uint64_t>& tally) {
    const Edge* edges = p.store.allEdges.data();
    const Rank* rankOf = p.rank.data();
    uint64_t* lowerSize = tally.data();
    bool hasNaN = false;
    for (size_t k = p.edgeCut[c], end = p.edgeCut[c + 1]; k < end; ++k) {
      const Edge& e = edges[k];
      const Rank a = rankOf[e.n1], b = rankOf[e.n2];
      if (a == b) {
        p.found[c].loops.push_back({a, e.prob, k});
      } else {
        ++lowerSize[std::max(a, b)];
      }
      hasNaN |= std::isnan(e.prob);
    }
    p.found[c].hasNaN = hasNaN;
  });
  p.lower.assign(n + 1, 0);
  forParts(n, rowWorkers(n), [&](size_t, size_t b, size_t e) {
    for (size_t r = b; r < e; ++r) p.lower[r] = p.chunks.total(r);
  });
  prefixSums(p.lower, n);
  for (const Found& f : p.found) p.g.hasNaN |= f.hasNaN;
}

// The rows' bounds, from their offsets and the sizes of their lower parts (lowerSize(r)); the entries
// allocated, not written.
template <class LowerSize>
void placeBounds(Pass& p, LowerSize lowerSize) {
  const size_t n = p.n();
  RankedGraph& g = p.g;
  allocateUninitialised(g.nbr, p.offsets[n]);
  allocateUninitialised(g.prob, p.offsets[n]);
  g.bounds.resize(2 * n + 1);
  forParts(n, rowWorkers(n), [&](size_t, size_t b, size_t e) {
    for (size_t r = b; r < e; ++r) {
      g.bounds[2 * r] = p.offsets[r];
      g.bounds[2 * r + 1] = p.offsets[r] + lowerSize(r);
    }
  });
  g.bounds[2 * n] = p.offsets[n];
  std::vector<ListPosition>().swap(p.offsets);
}

// Scatter: every edge that is no loop, as an entry (lower rank, probability) of the row of its higher
// rank in the compact array of lower parts, in file order, with the edge's position. Each chunk reads its
// part of the edge list once, front to back, and gives it back as it goes; the store is then emptied.
void scatter(Pass& p) {
  const size_t crossing = p.lower[p.n()];
  allocateUninitialised(p.lowNbr, crossing);
  allocateUninitialised(p.lowProb, crossing);
  allocateUninitialised(p.lowAt, crossing);
  p.chunks.place([&](size_t r) { return p.lower[r]; });
  p.chunks.forEach([&](size_t c, std::vector<uint64_t>& place) {
    // The arrays as plain pointers in the scatters: through the vectors, every store would reload them.
    const Edge* edges = p.store.allEdges.data();
    const Rank* rankOf = p.rank.data();
    uint64_t* fill = place.data();
    Rank* nbrOut = p.lowNbr.data();
    double* probOut = p.lowProb.data();
    uint64_t* atOut = p.lowAt.data();
    Releaser<Edge> done(edges + p.edgeCut[c], p.chunks.size());
    for (size_t k = p.edgeCut[c], end = p.edgeCut[c + 1]; k < end; ++k) {
      const Edge& e = edges[k];
      Rank a = rankOf[e.n1], b = rankOf[e.n2];
      if (a != b) {
        const bool lowerFirst = a < b;
        if (lowerFirst) std::swap(a, b);
        const uint64_t at = fill[a]++;
        nbrOut[at] = b;
        probOut[at] = e.prob;
        atOut[at] = uint64_t(k) << 1 | lowerFirst;
      }
      done.upTo(k - p.edgeCut[c]);
    }
  });
  NodeMap& nodeMap = p.store.nodeMap;
  p.store.allEdges.clear();
  p.store.allEdges.shrink_to_fit();
  nodeMap.adj.clear();
  nodeMap.adj.shrink_to_fit();
  std::vector<uint64_t>().swap(nodeMap.offsets);
}

// Place loops and upper parts. The loops first in the upper parts (a loop given again is a repeated
// edge); then the upper parts: going through the rows of lower parts in ascending rank r and appending r
// to the upper part of each of its lower neighbours leaves every upper part in ascending rank, the copies
// of a repeated edge side by side in file order. The array of lower parts is read once, front to back,
// and given back. Returns the repeated edges found.
RepeatTally placeLoopsAndUpperParts(Pass& p) {
  const size_t n = p.n();
  RankedGraph& g = p.g;
  std::vector<ListPosition> fill(n);  // write position of each row's upper part
  forParts(n, rowWorkers(n), [&](size_t, size_t b, size_t e) {
    for (size_t r = b; r < e; ++r) fill[r] = g.split(static_cast<Rank>(r));
  });
  RepeatTally repeats;
  for (const Found& f : p.found) {
    for (const Loop& l : f.loops) {
      if (fill[l.r] != g.split(l.r)) repeats.note(l.at << 1, l.r, l.r);
      g.nbr[fill[l.r]] = l.r;
      g.prob[fill[l.r]++] = l.prob;
      g.nbr[fill[l.r]] = l.r;
      g.prob[fill[l.r]++] = l.prob;
    }
  }
  // In rounds, each over consecutive ranks cut into one range per chunk: within a round the chunks fill
  // every upper part at as many places at once, so the rows' pages are first written (and the array of
  // lower parts given back) about as a serial pass writes them, not a chunk's share of every row at once
  // (on gen-10m at 8 workers, one round raised the pass's peak from 1.10 to 1.21 times one worker's).
  Chunks& chunks = p.chunks;
  const size_t rounds = chunks.size() > 1 ? kRounds : 1;
  const std::vector<size_t> allCut = splitByPrefix(p.lower.data(), n, rounds * chunks.size());
  std::vector<size_t> rankCut;
  // A copy of an edge follows the first one in the upper part. The first chunk writes right after the
  // loops, so an entry before its place is a loop or its own; a later chunk looks only at the entries it
  // wrote itself (`written`), not at those an earlier chunk is writing at the same time.
  auto upperParts = [&](auto firstChunk, size_t c, std::vector<uint64_t>& placeOf) {
    std::vector<bool> written(firstChunk ? 0 : n);
    const Rank* nbrIn = p.lowNbr.data();
    const double* probIn = p.lowProb.data();
    const uint64_t* atIn = p.lowAt.data();
    const uint64_t* lowerAt = p.lower.data();
    uint64_t* place = placeOf.data();
    Rank* nbr = g.nbr.data();
    double* prob = g.prob.data();
    const ListPosition* bounds = g.bounds.data();  // split(s) is bounds[2s + 1]
    RepeatTally& found = p.found[c].repeats;
    const uint64_t first = lowerAt[rankCut[c]];
    Releaser<Rank> doneNbr(nbrIn + first, chunks.size());
    Releaser<double> doneProb(probIn + first, chunks.size());
    Releaser<uint64_t> doneAt(atIn + first, chunks.size());
    for (Rank r = static_cast<Rank>(rankCut[c]), end = static_cast<Rank>(rankCut[c + 1]); r < end; ++r) {
      for (uint64_t k = lowerAt[r], e = lowerAt[r + 1]; k < e; ++k) {
        const Rank s = nbrIn[k];
        const ListPosition at = place[s]++;
        if constexpr (firstChunk) {
          if (at != bounds[2 * static_cast<size_t>(s) + 1] && nbr[at - 1] == r) [[unlikely]]
            found.note(atIn[k], r, s);
        } else {
          if (written[s] && nbr[at - 1] == r) [[unlikely]] found.note(atIn[k], r, s);
          written[s] = true;
        }
        nbr[at] = r;
        prob[at] = probIn[k];
      }
      doneNbr.upTo(lowerAt[r + 1] - first);
      doneProb.upTo(lowerAt[r + 1] - first);
      doneAt.upTo(lowerAt[r + 1] - first);
    }
    const uint64_t read = lowerAt[rankCut[c + 1]] - first;
    doneNbr.all(read);
    doneProb.all(read);
    doneAt.all(read);
  };
  for (size_t q = 0; q < rounds; ++q) {
    rankCut.assign(allCut.begin() + static_cast<ptrdiff_t>(q * chunks.size()),
                   allCut.begin() + static_cast<ptrdiff_t>((q + 1) * chunks.size() + 1));
    chunks.countEachButLast([&](size_t c, std::vector<uint64_t>& upperSize) {
      for (uint64_t k = p.lower[rankCut[c]]; k < p.lower[rankCut[c + 1]]; ++k) ++upperSize[p.lowNbr[k]];
    });
    chunks.place([&](size_t s) { return fill[s]; });
    chunks.forEach([&](size_t c, std::vector<uint64_t>& place) {
      if (c == 0) {
        upperParts(std::true_type(), c, place);
      } else {
        upperParts(std::false_type(), c, place);
      }
    });
    // The next round writes after this one: where the last chunk stopped in each row.
    forParts(n, rowWorkers(n), [&](size_t, size_t b, size_t e) {
      for (size_t s = b; s < e; ++s) fill[s] = chunks.last()[s];
    });
  }
  std::vector<ListPosition>().swap(fill);
  for (const Found& f : p.found) repeats.add(f.repeats);
  std::vector<Found>().swap(p.found);
  p.lowNbr.clear();
  p.lowNbr.shrink_to_fit();
  p.lowProb.clear();
  p.lowProb.shrink_to_fit();
  p.lowAt.clear();
  p.lowAt.shrink_to_fit();
  return repeats;
}

// Mirror: the lower parts from the upper parts, the same way: going through the upper parts in ascending
// rank again leaves every lower part in ascending rank.
void mirror(Pass& p) {
  const size_t n = p.n();
  RankedGraph& g = p.g;
  forParts(n, rowWorkers(n), [&](size_t, size_t b, size_t e) {
    for (size_t r = b; r < e; ++r) p.lower[r] = g.end(static_cast<Rank>(r)) - g.split(static_cast<Rank>(r));
  });
  prefixSums(p.lower, n);  // now the upper parts'
  Chunks& chunks = p.chunks;
  const std::vector<size_t> rankCut = chunks.cut(p.lower.data(), n);
  std::vector<uint64_t>().swap(p.lower);
  chunks.countEachButLast([&](size_t c, std::vector<uint64_t>& lowerSize) {
    const Rank* nbr = g.nbr.data();
    for (Rank r = static_cast<Rank>(rankCut[c]); r < static_cast<Rank>(rankCut[c + 1]); ++r)
      for (ListPosition k = g.split(r); k < g.end(r); ++k) lowerSize[nbr[k]] += nbr[k] != r;
  });
  chunks.place([&](size_t s) { return g.begin(static_cast<Rank>(s)); });
  chunks.forEach([&](size_t c, std::vector<uint64_t>& placeOf) {
    uint64_t* place = placeOf.data();
    Rank* nbr = g.nbr.data();
    double* prob = g.prob.data();
    for (Rank r = static_cast<Rank>(rankCut[c]), end = static_cast<Rank>(rankCut[c + 1]); r < end; ++r) {
      for (ListPosition k = g.split(r), e = g.end(r); k < e; ++k) {
        const Rank s = nbr[k];
        if (s == r) continue;  // a loop
        const ListPosition at = place[s]++;
        nbr[at] = r;
        prob[at] = prob[k];
      }
    }
  });
  chunks.release();
}

// An entry of a share's row as the pass over the edges keeps it: its row, its neighbour, the probability
// and the edge's position (shifted left by one, the low bit set when the line names the lower rank
// first); a loop kept once (its row is written twice).
struct Kept {
  Rank row;
  Rank nbr;
  double prob;
  uint64_t at;
};
using KeptEntries = std::vector<Kept, UninitAllocator<Kept>>;

// Whether the share form keeps the share's entries (rows of ranks [lo, hi)) in its pass over the edge
// list, which it gives back as it goes: when they take no more memory than the edge list. Otherwise (a
// share of more than a third of the entries) it goes through the edges twice, counting the share's
// entries and then putting them in their buckets, so that its peak stays that of the edge list and the
// buckets.
bool keepsEntries(const Pass& p, Rank lo, Rank hi) {
  return (p.g.begin(hi) - p.g.begin(lo)) * sizeof(Kept) <= p.store.allEdges.size() * sizeof(Edge);
}

// Keep the share's entries, the one pass of the share form over the edge list: each chunk goes through
// its part of the edges once, front to back, giving it back as it goes, and keeps the entries of the rows
// of ranks [lo, hi) that its edges give, in file order, counting them by neighbour rank (its tally); and
// whether a probability (of any edge) is not a number. The store is then emptied. A chunk's entries are
// taken room for as its share of the edges would give (the share's entries are known from the degrees),
// and more if its edges give more. Without `keep` (keepsEntries) it only counts them and notes a NaN,
// and leaves the edge list whole.
std::vector<KeptEntries> keepShare(Pass& p, Rank lo, Rank hi, bool keep) {
  RankedGraph& g = p.g;
  Chunks& chunks = p.chunks;
  std::vector<KeptEntries> kept(chunks.size());
  std::vector<char> hasNaN(chunks.size(), 0);
  const uint64_t shareEntries = g.begin(hi) - g.begin(lo), edges = p.store.allEdges.size();
  chunks.countEach([&](size_t c, std::vector<uint64_t>& tally) {
    const size_t first = p.edgeCut[c], end = p.edgeCut[c + 1];
    const uint64_t expected = static_cast<uint64_t>(static_cast<double>(shareEntries) *
                                                    static_cast<double>(end - first) / static_cast<double>(edges));
    if (keep) kept[c].reserve(std::min(shareEntries, expected + expected / 8 + 4096));
    const Edge* e = p.store.allEdges.data();
    const Rank* rankOf = p.rank.data();
    uint64_t* count = tally.data();
    KeptEntries& out = kept[c];
    bool nan = false;
    Releaser<Edge> done(e + first, chunks.size());
    for (size_t k = first; k < end; ++k) {
      // The ranks of the ends asked for 16 edges ahead.
      if (k + 16 < end) {
        __builtin_prefetch(rankOf + e[k + 16].n1);
        __builtin_prefetch(rankOf + e[k + 16].n2);
      }
      const Rank a = rankOf[e[k].n1], b = rankOf[e[k].n2];
      const double prob = e[k].prob;
      const uint64_t tagged = uint64_t(k) << 1 | (a < b);
      if (a >= lo && a < hi) {
        ++count[static_cast<size_t>(b)];
        if (keep) out.push_back({a, b, prob, tagged});
      }
      if (b >= lo && b < hi && a != b) {
        ++count[static_cast<size_t>(a)];
        if (keep) out.push_back({b, a, prob, tagged});
      }
      nan |= std::isnan(prob);
      if (keep) done.upTo(k - first);
    }
    if (keep) done.all(end - first);
    hasNaN[c] = nan;
  });
  for (const char nan : hasNaN) g.hasNaN |= nan != 0;
  if (keep) {
    p.store.allEdges.clear();
    p.store.allEdges.shrink_to_fit();
  }
  return kept;
}

// The rows of ranks [lo, hi) alone (rankShare), from the entries each chunk kept (keepShare) and its
// counts of them by neighbour rank. Each chunk puts its entries in the buckets of their neighbour ranks,
// after the earlier chunks' (so every bucket holds its entries in file order), giving its entries back
// as it goes (or, when keepShare left the edge list whole, goes through its part of the edges again for
// them, giving the edges back). Going through the buckets in ascending rank then writes every row front to back: the
// buckets are cut into ranges of about equal entries, one worker each, each range writing its entries of
// a row after those of the earlier ranges (their places counted first, but for the last range's); the
// buckets are given back as they are read. A copy of an edge is found in the row of its lower rank, as in
// rankGraph: right after the entry of the first copy, which the same range wrote (the copies share a
// bucket). Last, each row's split: its first entry naming a rank not below its own.
RepeatTally shareRows(Pass& p, Rank lo, Rank hi, std::vector<KeptEntries>& kept) {
  const size_t n = p.n();
  RankedGraph& g = p.g;
  Chunks& chunks = p.chunks;
  // The buckets' starts, and each chunk's place in every bucket.
  std::vector<uint64_t> bucket(n + 1, 0);
  forParts(n, rowWorkers(n), [&](size_t, size_t b, size_t e) {
    for (size_t y = b; y < e; ++y) bucket[y] = chunks.total(y);
  });
  prefixSums(bucket, n);
  chunks.place([&](size_t y) { return bucket[y]; });
  // An entry of a share's row in its bucket: the row, the probability and the edge's position, side by
  // side (a scatter touches one place per entry), in 20 bytes.
  struct __attribute__((packed, aligned(4))) Entry {
    Rank row;
    double prob;
    uint64_t at;
  };
  std::vector<Entry, UninitAllocator<Entry>> entries;
  allocateUninitialised(entries, bucket[n]);
  if (!p.store.allEdges.empty()) {
    const Rank* rankOf = p.rank.data();
    auto inShare = [lo, hi](Rank r) { return r >= lo && r < hi; };
    chunks.forEach([&](size_t c, std::vector<uint64_t>& placeOf) {
      const Edge* edges = p.store.allEdges.data();
      uint64_t* fill = placeOf.data();
      Entry* out = entries.data();
      const size_t first = p.edgeCut[c], end = p.edgeCut[c + 1];
      Releaser<Edge> done(edges + first, chunks.size());
      for (size_t k = first; k < end; ++k) {
        // The ranks of the ends asked for 16 edges ahead, their buckets' places 8 edges ahead.
        if (k + 16 < end) {
          __builtin_prefetch(rankOf + edges[k + 16].n1);
          __builtin_prefetch(rankOf + edges[k + 16].n2);
        }
        if (k + 8 < end) {
          const Rank a = rankOf[edges[k + 8].n1], b = rankOf[edges[k + 8].n2];
          if (inShare(a)) __builtin_prefetch(fill + b, 1);
          if (inShare(b)) __builtin_prefetch(fill + a, 1);
        }
        const Edge& e = edges[k];
        const Rank a = rankOf[e.n1], b = rankOf[e.n2];
        const uint64_t tagged = uint64_t(k) << 1 | (a < b);
        // (as keepShare keeps them)
        if (inShare(a)) out[fill[static_cast<size_t>(b)]++] = {a, e.prob, tagged};
        if (inShare(b) && a != b) out[fill[static_cast<size_t>(a)]++] = {b, e.prob, tagged};
        done.upTo(k - first);
      }
      done.all(end - first);
    });
    p.store.allEdges.clear();
    p.store.allEdges.shrink_to_fit();
  }
  chunks.forEach([&](size_t c, std::vector<uint64_t>& placeOf) {
    uint64_t* fill = placeOf.data();
    Entry* out = entries.data();
    const Kept* in = kept[c].data();
    const size_t end = kept[c].size();
    Releaser<Kept> done(in, chunks.size());
    for (size_t i = 0; i < end; ++i) {
      // The buckets' places asked for 16 entries ahead, the places themselves 8 entries ahead.
      if (i + 16 < end) __builtin_prefetch(fill + in[i + 16].nbr, 1);
      if (i + 8 < end) __builtin_prefetch(out + fill[static_cast<size_t>(in[i + 8].nbr)], 1);
      const Kept& k = in[i];
      out[fill[static_cast<size_t>(k.nbr)]++] = {k.row, k.prob, k.at};
      done.upTo(i);
    }
    done.all(end);
    KeptEntries().swap(kept[c]);
  });
  const size_t ranges = chunks.size();
  chunks.release();
  // The buckets in ranges, and each range's places in the share's rows.
  const size_t rows = static_cast<size_t>(hi - lo);
  const std::vector<size_t> cut = splitByPrefix(bucket.data(), n, ranges);
  std::vector<std::vector<ListPosition>> placeOf(ranges);
  forParts(ranges - 1, ranges - 1, [&](size_t, size_t w, size_t) {
    std::vector<ListPosition>& place = placeOf[w];
    place.assign(rows, 0);
    for (size_t y = cut[w]; y < cut[w + 1]; ++y)
      for (uint64_t i = bucket[y]; i < bucket[y + 1]; ++i)
        place[static_cast<size_t>(entries[i].row - lo)] += 1 + (entries[i].row == static_cast<Rank>(y));
  });
  placeOf.back().resize(rows);
  forParts(rows, rowWorkers(rows), [&](size_t, size_t b, size_t e) {
    for (size_t x = b; x < e; ++x) {
      ListPosition at = g.begin(lo + static_cast<Rank>(x));
      for (size_t w = 0; w + 1 < ranges; ++w) at += std::exchange(placeOf[w][x], at);
      placeOf.back()[x] = at;
    }
  });
  std::vector<RepeatTally> found(ranges);
  forParts(ranges, ranges, [&](size_t, size_t w, size_t) {
    ListPosition* fill = placeOf[w].data();  // row x's place: fill[x - lo]
    std::vector<bool> written(w == 0 ? 0 : rows);  // the first range writes each row from its start
    Rank* nbrOut = g.nbr.data();
    double* probOut = g.prob.data();
    const ListPosition* bounds = g.bounds.data();
    const uint64_t first = bucket[cut[w]], last = bucket[cut[w + 1]];
    Releaser<Entry> done(entries.data() + first, ranges);
    for (size_t s = cut[w]; s < cut[w + 1]; ++s) {
      const Rank y = static_cast<Rank>(s);
      for (uint64_t i = bucket[s], e = bucket[s + 1]; i < e; ++i) {
        // The rows entered are far apart: their write places asked for 16 entries ahead, the places
        // themselves (and the rows' starts) 8 entries ahead.
        if (i + 16 < last) {
          __builtin_prefetch(fill + (entries[i + 16].row - lo));
          __builtin_prefetch(bounds + 2 * static_cast<size_t>(entries[i + 16].row));
        }
        if (i + 8 < last) {
          const ListPosition ahead = fill[entries[i + 8].row - lo];
          __builtin_prefetch(nbrOut + ahead, 1);
          __builtin_prefetch(probOut + ahead, 1);
        }
        const Entry& entry = entries[i];
        const Rank x = entry.row;
        ListPosition& to = fill[x - lo];
        bool before = to != g.begin(x);  // an entry before this one in the row, written by this range
        if (w != 0) {
          before = written[static_cast<size_t>(x - lo)];
          written[static_cast<size_t>(x - lo)] = true;
        }
        // (A loop's position has the low bit clear: its line names the row's rank first and last.)
        if (y >= x && before && nbrOut[to - 1] == y) [[unlikely]] found[w].note(entry.at, y, x);
        nbrOut[to] = y;
        probOut[to++] = entry.prob;
        if (y == x) {
          nbrOut[to] = y;
          probOut[to++] = entry.prob;
        }
      }
      done.upTo(bucket[s + 1] - first);
    }
    done.all(last - first);
  });
  forParts(rows, rowWorkers(rows), [&](size_t, size_t b, size_t e) {
    const Rank* nbr = g.nbr.data();
    for (size_t x = b; x < e; ++x) {
      const Rank r = lo + static_cast<Rank>(x);
      g.bounds[2 * static_cast<size_t>(r) + 1] =
          static_cast<ListPosition>(std::lower_bound(nbr + g.begin(r), nbr + g.end(r), r) - nbr);
    }
  });
  RepeatTally repeats;
  for (const RepeatTally& f : found) repeats.add(f);
  return repeats;
}

// Finish: the ids and the start multiplicities by rank.
void finish(Pass& p) {
  const size_t n = p.n();
  RankedGraph& g = p.g;
  g.maxT = p.store.maxT;
  g.ids.resize(n);
  g.starts.assign(n, 0);
  forParts(n, rowWorkers(n), [&](size_t, size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) g.ids[static_cast<size_t>(p.rank[i])] = p.store.nodeMap.ids[i];
  });
  const std::vector<VertexIndex>& order = p.store.vID;
  forParts(order.size(), rowWorkers(order.size()), [&](size_t, size_t b, size_t e) {
    for (size_t k = b; k < e; ++k)
      std::atomic_ref<uint32_t>(g.starts[static_cast<size_t>(p.rank[order[k]])])
          .fetch_add(1, std::memory_order_relaxed);
  });
}

}  // namespace

WarningCount repeatWarning(const RepeatTally& repeats, const RankedGraph& g, const std::vector<SkippedRun>& skipped) {
  WarningCount w;
  w.count = repeats.count;
  if (w.count) {
    const bool lowerFirst = repeats.first & 1;
    w.firstLine = lineOfEdge(repeats.first >> 1, skipped);
    w.detail = "vertices " + std::to_string(g.ids[lowerFirst ? repeats.low : repeats.high]) + " and " +
               std::to_string(g.ids[lowerFirst ? repeats.high : repeats.low]);
  }
  return w;
}

RankedGraph rankGraph(Graph& store, const std::vector<SkippedRun>& skipped, WarningCount* repeated,
                      std::vector<Rank>* rankOf) {
  Pass p(store);
  rankByDegree(p, 0, store.allEdges.size(), {});
  sizeRows(p);
  sizeLowerParts(p);
  scatter(p);
  placeBounds(p, [&](size_t r) { return p.lower[r + 1] - p.lower[r]; });
  const RepeatTally repeats = placeLoopsAndUpperParts(p);
  mirror(p);
  finish(p);
  RankedGraph g = std::move(p.g);
  store = Graph();
  if (rankOf) *rankOf = std::move(p.rank);
  if (repeated) *repeated = repeatWarning(repeats, g, skipped);
  return g;
}

RankedGraph rankShare(Graph& store, int part, int parts, RowShare& share) {
  Pass p(store);
  // The degrees of every edge, or of this part's range of them, every part's then summed.
  const size_t edges = store.allEdges.size();
  const std::vector<size_t> edgeCut = equalPlan(edges, std::max(parts, 1)).bounds;
  if (share.sumDegrees)
    rankByDegree(p, edgeCut[static_cast<size_t>(part)], edgeCut[static_cast<size_t>(part) + 1], share.sumDegrees);
  else
    rankByDegree(p, 0, edges, {});
  sizeRows(p);
  const size_t n = p.n();
  const std::vector<size_t> cut = splitByPrefix(p.offsets.data(), n, static_cast<size_t>(std::max(parts, 1)));
  share.part = part;
  share.cut.assign(cut.begin(), cut.end());
  const Rank lo = share.first(), hi = share.last();
  // Every row's start; the splits, known once the share's rows are written, given as the rows' starts
  // until then.
  placeBounds(p, [](size_t) { return uint64_t(0); });
  std::vector<KeptEntries> kept = keepShare(p, lo, hi, keepsEntries(p, lo, hi));
  p.store.nodeMap.adj.clear();
  p.store.nodeMap.adj.shrink_to_fit();
  std::vector<uint64_t>().swap(p.store.nodeMap.offsets);
  share.repeats = shareRows(p, lo, hi, kept);
  finish(p);
  RankedGraph g = std::move(p.g);
  store = Graph();
  return g;
}

std::string checkRowLayout(const RankedGraph& g) {
  const Rank n = g.size();
  auto fault = [&](Rank r, const std::string& what) { return "row " + std::to_string(r) + ": " + what; };
  if (g.bounds.empty()) return g.nbr.empty() && g.ids.empty() ? "" : "no bounds, but entries or ids";
  if (g.bounds.size() % 2 != 1) return "bounds of even length";
  if (g.lowerByProbability && g.probabilityBlock < 1) return "no probability block";
  if (g.ids.size() != static_cast<size_t>(n) || g.starts.size() != static_cast<size_t>(n))
    return "ids or starts not one per row";
  if (g.begin(0) != 0 || g.end(n - 1) != g.nbr.size() || g.prob.size() != g.nbr.size())
    return "rows not spanning the entries";
  // (far end, near end, probability bits) of every entry seen from its lower end, and from its higher
  // end: the same lists when every entry has its mirror.
  std::vector<std::tuple<Rank, Rank, uint64_t>> up, down;
  for (Rank r = 0; r < n; ++r) {
    if (g.begin(r) > g.split(r) || g.split(r) > g.end(r)) return fault(r, "bounds out of order");
    if (r > 0) {
      if (g.end(r - 1) != g.begin(r)) return fault(r, "not right after the row before");
      const uint64_t d0 = g.degree(r - 1), d1 = g.degree(r);
      if (d0 > d1 || (d0 == d1 && g.ids[r - 1] >= g.ids[r])) return fault(r, "not ranked by (degree, id)");
    }
    uint64_t loops = 0;
    for (ListPosition k = g.begin(r); k < g.end(r); ++k) {
      const Rank s = g.nbr[k];
      if (s < 0 || s >= n) return fault(r, "a neighbour out of range");
      uint64_t bits;
      std::memcpy(&bits, &g.prob[k], sizeof bits);
      if (k < g.split(r)) {
        if (s >= r) return fault(r, "a lower part naming a rank not below the row's");
        if (k > g.begin(r)) {
          bool inOrder;
          if (g.lowerByProbability) {
            const Rank before = g.nbr[k - 1] / g.probabilityBlock, here = s / g.probabilityBlock;
            const double a = g.prob[k - 1], b = g.prob[k];
            inOrder = before < here || (before == here && !(b > a) && !(std::isnan(a) && !std::isnan(b)));
          } else {
            inOrder = g.nbr[k - 1] <= s;
          }
          if (!inOrder)
            return fault(r, g.lowerByProbability ? "lower part not in blocks of descending probability"
                                                 : "lower part not in ascending rank");
        }
        down.emplace_back(s, r, bits);
      } else {
        if (s < r) return fault(r, "an upper part naming a lower rank");
        if (k > g.split(r) && g.nbr[k - 1] > s) return fault(r, "upper part not in ascending rank");
        if (s == r) ++loops;
        else up.emplace_back(r, s, bits);
      }
    }
    if (loops % 2) return fault(r, "a loop without its second entry");
  }
  std::sort(up.begin(), up.end());
  std::sort(down.begin(), down.end());
  if (up != down) return "an entry whose mirror is missing";
  return "";
}
