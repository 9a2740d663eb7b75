#include "sampling/sampling.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "wedges/lists.h"

void (*sampleProgress)(uint64_t, uint64_t) = nullptr;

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

int64_t ublsv(const Graph& g, double t, VertexIndex node, CountScratch& scratch) {
  const NodeMap& nodeMap = g.nodeMap;
  scratch.fitWedges(nodeMap);
  WedgeMap& wedgeMap = scratch.wedges;
  const double th = t;
  int64_t count = 0;
  forEachVertexWedge(
      nodeMap, node, wedgeMap, scratch.range, scratch.cursor, [th](const Adj& a) { return a.p < th ? NAN : a.p; },
      [&wedgeMap, th](VertexIndex w, const Adj& b, double uvProb) {
        const double wProb = b.p * uvProb;
        if (wProb >= th) insertWedge(wedgeMap, w, wProb);
      },
      [&wedgeMap, &count, th] {
        count += wMapCount(wedgeMap, th);
        wedgeMap.clear();
      });
  return count;
}

int64_t vecIntersection(const Adj* b1, const Adj* e1, const Adj* b2, const Adj* e2, VertexIndex pivot,
                        double exWProb, double t) {
  const double th = t;
  return countCommon(b1, e1, b2, e2, pivot,
                     [=](const Adj& a1, const Adj& a2) { return (a2.p * a1.p) * exWProb >= th; });
}

int64_t ublse(const Graph& g, double t, int32_t edge, CountScratch& scratch) {
  const NodeMap& nodeMap = g.nodeMap;
  const Edge& e = g.allEdges[static_cast<size_t>(edge)];
  const double th = t, pe = e.prob;
  if (pe < th) return 0;
  // Plain variables: clang before 16 (the fuzz build) cannot capture a structured binding.
  const std::pair<VertexIndex, VertexIndex> ends = edgeEnds(e, nodeMap);
  const VertexIndex u = ends.first, v = ends.second;
  if (!nodeMap.simple) {  // repeated entries: the merge pairs their occurrences
    return mergeAroundEdge(nodeMap, u, v, [&nodeMap, pe, th, v](const Adj& vw, const Adj* ub, const Adj* ue) -> int64_t {
      const double wProb = vw.p * pe;
      return wProb >= th ? vecIntersection(ub, ue, nodeMap.begin(vw.v), nodeMap.end(vw.v), v, wProb, th) : 0;
    });
  }
  scratch.fitMark(nodeMap);
  // A wedge v-w below t closes no counted butterfly: it is skipped, or left unmarked.
  auto wedge = [pe, th](const Adj& vw) {
    const double wProb = vw.p * pe;
    return wProb >= th ? wProb : NAN;
  };
  if (walkSecond(nodeMap, u, v)) {  // mark x with p(u, x), walk the wedges v-w
    return countAroundEdge(nodeMap, u, v, scratch, [](const Adj& ux) { return ux.p; }, wedge,
                           [th](double pwx, double wProb, double pux) { return (pwx * pux) * wProb >= th; });
  }
  // Mark w with the wedge probability p(v, w) p(e), walk the wedges u-x. With every probability in [0, 1]
  // a butterfly's product is at most p(u, x) p(e), so x with p(u, x) p(e) below t can be passed over.
  const bool unit = nodeMap.unitProbabilities;
  return countAroundEdge(
      nodeMap, v, u, scratch, wedge,
      [pe, th, unit](const Adj& ux) { return unit && ux.p * pe < th ? NAN : ux.p; },
      [th](double pxw, double pux, double wProb) { return (pxw * pux) * wProb >= th; });
}

uint64_t vertexCountWork(const NodeMap& m, VertexIndex node) {
  return 1 + m.degree(node) + m.neighbourDegrees[static_cast<size_t>(node)];
}

uint64_t edgeCountWork(const Graph& g, int32_t edge, double t) {
  const NodeMap& m = g.nodeMap;
  const Edge& e = g.allEdges[static_cast<size_t>(edge)];
  if (e.prob < t) return 1;  // ublse walks nothing
  const auto [u, v] = edgeEnds(e, m);
  const uint64_t steps = std::min(edgeWalkSteps(m, u, v), edgeWalkSteps(m, v, u));
  // A wedge v-w is walked on when p(v, w) p(e) >= t: about 1 - t / p(e) of them, were the probabilities
  // spread evenly over [0, 1].
  const double kept = t > 0 && e.prob > t ? 1 - t / e.prob : 1;
  return 1 + static_cast<uint64_t>(static_cast<double>(steps) * kept);
}

