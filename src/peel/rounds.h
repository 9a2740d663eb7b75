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
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "parallel/parallel.h"
#include "peel/peel.h"

namespace peel_detail {

enum : uint8_t { kAlive = 0, kTaken = 1, kGone = 2 };

// (see peelRounds: how much larger a round of split removals must be to be shared)
inline constexpr uint64_t kSplitShareSteps = 4;

// Workers kept for a whole peeling: worker 0 (the calling thread) runs the rounds, and shares a round of
// enough work with the others, who wait between rounds. (A peeling has thousands of rounds, most of them
// small: starting threads for each would cost more than the round.) A worker that the system refused to
// start is simply not among them.
class RoundTeam {
 public:
  // Runs main() on the calling thread, with up to workers - 1 others waiting for share().
  template <class Main>
  void run(int workers, Main main) {
    runWorkers(workers, [&](int w) {
      if (w == 0) {
        struct Stop {
          RoundTeam& team;
          ~Stop() {
            { std::lock_guard<std::mutex> l(team.m_); team.stop_ = true; }
            team.start_.notify_all();
          }
        } stop{*this};
        main();
        return;
      }
      std::unique_lock<std::mutex> l(m_);
      ++joined_;
      for (uint64_t seen = generation_;;) {
        start_.wait(l, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        const std::function<void(int)>* body = body_;
        l.unlock();
        try {
          (*body)(w);
        } catch (...) {
          std::lock_guard<std::mutex> g(m_);
          if (!failure_) failure_ = std::current_exception();
        }
        l.lock();
        if (--busy_ == 0) done_.notify_one();
      }
    });
  }
  // From main(): body(w) on every worker waiting and on the caller (w = 0); returns when all have returned
  // (throwing again what one of them threw).
  void share(const std::function<void(int)>& body) {
    {
      std::lock_guard<std::mutex> l(m_);
      body_ = &body;
      busy_ = joined_;
      ++generation_;
    }
    start_.notify_all();
    std::exception_ptr mine;
    try {
      body(0);
    } catch (...) {
      mine = std::current_exception();
    }
    std::unique_lock<std::mutex> l(m_);
    done_.wait(l, [&] { return busy_ == 0; });
    if (!mine) std::swap(mine, failure_);
    if (mine) std::rethrow_exception(mine);
  }

 private:
  std::mutex m_;
  std::condition_variable start_, done_;
  uint64_t generation_ = 0;
  bool stop_ = false;
  int joined_ = 0, busy_ = 0;
  const std::function<void(int)>* body_ = nullptr;
  std::exception_ptr failure_;
};

// The queue of counts: a window of buckets, one for each count from lo to lo + kWidth - 1, each holding the
// entities left whose count it is (an entity knows its bucket and its place there, so that a lowered count
// moves in constant time and no bucket holds an entity twice). Entities of larger counts are in none: when
// the window is spent, it is moved to the least count left and filled again from the entities left.
class CountBuckets {
 public:
  static constexpr uint32_t kWidth = 1 << 16;
  explicit CountBuckets(size_t n) : where_(n, kNone), place_(n, 0), bucket_(kWidth) {}

