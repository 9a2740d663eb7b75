// The ordering pass of the exact counters: the store in priority-rank numbering.
#include "graph/ranked.h"

#include <algorithm>
#include <cmath>
#include <utility>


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
};

// Gives back to the system, now and then, the part of an array that has been read for the last time:
// [data, data + done) is no longer needed.
template <class T>
class Releaser {
 public:
  explicit Releaser(const T* data) : data_(data) {}
  void upTo(size_t done) {
    if (done - released_ < kStep) return;
    releasePages(data_ + released_, (done - released_) * sizeof(T));
    released_ = done;
  }

 private:
  static constexpr size_t kStep = (size_t(1) << 24) / sizeof(T);  // every 16 MiB
  const T* data_;
  size_t released_ = 0;
};

template <class V>
void allocateUninitialised(V& v, size_t n) {
  v.clear();
  v.shrink_to_fit();
  v.reserve(n);
  adviseHugePages(v.data(), n * sizeof(*v.data()));
  v.resize(n);
}

}  // namespace

RankedGraph rankGraph(Graph& store, const std::vector<SkippedRun>& skipped, WarningCount* repeated,
                      std::vector<Rank>* rankOf) {
  NodeMap& nodeMap = store.nodeMap;
  auto& allEdges = store.allEdges;
  const VertexIndex n = nodeMap.size();
  const size_t m = allEdges.size();
  RankedGraph g;
  g.maxT = store.maxT;

  // Degrees, then ranks: a counting sort by degree over the indices in ascending order, which is id order,
  // ranks by (degree, id).
  std::vector<uint64_t> degree(static_cast<size_t>(n), 0);
  for (const Edge& e : allEdges) {
    ++degree[e.n1];
    ++degree[e.n2];
  }
  uint64_t maxDegree = 0;
  for (uint64_t d : degree) maxDegree = std::max(maxDegree, d);
  std::vector<Rank> rank(static_cast<size_t>(n));  // index -> rank
  {
    std::vector<int32_t> next(static_cast<size_t>(maxDegree) + 2, 0);
    for (uint64_t d : degree) ++next[d + 1];
    for (size_t d = 1; d < next.size(); ++d) next[d] += next[d - 1];
    for (VertexIndex i = 0; i < n; ++i) rank[i] = next[degree[i]]++;
  }

  // Row sizes and the lower parts' sizes, by rank.
  std::vector<ListPosition> offsets(static_cast<size_t>(n) + 1, 0);  // row r: [offsets[r], offsets[r + 1])
  for (VertexIndex i = 0; i < n; ++i) offsets[rank[i] + 1] = degree[i];
  std::vector<uint64_t>().swap(degree);
  for (Rank r = 0; r < n; ++r) offsets[r + 1] += offsets[r];
  std::vector<uint64_t> lower(static_cast<size_t>(n) + 1, 0);  // then: start of each row's lower part
  struct Loop {
    Rank r;
    double prob;
    uint64_t at;  // position in allEdges
  };
  std::vector<Loop> loops;
  for (size_t k = 0; k < m; ++k) {
    const Edge& e = allEdges[k];
    const Rank a = rank[e.n1], b = rank[e.n2];
    if (a == b) {
      loops.push_back({a, e.prob, k});
    } else {
      ++lower[std::max(a, b) + 1];
    }
    g.hasNaN |= std::isnan(e.prob);
  }
  for (Rank r = 0; r < n; ++r) lower[r + 1] += lower[r];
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
  {
    std::vector<uint64_t> fill(lower.begin(), lower.end() - 1);
    Releaser<Edge> done(allEdges.data());
    for (size_t k = 0; k < m; ++k) {
      const Edge& e = allEdges[k];
      Rank a = rank[e.n1], b = rank[e.n2];
      if (a != b) {
        const bool lowerFirst = a < b;
        if (lowerFirst) std::swap(a, b);
        const uint64_t at = fill[a]++;
        lowNbr[at] = b;
        lowProb[at] = e.prob;
        lowAt[at] = uint64_t(k) << 1 | lowerFirst;
      }
      done.upTo(k);
    }
  }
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
  for (const Loop& l : loops) {
    if (fill[l.r] != g.split(l.r)) repeats.note(l.at << 1, l.r, l.r);
    g.nbr[fill[l.r]] = l.r;
    g.prob[fill[l.r]++] = l.prob;
    g.nbr[fill[l.r]] = l.r;
    g.prob[fill[l.r]++] = l.prob;
  }
  {
    Releaser<Rank> doneNbr(lowNbr.data());
    Releaser<double> doneProb(lowProb.data());
    Releaser<uint64_t> doneAt(lowAt.data());
    for (Rank r = 0; r < n; ++r) {
      for (uint64_t k = lower[r]; k < lower[r + 1]; ++k) {
        const Rank s = lowNbr[k];
        const ListPosition at = fill[s]++;
        if (at != g.split(s) && g.nbr[at - 1] == r) [[unlikely]] repeats.note(lowAt[k], r, s);
        g.nbr[at] = r;
        g.prob[at] = lowProb[k];
      }
      doneNbr.upTo(lower[r + 1]);
      doneProb.upTo(lower[r + 1]);
      doneAt.upTo(lower[r + 1]);
    }
  }
  lowNbr.clear();
  lowNbr.shrink_to_fit();
  lowProb.clear();
  lowProb.shrink_to_fit();
  lowAt.clear();
  lowAt.shrink_to_fit();
  std::vector<uint64_t>().swap(lower);
  // Step 3, the lower parts, the same way from the upper parts: ascending rank again.
  for (Rank r = 0; r < n; ++r) fill[r] = g.begin(r);
  for (Rank r = 0; r < n; ++r) {
    for (ListPosition k = g.split(r); k < g.end(r); ++k) {
      const Rank s = g.nbr[k];
      if (s == r) continue;  // a loop
      const ListPosition at = fill[s]++;
      g.nbr[at] = r;
      g.prob[at] = g.prob[k];
    }
  }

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