void countSlices(const std::vector<int32_t>& positions, const SampleSlices& slices, const PositionCounts& f,
                 PerWorker<CountScratch>& workers, std::vector<int64_t>& local) {
  std::vector<size_t> items;  // the indices of the slices' positions, in order
  std::vector<uint64_t> weights;
  for (const auto& [first, last] : slices)
    for (size_t i = first; i < last; ++i) {
      items.push_back(i);
      weights.push_back(f.work(positions[i]));
    }
  parallelFor(
      planStep(weights), workers,
      [&](CountScratch& scratch, size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) local[items[k]] = f.count(scratch, positions[items[k]]);
      },
      sampleProgress);
}

SampleDeal::SampleDeal(const std::vector<uint64_t>& work, size_t processes)
    : owner(dealByWork(work, processes)), parts(processes) {}

SampleSlices SampleDeal::slicesOf(uint32_t part) const {
  SampleSlices slices;
  for (size_t i = 0; i < owner.size(); ++i)
    if (owner[i] == part) {
      if (!slices.empty() && slices.back().second == i) ++slices.back().second;
      else slices.emplace_back(i, i + 1);
    }
  return slices;
}

std::vector<size_t> SampleDeal::sizes() const {
  std::vector<size_t> n(parts, 0);
  for (uint32_t k : owner) ++n[k];
  return n;
}

void SampleDeal::putBack(const std::vector<int64_t>& gathered, std::vector<int64_t>& local) const {
  std::vector<size_t> from(parts, 0);  // where each process's counts start in `gathered`
  const std::vector<size_t> n = sizes();
  for (size_t k = 1; k < parts; ++k) from[k] = from[k - 1] + n[k - 1];
  local.resize(owner.size());
  for (size_t i = 0; i < owner.size(); ++i) local[i] = gathered[from[owner[i]]++];
}

void countOnWorkers(const std::vector<int32_t>& positions, const PositionCounts& f, PerWorker<CountScratch>& workers,
                    std::vector<int64_t>& local) {
  local.resize(positions.size());
  countSlices(positions, {{0, positions.size()}}, f, workers, local);
}

long double sampleMean(int32_t sampleNum, uint64_t population, SampleScratch& s, const PositionCounts& f,
                       const SampleCounter& counter) {
  DrawnSet& sampledMap = s.sampled;  // the positions drawn: a bitmap and a list, not a map
  sampledMap.clear();
  const int32_t size = static_cast<int32_t>(population);
  // The draws, in this thread and in order.
  for (int32_t i = 0; s.draws && i < sampleNum; ++i)
    if (rSample(size, sampledMap) < 0) break;  // all positions drawn; the driver keeps sampleNum within the population
  // Their vertex or edge counts: on all workers, or shared out by the counter; each worker with its own scratch,
  // kept from call to call.
  std::vector<int64_t> local;
  counter(sampledMap.drawn, f, s.workers, local);
  // The mean, in draw order.
  const long double popSize = static_cast<long double>(population);
  long double mean = 0;
  for (size_t k = 0; k < local.size(); ++k) {
    const int32_t i = static_cast<int32_t>(k);
    const long double extLocalCount = (popSize * static_cast<long double>(local[k])) / 4;
    mean = (static_cast<long double>(i) * mean + extLocalCount) / static_cast<long double>(i + 1);
  }
  return mean;
}

long double ubsv(const Graph& g, double t, int32_t sampleNum, SampleScratch& s, const SampleCounter& counter) {
  return sampleMean(
      sampleNum, g.vID.size(), s,
      {[&](CountScratch& scratch, int32_t p) { return ublsv(g, t, g.vID[static_cast<size_t>(p)], scratch); },
       [&](int32_t p) { return vertexCountWork(g.nodeMap, g.vID[static_cast<size_t>(p)]); }},
      counter);
}

long double ubse(const Graph& g, double t, int32_t sampleNum, SampleScratch& s, const SampleCounter& counter) {
  return sampleMean(sampleNum, g.allEdges.size(), s,
                    {[&](CountScratch& scratch, int32_t p) { return ublse(g, t, p, scratch); },
                     [&](int32_t p) { return edgeCountWork(g, p, t); }},
                    counter);
}
