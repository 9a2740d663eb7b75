// The id -> index lookup of the vertex table (NodeMap, graph.h).
#include "graph/graph.h"

#include <cstdint>
#include <vector>

// Maps a vertex id to its index in ids, which must be ascending and free of duplicates.
// buildLookup settles on the first form that fits (subtraction, direct table, hash table) and find
// tests for them in that order, so it must run again whenever ids changes.
void buildLookup(NodeMap& m) {
  m.direct.clear();
  m.hashed.clear();
  m.identity = false;
  if (m.ids.empty()) return;
  int64_t n = static_cast<int64_t>(m.ids.size());
  int64_t span = int64_t(m.ids.back()) - m.ids.front() + 1;
  m.lo = m.ids.front();
  m.identity = span == n;  // ids lo .. lo + n - 1, all present: index = id - lo
  if (m.identity) return;
  // Ids 5, 7, 10 span 6: slots 0, 2, 5 hold 0, 1, 2 and the gaps keep -1.
  if (span <= 4 * n + 1024) {
    m.direct.assign(static_cast<size_t>(span), -1);
    for (int32_t i = 0; i < n; ++i) m.direct[static_cast<size_t>(int64_t(m.ids[i]) - m.lo)] = i;
    return;
  }
  // A power of two lets cap - 1 act as the mask; with at least 2n slots, half stay empty, so every
  // probe ends.
  size_t cap = 16;
  while (cap < static_cast<size_t>(2 * n)) cap <<= 1;
  m.hashed.assign(cap, NodeMap::kEmpty);
  for (int32_t i = 0; i < n; ++i) {
    uint32_t key = static_cast<uint32_t>(m.ids[i]);
    size_t h = (key * 0x9E3779B97F4A7C15ull >> 20) & (cap - 1);
    while (m.hashed[h] != NodeMap::kEmpty) h = (h + 1) & (cap - 1);
    m.hashed[h] = (uint64_t(i) << 32) | key;
  }
}

int32_t NodeMap::find(int32_t id) const {
  if (identity) {
    int64_t k = int64_t(id) - lo;
    return (k < 0 || k >= static_cast<int64_t>(ids.size())) ? -1 : static_cast<int32_t>(k);
  }
  if (!direct.empty()) {
    int64_t k = int64_t(id) - lo;
    return (k < 0 || k >= static_cast<int64_t>(direct.size())) ? -1 : direct[static_cast<size_t>(k)];
  }
  if (hashed.empty()) return -1;
  size_t cap = hashed.size();
  uint32_t key = static_cast<uint32_t>(id);
  // Must hash and step exactly as buildLookup does, or stored ids would be missed.
  for (size_t h = (key * 0x9E3779B97F4A7C15ull >> 20) & (cap - 1);; h = (h + 1) & (cap - 1)) {
    uint64_t slot = hashed[h];
    if (slot == kEmpty) return -1;
    if (static_cast<uint32_t>(slot) == key) return static_cast<int32_t>(slot >> 32);
  }
}
