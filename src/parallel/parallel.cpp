#include "parallel/parallel.h"

#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

int defaultThreadCount() {
  unsigned n = std::thread::hardware_concurrency();  // 0 when it cannot be told
  return n == 0 ? 1 : static_cast<int>(std::min<unsigned>(n, INT32_MAX));
}

int workerCount = defaultThreadCount();

// Ranges per worker in a step: enough for dynamic sharing to even out what the work estimate misses.
constexpr size_t kRangesPerWorker = 256;

uint64_t minWorkPerWorker = uint64_t(1) << 15;

}  // namespace

int threadCount() { return workerCount; }

void setThreadCount(int n) { workerCount = n < 1 ? 1 : n; }

std::vector<size_t> splitByWork(const std::vector<uint64_t>& work, size_t parts) {
  const size_t n = work.size();
  std::vector<uint64_t> prefix(n + 1, 0);
  for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + work[i];
  return splitByPrefix(prefix.data(), n, parts);
}

std::vector<size_t> splitByPrefix(const uint64_t* prefix, size_t n, size_t parts) {
  if (parts == 0) parts = 1;
  const uint64_t total = prefix[n] - prefix[0];
  std::vector<size_t> bounds(parts + 1, n);
  bounds[0] = 0;
  if (total == 0) {  // nothing to weigh by: equal numbers of items
    for (size_t k = 1; k < parts; ++k) bounds[k] = n * k / parts;
    return bounds;
  }
  // Boundary k goes where the running total comes nearest to k / parts of the whole (the earlier item on a
  // tie), so each range is off the mean by at most its heaviest item. Compared as prefix * parts against
  // total * k, in 128 bits.
  using Wide = unsigned __int128;
  auto scaled = [&](size_t i) { return static_cast<Wide>(prefix[i] - prefix[0]) * parts; };
  size_t i = 0;
  for (size_t k = 1; k < parts; ++k) {
    const Wide target = static_cast<Wide>(total) * k;
    while (i < n && scaled(i) < target) ++i;
    size_t b = i;
    if (b > bounds[k - 1] && target - scaled(b - 1) < scaled(b) - target) --b;
    bounds[k] = b;
  }
  return bounds;
}

uint64_t stepMinWork() { return minWorkPerWorker; }

void setStepMinWork(uint64_t w) { minWorkPerWorker = w; }

int workersFor(uint64_t work) {
  uint64_t workers = static_cast<uint64_t>(threadCount());
  if (minWorkPerWorker > 0) workers = std::min<uint64_t>(workers, work / minWorkPerWorker);
  return static_cast<int>(std::max<uint64_t>(workers, 1));
}

StepPlan planStep(const std::vector<uint64_t>& work) {
  uint64_t total = 0;
  for (uint64_t w : work) total += w;
  const size_t workers = std::clamp<size_t>(static_cast<size_t>(workersFor(total)), 1, std::max<size_t>(work.size(), 1));
  const size_t parts = std::clamp<size_t>(kRangesPerWorker * workers, 1, std::max<size_t>(work.size(), 1));
  StepPlan plan{splitByWork(work, parts), static_cast<int>(workers), {}};
  plan.rangeWork.assign(parts, 0);
  for (size_t k = 0; k < parts; ++k)
    for (size_t i = plan.bounds[k]; i < plan.bounds[k + 1]; ++i) plan.rangeWork[k] += work[i];
  return plan;
}

namespace {
std::atomic<bool> stopFlag{false};
}  // namespace

void requestStop(bool stop) { stopFlag.store(stop, std::memory_order_relaxed); }
bool stopRequested() { return stopFlag.load(std::memory_order_relaxed); }

StepPlan equalPlan(size_t items, int workers) {
  workers = std::max(workers, 1);
  StepPlan plan{std::vector<size_t>(static_cast<size_t>(workers) + 1), workers, {}};
  for (size_t k = 0; k < plan.bounds.size(); ++k) plan.bounds[k] = items * k / static_cast<size_t>(workers);
  return plan;
}

int runWorkers(int workers, const std::function<void(int)>& body) {
  // An exception of any worker (memory running out, say) is carried to the caller once every worker has
  // returned; left in a thread it would end the process.
  std::exception_ptr failure;
  std::mutex failureLock;
  auto guarded = [&](int w) {
    try {
      body(w);
    } catch (...) {
      std::lock_guard<std::mutex> lock(failureLock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(std::max(workers - 1, 0)));
  for (int w = 1; w < workers; ++w) {
    try {
      threads.emplace_back(guarded, w);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running share the work
    }
  }
  guarded(0);
  for (std::thread& th : threads) th.join();
  if (failure) std::rethrow_exception(failure);
  return static_cast<int>(threads.size()) + 1;
}
