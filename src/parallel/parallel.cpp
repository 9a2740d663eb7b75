#include "parallel/parallel.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <mutex>
#include <queue>
#include <sstream>
#include <string>
#include <thread>

namespace {

// The CPUs of the affinity mask, or the machine's hardware threads when the mask cannot be read.
int affinityCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();  // 0 when it cannot be told
  return n == 0 ? 1 : static_cast<int>(std::min<unsigned>(n, INT32_MAX));
}

// The smallest CPU quota of the process's cgroup (version 2) and of the groups above it, 0 for none.
int cgroupQuota() {
  std::ifstream self("/proc/self/cgroup");
  std::string line, path;
  while (std::getline(self, line))
    if (line.rfind("0::", 0) == 0) path = line.substr(3);
  if (path.empty() || path[0] != '/') return 0;
  int least = 0;
  for (;;) {
    std::ifstream f("/sys/fs/cgroup" + (path == "/" ? std::string() : path) + "/cpu.max");
    std::stringstream text;
    text << f.rdbuf();
    if (f) {
      const int q = cpuQuotaWorkers(text.str());
      if (q > 0 && (least == 0 || q < least)) least = q;
    }
    if (path == "/") break;
    const size_t slash = path.rfind('/');
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
  return least;
}

int defaultThreadCount() {
  const int cpus = affinityCpus();
  const int quota = cgroupQuota();
  return quota > 0 && quota < cpus ? quota : cpus;
}

int workerCount = defaultThreadCount();

// Ranges per worker in a step: enough for dynamic sharing to even out what the work estimate misses.
constexpr size_t kRangesPerWorker = 256;

uint64_t minWorkPerWorker = uint64_t(1) << 15;

}  // namespace

int cpuQuotaWorkers(const std::string& cpuMax) {
  unsigned long long quota = 0, period = 0;
  char extra = 0;
  if (cpuMax.empty() || cpuMax[0] < '0' || cpuMax[0] > '9') return 0;
  if (std::sscanf(cpuMax.c_str(), "%llu %llu %c", &quota, &period, &extra) != 2 || quota == 0 || period == 0) return 0;
  const unsigned long long whole = (quota + period - 1) / period;  // a part of a CPU takes a whole worker
  return static_cast<int>(std::min<unsigned long long>(whole, INT32_MAX));
}

int availableCpus() { return defaultThreadCount(); }

int threadCount() { return workerCount; }

void setThreadCount(int n) { workerCount = n < 1 ? 1 : n; }

std::vector<size_t> splitByWork(const std::vector<uint64_t>& work, size_t parts) {
  const size_t n = work.size();
  std::vector<uint64_t> prefix(n + 1, 0);
  for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + work[i];
  return splitByPrefix(prefix.data(), n, parts);
}

std::vector<uint32_t> dealByWork(const std::vector<uint64_t>& work, size_t parts) {
  std::vector<uint32_t> order(work.size()), part(work.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return work[a] > work[b]; });
  // The parts by their work so far, least first (then the lowest part).
  using Load = std::pair<uint64_t, uint32_t>;
  std::priority_queue<Load, std::vector<Load>, std::greater<Load>> least;
  for (size_t k = 0; k < std::max<size_t>(parts, 1); ++k) least.emplace(0, static_cast<uint32_t>(k));
  for (uint32_t i : order) {
    auto [load, k] = least.top();
    least.pop();
    part[i] = k;
    least.emplace(load + work[i], k);
  }
  return part;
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

namespace {

// The pool: threads started once, as the steps first need them, and kept for the whole run, each
// sleeping on a condition variable between steps (a spinning wait takes the cores from the other
// processes of a shared machine, and on this one made loading 2.5 times slower). Never destroyed: at exit
// its threads are asleep, and the process ends them.
struct Pool {
  std::mutex lock;
  std::condition_variable wake;  // a new step, for the threads
  std::condition_variable done;  // the threads of a step are done, for the caller
  std::vector<std::thread> threads;
  pid_t owner = getpid();  // a child of fork() has none of its parent's threads: it makes a pool of its own
  uint64_t step = 0;       // the steps started so far
  const std::function<void(int)>* body = nullptr;
  int workers = 0;    // of the current step, the caller's included
  bool open = false;  // threads may still join the current step
  int joined = 0;     // threads of the pool that joined it
  int finished = 0;   // and of those, the ones done with it

