// The line entries of a ranked graph: the two entries of every edge line (the one in its higher endpoint's
// lower part, the one in its lower endpoint's upper part), found from the lines' endpoints without a search
// of the rows.
//
// Callers: the local counts (src/local): the line of every entry, and the counts by entry added up by line.
// Relies on the layout rankGraph (graph/ranked.h) gives the rows: the lower part of every row in ascending
// rank, then its loops, then its upper part in ascending rank, the lines that join the same two vertices in
// file order in both rows.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "graph/ranked.h"
#include "parallel/parallel.h"

// Entries of the ranked graph that are no edge of a butterfly (loops) have this line.
constexpr uint32_t kNoLine = UINT32_MAX;

// Calls f(lower, upper, line) for every edge line of g that is no loop: the positions of its two entries
// (the one in its higher endpoint's lower part, the one in its lower endpoint's upper part) and its number.
// lineRanks: the endpoints of every line as ranks of g, in file order (a negative first rank: not in g).
// rankGraph keeps the lines that join the same two vertices in file order in both rows, and the lower part
// of every row in ascending rank, which this relies on. Runs on the workers: f is called for different
// lines at once.
template <class F>
void forEachLineEntry(const RankedGraph& g, const std::vector<std::pair<Rank, Rank>>& lineRanks, F f) {
  const Rank n = g.size();
  // Every line goes to its higher endpoint's lower part as one key: its lower endpoint, then its number.
  // The lower parts are numbered back to back here (lowStart). The keys are sorted afterwards, so the
  // order in which they land does not matter.
  std::vector<ListPosition> lowStart(static_cast<size_t>(n) + 1, 0);
  for (Rank r = 0; r < n; ++r) lowStart[r + 1] = lowStart[r] + (g.split(r) - g.begin(r));
  std::vector<uint64_t> key(lowStart[n]);
  {
    std::vector<ListPosition> fill(lowStart.begin(), lowStart.end() - 1);
    const StepPlan plan = equalPlan(lineRanks.size(), workersFor(lineRanks.size()));
    const bool shared = stepWorkers(plan) > 1;
    parallelFor(plan, [] { return 0; }, [&](int&, size_t lo, size_t hi) {
      for (size_t k = lo; k < hi; ++k) {
        const auto [a, b] = lineRanks[k];
        if (a < 0 || a == b) continue;
        ListPosition& next = fill[std::max(a, b)];
        const ListPosition at = shared ? std::atomic_ref<ListPosition>(next).fetch_add(1, std::memory_order_relaxed) : next++;
        key[at] = uint64_t(static_cast<uint32_t>(std::min(a, b))) << 32 | k;
      }
    });
  }
  // The rows, in one range of ascending ranks per worker. Going through the lower parts in ascending
  // rank r appends r to the upper part of each lower neighbour, after its loops, as rankGraph lays them
  // out; a range starting at rank lo finds where its first such entry goes in each upper part by search.
  const int workers = workersFor(lowStart[n]);
  StepPlan plan;
  plan.bounds = splitByPrefix(lowStart.data(), static_cast<size_t>(n), static_cast<size_t>(workers));
  plan.workers = workers;
  const Rank* nbr = g.nbr.data();
  parallelFor(plan, [] { return std::vector<ListPosition>(); }, [&](std::vector<ListPosition>& upper, size_t lo, size_t hi) {
    if (lo == hi) return;
    upper.resize(hi);  // upper[v]: where the next entry naming v goes in v's upper part
    for (Rank v = 0; v < static_cast<Rank>(hi); ++v) {
      const Rank* p = nbr + g.split(v);
      const Rank* e = nbr + g.end(v);
      if (lo <= static_cast<size_t>(v) + 1) {
        while (p < e && *p == v) ++p;  // its loops
      } else {
        p = std::lower_bound(p, e, static_cast<Rank>(lo));
      }
      upper[v] = static_cast<ListPosition>(p - nbr);
    }
    for (Rank r = static_cast<Rank>(lo); r < static_cast<Rank>(hi); ++r) {
      // Sorted, the row's keys follow its lower part (ascending lower endpoint, the lines of one pair in
      // file order).
      uint64_t* b = key.data() + lowStart[r];
      uint64_t* e = key.data() + lowStart[r + 1];
      if (e - b > 32) {
        std::sort(b, e);
      } else {
        for (uint64_t* k = b + 1; k < e; ++k) {  // insertion sort
          const uint64_t x = *k;
          uint64_t* j = k;
          for (; j > b && x < j[-1]; --j) *j = j[-1];
          *j = x;
        }
      }
      for (ListPosition i = g.begin(r); i < g.split(r); ++i) f(i, upper[nbr[i]]++, static_cast<uint32_t>(*b++));
    }
  });
}

// The edge line of every entry of g (loops: kNoLine).
std::vector<uint32_t> entryLines(const RankedGraph& g, const std::vector<std::pair<Rank, Rank>>& lineRanks);
