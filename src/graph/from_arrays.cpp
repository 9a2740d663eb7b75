// The store from arrays in memory (graph/from_arrays.h).
#include "graph/from_arrays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "graph/layout.h"
#include "graph/load.h"
#include "parallel/parallel.h"

namespace {

template <class Id>
bool in32Bits(Id id) {
  return id >= std::numeric_limits<int32_t>::min() && id <= std::numeric_limits<int32_t>::max();
}

std::string at(const char* array, size_t k) { return std::string(array) + "[" + std::to_string(k) + "]: "; }

template <class Id>
std::string outOf32Bits(const char* array, size_t k, Id id) {
  return at(array, k) + std::to_string(id) + " is outside the signed 32-bit range";
}

bool isProbability(double q) { return q >= 0 && q <= 1; }

std::string notAProbability(size_t k, double q) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", q);
  return at("p", k) + text + " is not a probability in [0, 1]";
}

// The first id of u and v beyond 32 bits as a fault, unless a probability before it is already one (in
// position order, u, v then p); empty when none.
template <class Id>
std::string checkIds(const Id* u, const Id* v, const double* p, size_t edges) {
  if constexpr (sizeof(Id) > sizeof(int32_t)) {
    for (size_t k = 0; k < edges; ++k) {
      if (!in32Bits(u[k])) return outOf32Bits("u", k, u[k]);
      if (!in32Bits(v[k])) return outOf32Bits("v", k, v[k]);
      if (!isProbability(p[k])) return {};  // the edge pass reports it
    }
  }
  return {};
}

// Every id of u and v once, ascending: marked in a bitmap over their span when it is not much wider than
// the ids are many, otherwise sorted.
template <class Id>
std::vector<VertexId> distinctIds(const Id* u, const Id* v, size_t edges) {
  if (edges == 0) return {};
  int64_t lo = u[0], hi = u[0];
  for (size_t k = 0; k < edges; ++k) {
    lo = std::min<int64_t>({lo, u[k], v[k]});
    hi = std::max<int64_t>({hi, u[k], v[k]});
  }
  const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
  std::vector<VertexId> ids;
  if (span <= 16 * static_cast<uint64_t>(edges) + 4096) {
    std::vector<uint64_t> seen((span + 63) / 64, 0);
    auto mark = [&](int64_t id) {
      const uint64_t b = static_cast<uint64_t>(id - lo);
      seen[b >> 6] |= uint64_t(1) << (b & 63);
    };
    for (size_t k = 0; k < edges; ++k) {
      mark(u[k]);
      mark(v[k]);
    }
    for (size_t w = 0; w < seen.size(); ++w)
      for (uint64_t bits = seen[w]; bits; bits &= bits - 1)
        ids.push_back(static_cast<VertexId>(lo + static_cast<int64_t>(w * 64 + static_cast<unsigned>(__builtin_ctzll(bits)))));
    return ids;
  }
  ids.reserve(2 * edges);
  for (size_t k = 0; k < edges; ++k) {
    ids.push_back(static_cast<VertexId>(u[k]));
    ids.push_back(static_cast<VertexId>(v[k]));
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// What one range of edges gives: its first fault (and where), its loops, its largest probability.
struct EdgeRange {
  size_t faultAt = SIZE_MAX;
  std::string fault;
  WarningCount loops;
  double maxT = 0;
};

template <class Id>
void storeEdges(const NodeMap& nodeMap, const Id* u, const Id* v, const double* p, size_t lo, size_t hi, Edge* out,
                EdgeRange& r) {
  auto fault = [&](size_t k, std::string what) {
    r.faultAt = k;
    r.fault = std::move(what);
  };
  for (size_t k = lo; k < hi; ++k) {
    VertexIndex i[2];
    const Id id[2] = {u[k], v[k]};
    const char* name[2] = {"u", "v"};
    for (int s = 0; s < 2; ++s) {
      if (!in32Bits(id[s])) return fault(k, outOf32Bits(name[s], k, id[s]));
      i[s] = nodeMap.find(static_cast<VertexId>(id[s]));
      if (i[s] < 0) [[unlikely]]
        return fault(k, at(name[s], k) + "vertex " + std::to_string(id[s]) + " is not in vertices");
    }
    const double q = p[k];
    if (!isProbability(q)) [[unlikely]] return fault(k, notAProbability(k, q));
    if (i[0] == i[1]) [[unlikely]] r.loops.note(k + 1, "vertex " + std::to_string(id[0]));
    out[k] = Edge{i[0], i[1], q};
    r.maxT = std::max(r.maxT, q);
  }
}

}  // namespace

template <class Id>
ArrayResult graphFromArrays(Graph& g, const Id* u, const Id* v, const double* p, size_t edges, const Id* vertices,
                            size_t count) {
  ArrayResult out;
  std::vector<VertexId> order;
  if (vertices) {
    order.resize(count);
    for (size_t k = 0; k < count; ++k) {
      if (!in32Bits(vertices[k])) {
        out.fault = outOf32Bits("vertices", k, vertices[k]);
        return out;
      }
      order[k] = static_cast<VertexId>(vertices[k]);
    }
  } else {
    out.fault = checkIds(u, v, p, edges);
    if (!out.ok()) return out;
    order = distinctIds(u, v, edges);
  }
  out.read = readVertexIds(g, std::move(order));
  if (out.read.status != ReadStatus::Ok) {
    out.fault = "vertices: more than 2147483647 distinct ids";
    return out;
  }

  g.allEdges.resize(edges);
  const StepPlan plan = equalPlan(edges, workersFor(edges));
  std::vector<EdgeRange> ranges(plan.bounds.size() - 1);
  Edge* dest = g.allEdges.data();
  parallelFor(plan, [] { return 0; }, [&](int&, size_t lo, size_t hi) {
    if (lo < hi) storeEdges(g.nodeMap, u, v, p, lo, hi, dest, ranges[rangeIndex(plan, lo)]);
  });
  WarningCount& loops = out.read.warnings.loops;
  for (EdgeRange& r : ranges) {
    if (r.faultAt != SIZE_MAX) {
      out.fault = std::move(r.fault);
      g = Graph();
      return out;
    }
    if (r.loops.count && !loops.count) loops = r.loops;
    else loops.count += r.loops.count;
    g.maxT = std::max(g.maxT, r.maxT);
  }
  out.read = finishEdges(g, std::move(out.read), {});
  return out;
}

template ArrayResult graphFromArrays<int32_t>(Graph&, const int32_t*, const int32_t*, const double*, size_t,
                                              const int32_t*, size_t);
template ArrayResult graphFromArrays<int64_t>(Graph&, const int64_t*, const int64_t*, const double*, size_t,
                                              const int64_t*, size_t);

Graph storeForOrdering(const Graph& g, bool prune, double t) {
  Graph h;
  h.vID = g.vID;
  h.nodeMap.ids = g.nodeMap.ids;
  h.nodeMap.offsets.assign(g.nodeMap.ids.size() + 1, 0);
  if (!prune) {
    h.allEdges = g.allEdges;
    h.maxT = g.maxT;
    return h;
  }
  h.allEdges.resize(g.allEdges.size());
  Edge* out = h.allEdges.data();
  size_t kept = 0;
  double maxT = 0;
  for (const Edge& e : g.allEdges) {  // without a branch on the probability, which no predictor guesses
    const bool keep = !(e.prob < t);
    out[kept] = e;
    kept += keep;
    maxT = std::max(maxT, keep ? e.prob : 0.0);
  }
  h.maxT = maxT;
  h.allEdges.resize(kept);
  return h;
}
