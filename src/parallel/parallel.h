// Running one step on every core: the worker count, ranges of items balanced by their work, and a
// parallel-for that hands those ranges out to workers, each with state of its own.
//
// Callers: the driver sets the worker count once (UBCOUNT_THREADS); the exact counters share out their
// start vertices, the estimators their samples' vertex or edge counts (with scratch kept per worker across steps,
// PerWorker), and the edge reader its lines and lists.
// Workers are the threads of one pool kept for the whole run, woken for each step and asleep between
// steps; worker 0 is the calling thread, so with one worker a step runs on the caller
// through the same code, with no other thread woken.
// The items of a step must be independent: workers share only what they read (the graph store) and the
// next-range counter. Results depend on the items, never on which worker took them. It knows nothing of
// the store (nor of any graph): it is the lowest floor of the project beside the text layer.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// ---- worker count ---------------------------------------------------------------------------------

// The workers of every parallel step: availableCpus() until setThreadCount changes it.
int threadCount();
// The CPUs this process may run on: those of its affinity mask (the machine's hardware threads when the
// mask cannot be read), no more than its cgroup's CPU quota (cpu.max of the group and of those above
// it) rounded up; at least 1.
int availableCpus();
// The workers a cgroup's cpu.max allows ("QUOTA PERIOD", microseconds): QUOTA / PERIOD rounded up, 0 for
// no limit ("max PERIOD") or text of another shape.
int cpuQuotaWorkers(const std::string& cpuMax);
// n >= 1.
void setThreadCount(int n);

// ---- stopping --------------------------------------------------------------------------------------

// A request that the steps under way end early: while it is set, no worker takes another range. A
// progress hook that sets it then throws (the Python module's Ctrl-C), so that no one reads what the step
// left half done; whoever catches the exception clears it once every worker has returned.
void requestStop(bool stop);
bool stopRequested();

// ---- ranges ---------------------------------------------------------------------------------------

// Splits the items 0 .. work.size() - 1 into `parts` (>= 1) consecutive ranges of about equal total work:
// range k is [bounds[k], bounds[k + 1]), bounds has parts + 1 entries, bounds[0] = 0 and
// bounds[parts] = work.size(). Range k ends before the first item at which the running total passes
// (k + 1) / parts of the whole, so no range exceeds the mean by more than its heaviest item. Ranges may
// be empty (more parts than items, or a heavy item). When every item's work is 0 the ranges hold equal
// numbers of items.
std::vector<size_t> splitByWork(const std::vector<uint64_t>& work, size_t parts);

// splitByWork with the work given as prefix sums: prefix[i] is the work of items 0 .. i - 1, for
// i = 0 .. items (non-decreasing, prefix[0] = 0).
std::vector<size_t> splitByPrefix(const uint64_t* prefix, size_t items, size_t parts);

// Deals the items 0 .. work.size() - 1 out to `parts` (>= 1) parts that need not be consecutive: the
// heaviest first (equal work in item order), each to the part with the least work so far (the lowest
// on a tie). Returns each item's part. No part ends with more work than another plus the heaviest item,
// whatever the order of the items: for a few items of very different work (a sample's vertex or edge
// counts dealt to processes) far closer than consecutive ranges come.
std::vector<uint32_t> dealByWork(const std::vector<uint64_t>& work, size_t parts);

// How a parallel step is cut: its ranges [bounds[k], bounds[k + 1]) and the workers that share them, and
// (when known) the work of each range, by which the step's progress is told.
struct StepPlan {
  std::vector<size_t> bounds;
  int workers = 1;
  std::vector<uint64_t> rangeWork;
};
// Plans a step over items of the given work: threadCount() workers, but no more than one per
// stepMinWork() units of work (starting a thread costs about as much as that much work: a small step runs
// on the calling thread alone) and no more than the items; 256 ranges per worker (so that a worker that
// finishes early takes another, and a progress line moves), no more than the items.
StepPlan planStep(const std::vector<uint64_t>& work);
// One range per worker, of equal numbers of the items 0 .. items - 1 (for a step whose workers each own a
// part of an array).
StepPlan equalPlan(size_t items, int workers);
// The work below which a step gets no second worker (default 2^15: the units are steps of a walk). The
// tests set 0 to share out even the smallest steps.
uint64_t stepMinWork();
void setStepMinWork(uint64_t w);
// The workers worth starting for `work` units of work: threadCount(), but no more than one per
// stepMinWork() units, at least 1.
int workersFor(uint64_t work);

// ---- running workers ------------------------------------------------------------------------------

// Runs body(w) for w = 0 .. workers - 1 at once on the pool, worker 0 on the calling thread, and returns
// when every one has returned. Steps run one at a time; a step started inside a worker of another runs
// worker 0 alone, on that worker (body must share its work through a queue, as parallelFor does, so that
// fewer workers still do all of it). Returns the number of workers that ran.
// An exception thrown by any worker is thrown again on the calling thread once every worker has returned.
int runWorkers(int workers, const std::function<void(int)>& body);

// Starts body on a thread of its own, beside the pool (whose steps may run meanwhile), for work that
// mostly waits on the system: the edge reader's reader of a pipe. The thread blocks the process-wide
// signals as the pool's threads do. The caller joins it; body must not throw (an exception left in a
// thread ends the process).
std::thread startBeside(std::function<void()> body);

