// The rounds of a peeling, whatever is peeled (edge lines for the bitruss numbers, vertices for the tip
// numbers): the least count left, every entity at or below it taken at once, and the counts of the others
// lowered by the caller's removal, on the workers.
//
// Callers: peel/peel.cpp. The removal of an entity x, removeOne(scratch, x, lower), calls lower(y, d) to
// take d butterflies off entity y; it reads `state` (kAlive, kTaken: in this round's batch, kGone) to know
// which entities are left. Counts are lowered by atomic subtractions: the counts after a round, and so
// every number, do not depend on the workers.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "parallel/parallel.h"
#include "peel/peel.h"

namespace peel_detail {

enum : uint8_t { kAlive = 0, kTaken = 1, kGone = 2 };

// What a worker gathers in a round beside its own scratch: the entities whose count it brought down to
// the round's number (the next batch) and those whose count it lowered first (their place in the queue).
struct Lowered {
  std::vector<uint32_t> crossed;
  std::vector<uint32_t> touched;
};

// Peels the entities 0 .. count.size() - 1 whose state is kAlive (the others get number 0). work(x): the
// cost of removing x (shares a round out). Scratch: each worker's own, kept from round to round.
template <class Scratch, class Work, class RemoveOne>
PeelResult peelRounds(std::vector<int64_t> count, std::vector<uint8_t>& state, Work work, RemoveOne removeOne,
                      const PeelOptions& options) {
  const size_t n = count.size();
  PeelResult result;
  result.number.assign(n, 0);
  std::vector<uint8_t> touched(n, 0);
  // The queue of counts: a heap of (count, entity), least first. An entity's entry is pushed again when a
  // round lowers its count; entries whose count is no longer the entity's are passed over, and the heap is
  // built again when they are more than the entities left.
  using Entry = std::pair<int64_t, uint32_t>;
  std::vector<Entry> heap;
  uint64_t left = 0;
  auto rebuild = [&] {
    heap.clear();
    for (size_t x = 0; x < n; ++x)
      if (state[x] == kAlive) heap.emplace_back(count[x], static_cast<uint32_t>(x));
    std::make_heap(heap.begin(), heap.end(), std::greater<>());
  };
  for (size_t x = 0; x < n; ++x) left += state[x] == kAlive;
  const uint64_t total = left;
  rebuild();
  auto current = [&](const Entry& e) { return state[e.second] == kAlive && count[e.second] == e.first; };
  PerWorker<std::pair<Scratch, Lowered>> kept;
  int64_t k = 0;  // the largest number given so far
  std::vector<uint32_t> batch, next;
  while (left > 0) {
    batch.clear();
    if (next.empty()) {
      while (!heap.empty() && !current(heap.front())) {
        std::pop_heap(heap.begin(), heap.end(), std::greater<>());
        heap.pop_back();
      }
      if (heap.empty()) break;  // (every entity left has a current entry: not reached)
      k = std::max(k, heap.front().first);
      while (!heap.empty() && heap.front().first <= k) {
        if (current(heap.front())) batch.push_back(heap.front().second);
        std::pop_heap(heap.begin(), heap.end(), std::greater<>());
        heap.pop_back();
      }
      std::sort(batch.begin(), batch.end());
    } else {
      batch.swap(next);
    }
    next.clear();
    for (const uint32_t x : batch) {
      state[x] = kTaken;
      result.number[x] = k;
    }
    std::vector<uint64_t> cost(batch.size());
    for (size_t i = 0; i < batch.size(); ++i) cost[i] = work(batch[i]);
    const int64_t number = k;
    parallelFor(planStep(cost), kept, [&](std::pair<Scratch, Lowered>& w, size_t lo, size_t hi) {
      Lowered& low = w.second;
      auto lower = [&](uint32_t y, int64_t d) {
        const int64_t was = std::atomic_ref<int64_t>(count[y]).fetch_sub(d, std::memory_order_relaxed);
        if (was > number && was - d <= number) low.crossed.push_back(y);
        if (!std::atomic_ref<uint8_t>(touched[y]).exchange(1, std::memory_order_relaxed)) low.touched.push_back(y);
      };
      for (size_t i = lo; i < hi; ++i) removeOne(w.first, batch[i], lower);
    });
    for (const uint32_t x : batch) state[x] = kGone;
    left -= batch.size();
    ++result.rounds;
    for (int i = 0; i < kept.size(); ++i) {
      Lowered& low = kept.state(i).second;
      next.insert(next.end(), low.crossed.begin(), low.crossed.end());
      for (const uint32_t y : low.touched) {
        touched[y] = 0;
        if (count[y] > number) {
          heap.emplace_back(count[y], y);
          std::push_heap(heap.begin(), heap.end(), std::greater<>());
        }
      }
      low.crossed.clear();
      low.touched.clear();
    }
    std::sort(next.begin(), next.end());
    if (heap.size() > 2 * left + 1024) rebuild();
    if (options.progress) options.progress(total - left, total);
  }
  return result;
}

}  // namespace peel_detail