  // The least count of the entities `alive` whose state is kAlive, all of them above k, and those entities
  // into `batch` (any order); `alive` loses the entities gone. Returns false when none is left.
  bool takeLeast(std::vector<uint32_t>& alive, const std::vector<uint8_t>& state, const std::vector<int64_t>& count,
                 int64_t& least, std::vector<uint32_t>& batch) {
    while (cursor_ < kWidth && bucket_[cursor_].empty()) ++cursor_;
    if (cursor_ == kWidth) {
      std::erase_if(alive, [&](uint32_t x) { return state[x] != kAlive; });
      if (alive.empty()) return false;
      lo_ = count[alive[0]];
      for (const uint32_t x : alive) lo_ = std::min(lo_, count[x]);
      cursor_ = 0;
      for (const uint32_t x : alive) file(x, count[x]);
    }
    least = lo_ + cursor_;
    for (const uint32_t x : bucket_[cursor_]) {
      where_[x] = kNone;
      batch.push_back(x);
    }
    bucket_[cursor_].clear();
    return true;
  }
  // Entity x's count is now c (c above every count taken so far): x moves to the bucket of c, if any.
  void file(uint32_t x, int64_t c) {
    unfile(x);
    if (c < lo_ || c - lo_ >= kWidth) return;
    const uint32_t b = static_cast<uint32_t>(c - lo_);
    where_[x] = b;
    place_[x] = static_cast<uint32_t>(bucket_[b].size());
    bucket_[b].push_back(x);
  }
  // x leaves its bucket (it is taken).
  void unfile(uint32_t x) {
    const uint32_t b = where_[x];
    if (b == kNone) return;
    std::vector<uint32_t>& v = bucket_[b];
    const uint32_t last = v.back();
    v[place_[x]] = last;
    place_[last] = place_[x];
    v.pop_back();
    where_[x] = kNone;
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t> where_, place_;
  std::vector<std::vector<uint32_t>> bucket_;
  int64_t lo_ = 0;
  uint32_t cursor_ = kWidth;  // (spent: the first takeLeast fills the window)
};

// What a worker gathers in a round beside its own scratch: the entities whose count it brought down to
// the round's number (the next batch) and those whose count it lowered first (their place in the queue).
// In a shared round the lowerings also stand a while in a small table by entity (a worker lowers the same
// few counts again and again on a dense graph, and each subtraction from a count that other workers lower
// too costs a trip of its cache line): an entity's lowerings are added up there and subtracted at once
// when another entity takes its place, or when the worker's part of the round ends.
struct Lowered {
  std::vector<uint32_t> crossed;
  std::vector<uint32_t> touched;
  static constexpr size_t kHeld = 1 << 12;
  struct Held {
    uint32_t y = UINT32_MAX;
    int64_t d = 0;
  };
  std::vector<Held> held;
};

// Peels the entities 0 .. count.size() - 1 whose state is kAlive (the others get number 0). work(x): the
// cost of removing x (shares a round out). removeOne(scratch, x, part, parts, lower) removes part `part`
// of `parts` of x (kSplit: a removal may be cut into parts; otherwise parts is 1). Scratch: each worker's own, kept from round to round.
// afterRound(gone): called between rounds, once the entities `gone` of the round are kGone.
template <class Scratch, bool kSplit, class Work, class RemoveOne, class AfterRound>
PeelResult peelRounds(std::vector<int64_t> count, std::vector<uint8_t>& state, Work work, RemoveOne removeOne,
                      AfterRound afterRound, const PeelOptions& options) {
  const size_t n = count.size();
  PeelResult result;
  result.number.assign(n, 0);
  std::vector<uint8_t> touched(n, 0);
  CountBuckets queue(n);
  std::vector<uint32_t> alive;  // the entities left at the last filling of the queue's window
  for (size_t x = 0; x < n; ++x)
    if (state[x] == kAlive) alive.push_back(static_cast<uint32_t>(x));
  uint64_t left = alive.size();
  const uint64_t total = left;
  const int workers = threadCount();
  PerWorker<std::pair<Scratch, Lowered>> kept;
  kept.fit(workers);
  RoundTeam team;
  team.run(workers, [&] {
    int64_t k = 0;  // the largest number given so far
    std::vector<uint32_t> batch, next;
    std::vector<uint64_t> cost;
    struct Piece {
      uint32_t x, part, parts;
    };
    std::vector<Piece> pieces;
    while (left > 0) {
      batch.clear();
      if (next.empty()) {
        int64_t least = 0;
        if (!queue.takeLeast(alive, state, count, least, batch)) break;  // (not reached: left counts them)
        k = std::max(k, least);
        std::sort(batch.begin(), batch.end());
      } else {
        batch.swap(next);
      }
      next.clear();
      for (const uint32_t x : batch) {
        state[x] = kTaken;
        result.number[x] = k;
      }
      cost.resize(batch.size());
      uint64_t roundWork = 0;
      for (size_t i = 0; i < batch.size(); ++i) roundWork += cost[i] = work(batch[i]);
      const int64_t number = k;
      auto subtract = [&count, &touched, number](Lowered& low, uint32_t y, int64_t d) {
        const int64_t was = std::atomic_ref<int64_t>(count[y]).fetch_sub(d, std::memory_order_relaxed);
        if (was > number && was - d <= number) low.crossed.push_back(y);
        if (!std::atomic_ref<uint8_t>(touched[y]).exchange(1, std::memory_order_relaxed)) low.touched.push_back(y);
      };
      // A round on the calling thread alone subtracts plainly: an atomic read-modify-write for every
      // lowering was most of a one-worker run (ml100k per edge at t = 0).
      auto alone = [&count, &touched, number](Lowered& low) {
        return [&low, &count, &touched, number](uint32_t y, int64_t d) {
          const int64_t was = count[y];
          count[y] = was - d;
          if (was > number && was - d <= number) low.crossed.push_back(y);
          if (!touched[y]) {
            touched[y] = 1;
            low.touched.push_back(y);
          }
        };
      };
      auto holder = [&](Lowered& low) {
        if (low.held.empty()) low.held.resize(Lowered::kHeld);
        return [&low, &subtract](uint32_t y, int64_t d) {
          Lowered::Held& h = low.held[(y * 2654435761u) >> 20];
          if (h.y == y) {
            h.d += d;
            return;
          }
          if (h.y != UINT32_MAX) subtract(low, h.y, h.d);
          h = Lowered::Held{y, d};
        };
      };
      auto release = [&](Lowered& low) {
        for (Lowered::Held& h : low.held)
          if (h.y != UINT32_MAX) {
            subtract(low, h.y, h.d);
            h = Lowered::Held{};
          }
      };
      // A round is shared when it is worth waking the workers: stepMinWork() steps of a walk (2^15; the
      // tests set 0 to share every round), and kSplitShareSteps times that when a removal splits (per edge):
      // a shared round lowers the counts by atomic subtractions, one for nearly every butterfly there, which
      // a round alone does not (per vertex a removal lowers each count once).
      const uint64_t shareFrom = (kSplit ? kSplitShareSteps : 1) * stepMinWork();
      const int roundWorkers = (batch.size() == 1 && !kSplit) || roundWork < shareFrom ? 1 : workers;
      if (roundWorkers <= 1) {
        auto lower = alone(kept.state(0).second);
        for (const uint32_t x : batch) removeOne(kept.state(0).first, x, 0, 1, lower);
      } else {
        // The pieces of the round: each entity whole, or (when its removal splits) in parts of about an
        // eighth of a worker's share of the round.
        pieces.clear();
        const uint64_t share = std::max<uint64_t>(1, roundWork / (8 * static_cast<uint64_t>(roundWorkers)));
        for (size_t i = 0; i < batch.size(); ++i) {
          const uint32_t parts = kSplit ? static_cast<uint32_t>(std::clamp<uint64_t>(cost[i] / share, 1, 256)) : 1;
          for (uint32_t p = 0; p < parts; ++p) pieces.push_back(Piece{batch[i], p, parts});
        }
        std::atomic<size_t> nextPiece{0};
        team.share([&](int w) {
          auto lower = holder(kept.state(w).second);
          for (size_t i; (i = nextPiece.fetch_add(1, std::memory_order_relaxed)) < pieces.size();)
            removeOne(kept.state(w).first, pieces[i].x, pieces[i].part, pieces[i].parts, lower);
          release(kept.state(w).second);
        });
      }
      for (const uint32_t x : batch) state[x] = kGone;
      afterRound(batch);
      left -= batch.size();
      ++result.rounds;
      for (int i = 0; i < kept.size(); ++i) {
        Lowered& low = kept.state(i).second;
        next.insert(next.end(), low.crossed.begin(), low.crossed.end());
        for (const uint32_t y : low.touched) {
          touched[y] = 0;
          if (count[y] > number) queue.file(y, count[y]);
          else queue.unfile(y);  // (in the next round's batch)
        }
        low.crossed.clear();
        low.touched.clear();
      }
      std::sort(next.begin(), next.end());
      if (options.progress) options.progress(result.rounds, total - left, total);
    }
  });
  return result;
}

}  // namespace peel_detail