// State that each worker of a step owns and keeps for the next steps (the estimators' scratch, kept
// across the 500 runs of the repeated-run modes): worker w of every step works with state(w). Grows to the
// workers of a step before they start; default-constructed states.
template <class State>
class PerWorker {
 public:
  State& state(int w) { return states_[static_cast<size_t>(w)]; }
  int size() const { return static_cast<int>(states_.size()); }  // the most workers of a step so far
  void fit(int workers) {
    if (states_.size() < static_cast<size_t>(workers)) states_.resize(static_cast<size_t>(workers));
  }

 private:
  std::vector<State> states_;
};

// The number of the range of `plan` that begins at `begin` and is not empty (bounds[k] = begin <
// bounds[k + 1]): for a step that keeps a result per range.
inline size_t rangeIndex(const StepPlan& plan, size_t begin) {
  return static_cast<size_t>(std::upper_bound(plan.bounds.begin(), plan.bounds.end(), begin) - plan.bounds.begin() - 1);
}

// The workers that run the ranges of `plan`: plan.workers, but at least 1 and no more than the ranges.
inline int stepWorkers(const StepPlan& plan) {
  const size_t ranges = plan.bounds.empty() ? 0 : plan.bounds.size() - 1;
  return static_cast<int>(std::clamp<size_t>(ranges, 1, static_cast<size_t>(std::max(plan.workers, 1))));
}

namespace parallel_detail {

// runWorkers for a body that takes its work from a queue: once the calling thread's body(0) has returned
// (the queue is empty), workers not yet started are left out rather than waited for. Returns the workers
// that ran.
int runSharing(int workers, const std::function<void(int)>& body);

// Runs stepWorkers(plan) workers (those not yet started when the ranges run out are left out: see
// runSharing); worker w calls onWorker(w, take), and take(rangeBody) calls rangeBody(begin, end) for
// every range the worker takes, until none is left. With one worker the ranges
// are done in order on the calling thread. Progress as parallelFor says.
template <class OnWorker>
void shareRanges(const StepPlan& plan, OnWorker onWorker, void (*progress)(size_t done, size_t total)) {
  static_assert(sizeof(size_t) == sizeof(uint64_t));
  const std::vector<size_t>& bounds = plan.bounds;
  const size_t ranges = bounds.empty() ? 0 : bounds.size() - 1;
  const bool byWork = plan.rangeWork.size() == ranges;
  auto rangeSize = [&](size_t k) { return byWork ? plan.rangeWork[k] : bounds[k + 1] - bounds[k]; };
  uint64_t total = 0;
  for (size_t k = 0; k < ranges; ++k) total += rangeSize(k);
  // With the work of each range known, the heaviest ranges go first, so that a heavy range (a hub's) is
  // not the last one taken while the other workers wait.
  std::vector<size_t> order;
  if (byWork && stepWorkers(plan) > 1) {
    order.resize(ranges);
    for (size_t k = 0; k < ranges; ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return plan.rangeWork[a] > plan.rangeWork[b]; });
  }
  std::atomic<size_t> next{0};
  std::atomic<uint64_t> done{0};
  runSharing(stepWorkers(plan), [&](int w) {
    onWorker(w, [&](auto&& rangeBody) {
      for (size_t i; !stopRequested() && (i = next.fetch_add(1, std::memory_order_relaxed)) < ranges;) {
        const size_t k = order.empty() ? i : order[i];
        rangeBody(bounds[k], bounds[k + 1]);
        const uint64_t size = rangeSize(k);
        const uint64_t now = done.fetch_add(size, std::memory_order_relaxed) + size;
        if (progress && w == 0) progress(now, total);
      }
    });
  });
}

}  // namespace parallel_detail

// Shares the ranges of `plan` out to its workers: each worker makes its state with make() once, then takes
// the next range not yet taken (the heaviest first, when the plan knows each range's work) and calls
// body(state, begin, end), until none is left. With one worker the ranges are done in order on the calling
// thread. When `progress` is set, the calling thread calls it after
// each of its ranges with the work done so far by all workers and the step's total (the items, when the
// plan has no work per range). Returns the states of the workers that ran, in worker order.
template <class Make, class Body>
auto parallelFor(const StepPlan& plan, Make make, Body body, void (*progress)(size_t done, size_t total) = nullptr) {
  using State = decltype(make());
  std::vector<std::optional<State>> states(static_cast<size_t>(stepWorkers(plan)));
  parallel_detail::shareRanges(
      plan,
      [&](int w, auto take) {
        State state = make();
        take([&](size_t begin, size_t end) { body(state, begin, end); });
        states[static_cast<size_t>(w)].emplace(std::move(state));
      },
      progress);
  std::vector<State> out;
  for (auto& s : states)
    if (s) out.push_back(std::move(*s));
  return out;
}

// The same with states kept from step to step: worker w calls body(kept.state(w), begin, end).
template <class State, class Body>
void parallelFor(const StepPlan& plan, PerWorker<State>& kept, Body body,
                 void (*progress)(size_t done, size_t total) = nullptr) {
  kept.fit(stepWorkers(plan));
  parallel_detail::shareRanges(
      plan,
      [&](int w, auto take) {
        State& state = kept.state(w);
        take([&](size_t begin, size_t end) { body(state, begin, end); });
      },
      progress);
}
