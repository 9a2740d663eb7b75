// Where the local counts' credits go: adds that other workers may make at the same time, the credits by
// edge line held and added in batches (under the locks of stripes of lines when the workers share the
// results), and the workers' own counts by entry added up after the walk.
//
// Callers: the walk of the local counts (local.cpp), one LineCredits per worker.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "local/local.h"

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

// Per edge, the results are shared by the workers in this many stripes of consecutive lines, each with a
// lock.
constexpr int kStripes = 64;
struct Stripes {
  std::mutex lock[kStripes];
  int shift = 0;  // line >> shift: the line's stripe
};

// Per edge by line: credits held and added to out's counts (and expected numbers) 4096 at a time, each
// counter fetched a few credits ahead; with `stripes` (more than one worker), each batch sorted into
// stripes of lines and each stripe added under its lock. The lines land at random places in the results,
// and a batch lets those adds overlap.
class LineCredits {
 public:
  LineCredits(LocalCounts& out, Stripes* stripes, bool expected) : out_(out), stripes_(stripes), expected_(expected) {}
  void reserve() { held_.resize(kHeld); }  // before the first hold
  void hold(uint32_t line, int64_t count, const FixedSum& expected) {
    if (nHeld_ == kHeld) flush();
    held_[nHeld_++] = Credit{line, count, expected};
  }
  // Adds the credits held to the results.
  void flush();

 private:
  struct Credit {
    uint32_t line;
    int64_t count;
    FixedSum expected;
  };
  static constexpr size_t kHeld = 1 << 12;
  void add(const Credit* c, size_t n);

  LocalCounts& out_;
  Stripes* stripes_;
  bool expected_;
  std::vector<Credit> held_;
  size_t nHeld_ = 0;
  std::vector<Credit> byStripe_;
};

// The workers' own counts by entry added up into `into`, on the workers; true when some entry's sum passes
// `limit` (the counts are then void).
template <class Worker>
bool addEntries(const std::vector<Worker>& workers, uint64_t limit, std::vector<uint32_t>& into) {
  const size_t n = into.size();
  const std::vector<char> over = parallelFor(equalPlan(n, workersFor(n)), [] { return char(0); },
                                             [&](char& past, size_t lo, size_t hi) {
                                               for (size_t k = lo; k < hi; ++k) {
                                                 uint64_t sum = 0;
                                                 for (const Worker& w : workers) sum += w.results->byEntry[k];
                                                 past |= sum > limit;
                                                 into[k] = static_cast<uint32_t>(sum);
                                               }
                                             });
  return std::find(over.begin(), over.end(), char(1)) != over.end();
}
