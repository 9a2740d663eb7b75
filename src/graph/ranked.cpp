// The ordering pass of the exact counters: the store in priority-rank numbering.
#include "graph/ranked.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "parallel/parallel.h"

namespace {

// The line of the edge at position `edge` of allEdges: its position plus the lines skipped before it.
uint64_t lineOfEdge(uint64_t edge, const std::vector<SkippedRun>& skipped) {
  uint64_t line = edge + 1;
  for (const SkippedRun& run : skipped) {
    if (run.edgesBefore > edge) break;
    line += run.lines;
  }
  return line;
}

// The repeated edges met while the rows are built: their number and the earliest in file order, kept as
// its position in allEdges (shifted left by one, the low bit set when the line names the lower rank first)
// and its two ranks.
struct RepeatTally {
  uint64_t count = 0;
  uint64_t first = ~uint64_t(0);
  Rank high = 0, low = 0;
  void note(uint64_t tagged, Rank h, Rank l) {
    ++count;
    if (tagged < first) {
      first = tagged;
      high = h;
      low = l;
    }
  }
  void add(const RepeatTally& other) {
    const uint64_t count0 = count;
    if (other.count) note(other.first, other.high, other.low);
    count = count0 + other.count;
  }
};

// Gives back to the system, now and then, the part of an array that has been read for the last time:
// [data, data + done) is no longer needed. `parts` Releasers that read parts of one array at once give
// back every 16 MiB between them.
template <class T>
class Releaser {
 public:
  explicit Releaser(const T* data, size_t parts = 1) : data_(data), step_(kStep / std::max<size_t>(parts, 1)) {}
  void upTo(size_t done) {
    if (done - released_ < step_) return;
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

// The ordering pass's three scatters (edges into lower parts, lower parts into upper parts, upper parts
// into lower parts) are each shared out in chunks: consecutive parts of what a serial pass would go
// through, one worker each. A chunk first counts its entries per row (its tally); place() then gives every
// chunk its own places in each row, after those of the earlier chunks; so each row receives its entries in
// the order of the serial pass, whatever the number of chunks.
class Chunks {
 public:
  // One chunk per worker, one for a small graph, and no more than kMost: each chunk holds memory of its
  // own (its tally, 8 bytes a vertex, kept within 2 bytes an edge in all), and the chunks of the second
  // scatter fill the rows all at once where one fills them about front to back, as the array it reads is
  // given back: on a 10^7-edge graph 3 chunks raised the peak by a fifth, 2 by 3 %.
  static constexpr size_t kMost = 2;
  Chunks(size_t edges, VertexIndex n)
      : tally_(std::clamp<size_t>(
            std::min(edges / (4 * std::max<size_t>(static_cast<size_t>(n), 1)), kMost), 1,
            static_cast<size_t>(workersFor(edges)))),
        rows_(static_cast<size_t>(n)) {}
  size_t size() const { return tally_.size(); }

  // Runs body(c, tally) for every chunk c at once, tally (a count or a place per row) its own.
  template <class Body>
  void forEach(Body body) {
    forFirst(size(), body);
  }
  // The same for every chunk but the last, whose count place() does not need.
  template <class Body>
  void forEachButLast(Body body) {
    forFirst(size() - 1, body);
  }

  // Empties every tally.
  void clear() {
    for (auto& t : tally_) t.assign(rows_, 0);
  }
  // The sum of the tallies of row r.
  uint64_t total(size_t r) const {
    uint64_t sum = 0;
    for (const auto& t : tally_) sum += t[r];
    return sum;
  }
  // Turns the counts of every chunk but the last into write places: row r's entries start at first(r),
  // the chunks' one after another.
  template <class First>
  void place(First first) {
    for (size_t r = 0; r < rows_; ++r) {
      uint64_t at = first(r);
      for (size_t c = 0; c + 1 < size(); ++c) at += std::exchange(tally_[c][r], at);
      tally_.back()[r] = at;
    }
  }
  // Cuts [0, items) into one range per chunk, of about equal work given as prefix sums (prefix[i] for
  // items 0 .. i - 1); range c is [cut[c], cut[c + 1]).
  std::vector<size_t> cut(const uint64_t* prefix, size_t items) const {
    return splitByPrefix(prefix, items, size());
  }
  std::vector<size_t> cutEvenly(size_t items) const {
    return equalPlan(items, static_cast<int>(size())).bounds;
  }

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

}  // namespace

RankedGraph rankGraph(Graph& store, const std::vector<SkippedRun>& skipped, WarningCount* repeated,
                      std::vector<Rank>* rankOf) {
  NodeMap& nodeMap = store.nodeMap;
  auto& allEdges = store.allEdges;
  const VertexIndex n = nodeMap.size();
  const size_t m = allEdges.size();
  RankedGraph g;
  g.maxT = store.maxT;
  Chunks chunks(m, n);
  const std::vector<size_t> edgeCut = chunks.cutEvenly(m);

  // Degrees, then ranks: a counting sort by degree over the indices in ascending order, which is id order,
  // ranks by (degree, id).
  chunks.clear();
  chunks.forEach([&](size_t c, std::vector<uint64_t>& tally) {
    const Edge* edges = allEdges.data();
    uint64_t* degree = tally.data();
    for (size_t k = edgeCut[c], end = edgeCut[c + 1]; k < end; ++k) {
      ++degree[edges[k].n1];
      ++degree[edges[k].n2];
    }
  });
  std::vector<uint64_t> degree(static_cast<size_t>(n));
  uint64_t maxDegree = 0;
  for (VertexIndex i = 0; i < n; ++i) maxDegree = std::max(maxDegree, degree[i] = chunks.total(i));
  std::vector<Rank> rank(static_cast<size_t>(n));  // index -> rank
  {
    std::vector<int32_t> next(static_cast<size_t>(maxDegree) + 2, 0);
    for (uint64_t d : degree) ++next[d + 1];
    for (size_t d = 1; d < next.size(); ++d) next[d] += next[d - 1];
    for (VertexIndex i = 0; i < n; ++i) rank[i] = next[degree[i]]++;
  }

  // Row sizes and the lower parts' sizes, by rank; the loops and the repeated edges met, by chunk.
  std::vector<ListPosition> offsets(static_cast<size_t>(n) + 1, 0);  // row r: [offsets[r], offsets[r + 1])
  for (VertexIndex i = 0; i < n; ++i) offsets[rank[i] + 1] = degree[i];
  std::vector<uint64_t>().swap(degree);
  for (Rank r = 0; r < n; ++r) offsets[r + 1] += offsets[r];
  struct Loop {
    Rank r;
    double prob;
    uint64_t at;  // position in allEdges
  };
  struct Found {
    std::vector<Loop> loops;
    bool hasNaN = false;
    RepeatTally repeats;
  };
  std::vector<Found> found(chunks.size());
  chunks.clear();
  chunks.forEach([&](size_t c, std::vector<uint64_t>& tally) {
    const Edge* edges = allEdges.data();
    const Rank* rankOf = rank.data();
    uint64_t* lowerSize = tally.data();
    bool hasNaN = false;
    for (size_t k = edgeCut[c], end = edgeCut[c + 1]; k < end; ++k) {
      const Edge& e = edges[k];
      const Rank a = rankOf[e.n1], b = rankOf[e.n2];
      if (a == b) {
        found[c].loops.push_back({a, e.prob, k});
      } else {
        ++lowerSize[std::max(a, b)];
      }
      hasNaN |= std::isnan(e.prob);
    }
    found[c].hasNaN = hasNaN;
  });
  std::vector<uint64_t> lower(static_cast<size_t>(n) + 1, 0);  // start of each row's lower part
  for (Rank r = 0; r < n; ++r) lower[r + 1] = lower[r] + chunks.total(r);
  const size_t crossing = lower[n];

  // Step 1: every edge that is no loop, as an entry (lower rank, probability) of the row of its higher
  // rank in a compact array of lower parts, in file order, with the edge's position (for the line of a
  // repeated edge). The edge list is read once, front to back, and given back as it goes.
  std::vector<Rank, UninitAllocator<Rank>> lowNbr;
  std::vector<double, UninitAllocator<double>> lowProb;
  std::vector<uint64_t, UninitAllocator<uint64_t>> lowAt;  // position << 1 | (the line names the lower first)
  allocateUninitialised(lowNbr, crossing);
  allocateUninitialised(lowProb, crossing);
  allocateUninitialised(lowAt, crossing);
  chunks.place([&](size_t r) { return lower[r]; });
  chunks.forEach([&](size_t c, std::vector<uint64_t>& place) {
    // The arrays as plain pointers in the scatters: through the vectors, every store would reload them.
    const Edge* edges = allEdges.data();
    const Rank* rankOf = rank.data();
    uint64_t* fill = place.data();
    Rank* nbrOut = lowNbr.data();
    double* probOut = lowProb.data();
    uint64_t* atOut = lowAt.data();
    Releaser<Edge> done(edges + edgeCut[c], chunks.size());
    for (size_t k = edgeCut[c], end = edgeCut[c + 1]; k < end; ++k) {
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
      done.upTo(k - edgeCut[c]);
    }
  });
  allEdges.clear();
  allEdges.shrink_to_fit();
  nodeMap.adj.clear();
  nodeMap.adj.shrink_to_fit();
  std::vector<uint64_t>().swap(nodeMap.offsets);

  allocateUninitialised(g.nbr, 2 * m);
  allocateUninitialised(g.prob, 2 * m);
  g.bounds.resize(2 * static_cast<size_t>(n) + 1);
  std::vector<ListPosition> fill(static_cast<size_t>(n));  // write position of each row's upper part
  for (Rank r = 0; r < n; ++r) {
    g.bounds[2 * r] = offsets[r];
    g.bounds[2 * r + 1] = fill[r] = offsets[r] + (lower[r + 1] - lower[r]);
  }
  g.bounds[2 * static_cast<size_t>(n)] = offsets[n];
  std::vector<uint64_t>().swap(offsets);
  // Loops first in the upper parts (a loop given again is a repeated edge); then, step 2, the upper parts:
  // going through the rows of lower parts in ascending rank r and appending r to the upper part of each
  // of its lower neighbours leaves every upper part in ascending rank, the copies of a repeated edge side
  // by side in file order. The array of lower parts is read once, front to back, and given back.
  RepeatTally repeats;
  for (const Found& f : found) {
    g.hasNaN |= f.hasNaN;
    for (const Loop& l : f.loops) {
      if (fill[l.r] != g.split(l.r)) repeats.note(l.at << 1, l.r, l.r);
      g.nbr[fill[l.r]] = l.r;
      g.prob[fill[l.r]++] = l.prob;
      g.nbr[fill[l.r]] = l.r;
      g.prob[fill[l.r]++] = l.prob;
    }
  }
  std::vector<size_t> rankCut = chunks.cut(lower.data(), static_cast<size_t>(n));
  chunks.clear();
  chunks.forEachButLast([&](size_t c, std::vector<uint64_t>& upperSize) {
    for (uint64_t k = lower[rankCut[c]]; k < lower[rankCut[c + 1]]; ++k) ++upperSize[lowNbr[k]];
  });
  chunks.place([&](size_t s) { return fill[s]; });
  // A copy of an edge follows the first one in the upper part. The first chunk writes right after the
  // loops, so an entry before its place is a loop or its own; a later chunk looks only at the entries it
  // wrote itself (`written`), not at those an earlier chunk is writing at the same time.
  auto upperParts = [&](auto firstChunk, size_t c, std::vector<uint64_t>& placeOf) {
    std::vector<bool> written(firstChunk ? 0 : static_cast<size_t>(n));
    const Rank* nbrIn = lowNbr.data();
    const double* probIn = lowProb.data();
    const uint64_t* atIn = lowAt.data();
    const uint64_t* lowerAt = lower.data();
    uint64_t* place = placeOf.data();
    Rank* nbr = g.nbr.data();
    double* prob = g.prob.data();
    const ListPosition* bounds = g.bounds.data();  // split(s) is bounds[2s + 1]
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
            found[c].repeats.note(atIn[k], r, s);
        } else {
          if (written[s] && nbr[at - 1] == r) [[unlikely]] found[c].repeats.note(atIn[k], r, s);
          written[s] = true;
        }
        nbr[at] = r;
        prob[at] = probIn[k];
      }
      doneNbr.upTo(lowerAt[r + 1] - first);
      doneProb.upTo(lowerAt[r + 1] - first);
      doneAt.upTo(lowerAt[r + 1] - first);
    }
  };
  chunks.forEach([&](size_t c, std::vector<uint64_t>& place) {
    if (c == 0) {
      upperParts(std::true_type(), c, place);
    } else {
      upperParts(std::false_type(), c, place);
    }
  });
  for (const Found& f : found) repeats.add(f.repeats);
  lowNbr.clear();
  lowNbr.shrink_to_fit();
  lowProb.clear();
  lowProb.shrink_to_fit();
  lowAt.clear();
  lowAt.shrink_to_fit();
  // Step 3, the lower parts, the same way from the upper parts: ascending rank again.
  for (Rank r = 0; r < n; ++r) lower[r + 1] = lower[r] + (g.end(r) - g.split(r));  // now the upper parts'
  rankCut = chunks.cut(lower.data(), static_cast<size_t>(n));
  std::vector<uint64_t>().swap(lower);
  chunks.clear();
  chunks.forEachButLast([&](size_t c, std::vector<uint64_t>& lowerSize) {
    for (Rank r = static_cast<Rank>(rankCut[c]); r < static_cast<Rank>(rankCut[c + 1]); ++r)
      for (ListPosition k = g.split(r); k < g.end(r); ++k) lowerSize[g.nbr[k]] += g.nbr[k] != r;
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

  // The ids and the start multiplicities by rank; the store is left empty.
  g.ids.resize(static_cast<size_t>(n));
  for (VertexIndex i = 0; i < n; ++i) g.ids[rank[i]] = nodeMap.ids[i];
  g.starts.assign(static_cast<size_t>(n), 0);
  for (VertexIndex v : store.vID) ++g.starts[rank[v]];
  store = Graph();
  if (rankOf) *rankOf = std::move(rank);

  if (repeated) {
    WarningCount& w = *repeated;
    w = WarningCount();
    w.count = repeats.count;
    if (w.count) {
      const bool lowerFirst = repeats.first & 1;
      w.firstLine = lineOfEdge(repeats.first >> 1, skipped);
      w.detail = "vertices " + std::to_string(g.ids[lowerFirst ? repeats.low : repeats.high]) + " and " +
                 std::to_string(g.ids[lowerFirst ? repeats.high : repeats.low]);
    }
  }
  return g;
}