  void serve(int w) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      wake.wait(hold, [&] { return step != seen; });
      seen = step;
      if (w >= workers || !open) continue;  // a thread that this step does not need, or no longer
      ++joined;
      const std::function<void(int)>* run = body;
      hold.unlock();
      (*run)(w);
      hold.lock();
      ++finished;
      done.notify_one();
    }
  }
};

// While it lives, the calling thread blocks the signals sent to the process as a whole (a resized
// terminal, an interrupt), and so does every thread it starts (a thread starts with its starter's mask):
// the pool's threads and the threads beside it block them, so that those signals reach the threads that
// act on them (the progress line's ticker, the driver's) at once instead of a sleeping worker.
struct SignalsHeld {
  sigset_t old;
  SignalsHeld() {
    sigset_t async;
    sigemptyset(&async);
    for (int sig : {SIGWINCH, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&async, sig);
    pthread_sigmask(SIG_BLOCK, &async, &old);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

Pool* pool = nullptr;
std::mutex poolLock;               // one step at a time on the pool
thread_local bool inStep = false;  // this thread is a worker of a step

// Runs guarded(w) on the caller (w = 0) and the pool's threads. `sharing`: once the caller's own call has
// returned (the work is all taken) the threads that have not joined yet stay out of the step, so that a
// thread the system is slow to wake holds nobody up; else every worker runs. Returns the workers that ran.
int runOnPool(int workers, const std::function<void(int)>& guarded, bool sharing) {
  std::lock_guard<std::mutex> one(poolLock);
  if (!pool || pool->owner != getpid()) pool = new Pool;  // the old one of a parent process is left
  Pool& p = *pool;
  std::unique_lock<std::mutex> hold(p.lock);
  if (static_cast<int>(p.threads.size()) < workers - 1) {
    const SignalsHeld held;
    while (static_cast<int>(p.threads.size()) < workers - 1) {
      try {
        const int w = static_cast<int>(p.threads.size()) + 1;
        p.threads.emplace_back([&p, w] { p.serve(w); });
      } catch (const std::system_error&) {
        break;  // no more threads to be had: the ones there share the work
      }
    }
  }
  p.body = &guarded;
  p.workers = std::min(workers, static_cast<int>(p.threads.size()) + 1);
  p.open = true;
  p.joined = p.finished = 0;
  ++p.step;
  hold.unlock();
  p.wake.notify_all();
  guarded(0);
  hold.lock();
  if (sharing) p.open = false;
  p.done.wait(hold, [&] { return p.finished == (sharing ? p.joined : p.workers - 1); });
  p.open = false;
  return p.joined + 1;
}

// Runs body(w) for the workers of a step, carrying the first exception of any to the caller once every
// worker has returned (left in a thread it would end the process).
int runStep(int workers, const std::function<void(int)>& body, bool sharing) {
  std::exception_ptr failure;
  std::mutex failureLock;
  const std::function<void(int)> guarded = [&](int w) {
    const bool was = inStep;
    inStep = true;
    try {
      body(w);
    } catch (...) {
      std::lock_guard<std::mutex> lock(failureLock);
      if (!failure) failure = std::current_exception();
    }
    inStep = was;
  };
  // One worker, or a step started by a worker of another: the caller alone takes every range.
  const int ran = workers <= 1 || inStep ? (guarded(0), 1) : runOnPool(workers, guarded, sharing);
  if (failure) std::rethrow_exception(failure);
  return ran;
}

}  // namespace

int runWorkers(int workers, const std::function<void(int)>& body) { return runStep(workers, body, false); }

int parallel_detail::runSharing(int workers, const std::function<void(int)>& body) {
  return runStep(workers, body, true);
}

std::thread startBeside(std::function<void()> body) {
  const SignalsHeld held;
  return std::thread(std::move(body));
}
