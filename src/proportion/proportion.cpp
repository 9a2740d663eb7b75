#include "proportion/proportion.h"

#include <utility>
#include <vector>

#include "wedges/lists.h"
#include "wedges/count_walk.h"

int64_t certainVecIntersection(const Adj* b1, const Adj* e1, const Adj* b2, const Adj* e2, VertexIndex pivot) {
  return countCommon(b1, e1, b2, e2, pivot, [](const Adj&, const Adj&) { return true; });
}

int64_t blsv(const Graph& g, VertexIndex node, CountScratch& scratch) {
  const NodeMap& nodeMap = g.nodeMap;
  if (node < 0 || node >= nodeMap.size()) return 0;
  scratch.fitWedges(nodeMap);
  WedgeMap& paths = scratch.wedges;
  int64_t count = 0;
  forEachVertexWedge(
      nodeMap, node, paths, scratch.range, scratch.cursor, [](const Adj&) { return 1.0; },
      [&paths](VertexIndex w, const Adj&, double) { paths.insertCertain(w); },
      [&paths, &count] { count += paths.takeAllPairs(); });
  return count;
}

int64_t blse(const Graph& g, int32_t edge, CountScratch& scratch) {
  const NodeMap& nodeMap = g.nodeMap;
  const Edge& e = g.allEdges[static_cast<size_t>(edge)];
  // Plain variables: clang before 16 (the fuzz build) cannot capture a structured binding.
  const std::pair<VertexIndex, VertexIndex> ends = edgeEnds(e, nodeMap);
  const VertexIndex u = ends.first, v = ends.second;
  if (!nodeMap.simple) {  // repeated entries: the merge pairs their occurrences
    return mergeAroundEdge(nodeMap, u, v, [&nodeMap, v](const Adj& vw, const Adj* ub, const Adj* ue) {
      return certainVecIntersection(ub, ue, nodeMap.begin(vw.v), nodeMap.end(vw.v), v);
    });
  }
  scratch.fitMark(nodeMap);
  // The count is symmetric in the two endpoints: walk whichever side walks fewer entries.
  const bool second = walkSecond(nodeMap, u, v);
  auto present = [](const Adj&) { return 1.0; };
  return countAroundEdge(nodeMap, second ? u : v, second ? v : u, scratch, present, present,
                         [](double, double, double mark) { return mark == mark; });
}

// Every step is one long double operation, in this order; the worked values 1 -> 1, 2 -> 15, 3 -> 80,
// 4 -> 252 edges -> trials depend on it.
int32_t propEsTrials(uint64_t edgeCount) {
  const long double x = 16384;
  // Converting before multiplying matters: in 64-bit integers the fourth power would already
  // overflow at 65536 edges.
  const long double edgeC = static_cast<long double>(edgeCount);
  const long double pop = ((edgeC * edgeC) * edgeC) * edgeC;
  // For 2 edges, pop is 16 and n = 262144 / 16399, about 15.99, truncated to 15.
  const long double n = (pop * x) / ((pop + x) - 1);
  return static_cast<int32_t>(n);
}

double propEs(const Graph& g, double t, DrawnSet& checkMap) {
  const int32_t sampleSize = propEsTrials(g.allEdges.size());
  // Also keeps the final division from being 0 / 0.
  if (sampleSize <= 0) return 0;
  const int32_t size = static_cast<int32_t>(g.allEdges.size());  // the driver keeps it within 32 bits
  int32_t suc = 0;
  for (int32_t trial = 0; trial < sampleSize; ++trial) {
    // Edges are distinct only within a trial; later trials may draw them again.
    checkMap.clear();
    double propE = 0;
    bool passed = true;
    for (int32_t k = 0; k < 4 && passed; ++k) {
      const int32_t p = rSample(size, checkMap);  // -1: every edge is already in this trial
      if (p < 0) {
        passed = false;
      } else {
        const double prob = g.allEdges[static_cast<size_t>(p)].prob;
        propE = k == 0 ? prob : prob * propE;
        // A product equal to t passes. With t = 0.5, draws of 0.9, 0.8 and 0.6 give 0.72, then
        // 0.432, so the trial ends without a fourth draw.
        passed = !(propE < t);
      }
    }
    if (passed) ++suc;
  }
  return static_cast<double>(suc) / static_cast<double>(sampleSize);
}

long double pesv(const Graph& g, int32_t sampleNum, double alpha, SampleScratch& s, const SampleCounter& counter) {
  const long double eBFC = sampleMean(
      sampleNum, g.vID.size(), s,
      {[&](CountScratch& scratch, int32_t p) { return blsv(g, g.vID[static_cast<size_t>(p)], scratch); },
       [&](int32_t p) { return vertexCountWork(g.nodeMap, g.vID[static_cast<size_t>(p)]); }},
      counter);
  return static_cast<long double>(alpha) * eBFC;
}

long double pese(const Graph& g, int32_t sampleNum, double alpha, SampleScratch& s, const SampleCounter& counter) {
  return static_cast<long double>(alpha) *
         sampleMean(sampleNum, g.allEdges.size(), s,
                    {[&](CountScratch& scratch, int32_t p) { return blse(g, p, scratch); },
                     [&](int32_t p) { return edgeCountWork(g, p); }},
                    counter);
}
