// The parallel layer: the worker count's parsing, ranges balanced by work, and the parallel-for (every
// item done exactly once, whatever the worker count).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <mutex>
#include <set>
#include <thread>

#include "driver/driver.h"
#include "parallel/parallel.h"

namespace {

// Sets the worker count for one test and restores the previous one.
struct Workers {
  int saved = threadCount();
  explicit Workers(int n) { setThreadCount(n); }
  ~Workers() { setThreadCount(saved); }
};

TEST(ParseThreadCount, Values) {
  struct Row {
    const char* text;
    bool ok;
    int value;
  };
  const Row rows[] = {
      {"1", true, 1},          {"2", true, 2},          {"08", true, 8},
      {"2147483647", true, 2147483647},
      {"", false, 0},          {"0", false, 0},         {"00", false, 0},
      {"-1", false, 0},        {"+2", false, 0},        {" 2", false, 0},
      {"2 ", false, 0},        {"2x", false, 0},        {"x", false, 0},
      {"1.5", false, 0},       {"2147483648", false, 0}, {"99999999999999999999999", false, 0},
      {"0x4", false, 0},       {"\t4", false, 0},
  };
  for (const Row& r : rows) {
    int out = -7;
    EXPECT_EQ(parseThreadCount(r.text, out), r.ok) << '"' << r.text << '"';
    EXPECT_EQ(out, r.ok ? r.value : -7) << '"' << r.text << '"';
  }
  int out = -7;
  EXPECT_FALSE(parseThreadCount(nullptr, out));
}

TEST(ThreadCount, DefaultAtLeastOneAndSettable) {
  EXPECT_GE(threadCount(), 1);
  Workers w(3);
  EXPECT_EQ(threadCount(), 3);
  setThreadCount(0);
  EXPECT_EQ(threadCount(), 1);
}

TEST(CpuQuotaWorkers, Values) {
  struct Row {
    const char* text;
    int workers;
  };
  const Row rows[] = {
      {"max 100000\n", 0},       {"100000 100000\n", 1},  {"150000 100000\n", 2}, {"50000 100000", 1},
      {"800000 100000\n", 8},    {"1 1000000\n", 1},      {"", 0},                {"max", 0},
      {"0 100000\n", 0},         {"100000 0\n", 0},       {"100000\n", 0},       {"x 100000\n", 0},
      {"100000 100000 7\n", 0},  {"-100000 100000\n", 0},
  };
  for (const Row& r : rows) EXPECT_EQ(cpuQuotaWorkers(r.text), r.workers) << '"' << r.text << '"';
}

// The default worker count is that of the CPUs the process may run on, not of the machine's.
TEST(AvailableCpus, FollowsTheAffinityMask) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &saved)) cpus.push_back(c);
  const int before = availableCpus();  // no more than a cgroup quota allows, which binding does not change
  EXPECT_LE(before, static_cast<int>(cpus.size()));
  for (size_t n : {size_t(1), size_t(2), size_t(3)}) {
    if (n > cpus.size()) break;
    cpu_set_t some;
    CPU_ZERO(&some);
    for (size_t k = 0; k < n; ++k) CPU_SET(cpus[k], &some);
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EQ(availableCpus(), std::min(static_cast<int>(n), before));
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

// The work of each range of a split.
std::vector<uint64_t> rangeWork(const std::vector<uint64_t>& work, const std::vector<size_t>& b) {
  std::vector<uint64_t> out;
  for (size_t k = 0; k + 1 < b.size(); ++k) {
    uint64_t s = 0;
    for (size_t i = b[k]; i < b[k + 1]; ++i) s += work[i];
    out.push_back(s);
  }
  return out;
}

TEST(SplitByWork, FixedCases) {
  struct Row {
    std::vector<uint64_t> work;
    size_t parts;
    std::vector<size_t> bounds;
  };
  const Row rows[] = {
      {{1, 1, 1, 1}, 2, {0, 2, 4}},
      {{1, 1, 1, 1}, 4, {0, 1, 2, 3, 4}},
      {{100, 1, 1}, 2, {0, 1, 3}},          // the heavy item alone
      {{1, 1, 100}, 2, {0, 2, 3}},
      {{5}, 3, {0, 0, 1, 1}},               // more parts than items: empty ranges
      {{}, 2, {0, 0, 0}},
      {{0, 0, 0, 0}, 2, {0, 2, 4}},         // no work at all: equal item counts
      {{3, 3, 3}, 1, {0, 3}},
      {{1, 2, 3, 4, 5, 6}, 3, {0, 3, 5, 6}},
  };
  for (const Row& r : rows) EXPECT_EQ(splitByWork(r.work, r.parts), r.bounds);
}

// On random work: boundaries ascend from 0 to the item count, every item is in one range, and no range's
// work exceeds the mean by its heaviest item or more.
TEST(SplitByWork, BalancedOnRandomWork) {
  std::srand(16);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint64_t> work(static_cast<size_t>(std::rand() % 200));
    bool heavyTail = round % 3 == 0;
    for (auto& w : work) w = heavyTail && std::rand() % 50 == 0 ? uint64_t(std::rand()) * 1000 : std::rand() % 100;
    size_t parts = 1 + static_cast<size_t>(std::rand() % 40);
    std::vector<size_t> b = splitByWork(work, parts);
    ASSERT_EQ(b.size(), parts + 1);
    EXPECT_EQ(b.front(), 0u);
    EXPECT_EQ(b.back(), work.size());
    EXPECT_TRUE(std::is_sorted(b.begin(), b.end()));
    uint64_t total = 0, heaviest = 0;
    for (uint64_t w : work) total += w, heaviest = std::max(heaviest, w);
    if (total == 0) continue;
    for (uint64_t rw : rangeWork(work, b))
      EXPECT_LT(static_cast<double>(rw), static_cast<double>(total) / parts + heaviest + 1e-9);
  }
}

// Each part's work when the items go to the parts `part` gives.
std::vector<uint64_t> partWork(const std::vector<uint64_t>& work, const std::vector<uint32_t>& part, size_t parts) {
  std::vector<uint64_t> out(parts, 0);
  for (size_t i = 0; i < work.size(); ++i) out[part[i]] += work[i];
  return out;
}

TEST(DealByWork, FixedCases) {
  struct Row {
    std::vector<uint64_t> work;
    size_t parts;
    std::vector<uint32_t> part;
  };
  const Row rows[] = {
      {{1, 1, 1, 1}, 2, {0, 1, 0, 1}},        // equal work: in item order, each to the least loaded
      {{5, 1, 1, 9}, 2, {1, 1, 1, 0}},        // the heaviest first
      {{3, 3, 2, 2, 2}, 2, {0, 1, 0, 1, 0}},  // consecutive ranges could not do better than 7 and 5
      {{4}, 3, {0}},
      {{}, 2, {}},
      {{0, 0, 0}, 2, {0, 0, 0}},              // no work: part 0 stays the least loaded
      {{7, 7, 7}, 1, {0, 0, 0}},
  };
  for (const Row& r : rows) EXPECT_EQ(dealByWork(r.work, r.parts), r.part);
}

// On random work: every item goes to a part, no part exceeds another by the heaviest item or more, and
// the most loaded part has at most 4/3 of the least possible (every way of dealing tried, on few items).
TEST(DealByWork, BalancedOnRandomWork) {
  std::srand(17);
  for (int round = 0; round < 300; ++round) {
    const bool few = round % 2 == 0;
    std::vector<uint64_t> work(static_cast<size_t>(few ? std::rand() % 9 : std::rand() % 300));
    const bool heavyTail = round % 3 == 0;
    for (auto& w : work) w = heavyTail && std::rand() % 50 == 0 ? uint64_t(std::rand()) * 1000 : std::rand() % 100;
    const size_t parts = 1 + static_cast<size_t>(std::rand() % (few ? 3 : 40));
    const std::vector<uint32_t> part = dealByWork(work, parts);
    ASSERT_EQ(part.size(), work.size());
    for (uint32_t k : part) ASSERT_LT(k, parts);
    const std::vector<uint64_t> loads = partWork(work, part, parts);
    const uint64_t heaviest = work.empty() ? 0 : *std::max_element(work.begin(), work.end());
    const uint64_t most = *std::max_element(loads.begin(), loads.end());
    EXPECT_LE(most - *std::min_element(loads.begin(), loads.end()), heaviest) << "round " << round;
    if (!few) continue;
    uint64_t best = UINT64_MAX;
    std::vector<uint32_t> each(work.size(), 0);
    for (;;) {  // every assignment, counted in base `parts`
      const std::vector<uint64_t> l = partWork(work, each, parts);
      best = std::min(best, *std::max_element(l.begin(), l.end()));
      size_t i = 0;
      while (i < each.size() && ++each[i] == parts) each[i++] = 0;
      if (i == each.size()) break;
    }
    EXPECT_LE(3 * most, 4 * best) << "round " << round;
  }
}

// Sets the least work per worker for one test and restores it.
struct MinWork {
  uint64_t saved = stepMinWork();
  explicit MinWork(uint64_t w) { setStepMinWork(w); }
  ~MinWork() { setStepMinWork(saved); }
};

TEST(PlanStep, WorkersAndRanges) {
  struct Row {
    int threads;
    uint64_t minWork;
    std::vector<uint64_t> work;
    int workers;
    size_t ranges;
  };
  const Row rows[] = {
      {2, 1 << 15, std::vector<uint64_t>(100000, 1), 2, 512},
      {1, 1 << 15, std::vector<uint64_t>(100000, 1), 1, 256},
      {8, 1 << 15, std::vector<uint64_t>(100000, 1), 3, 768},   // 100000 units: three workers' worth
      {8, 1 << 15, std::vector<uint64_t>(5, 1), 1, 5},          // too little work for a second worker
      {8, 0, std::vector<uint64_t>(5, 1), 5, 5},                // no more workers than items
      {8, 0, std::vector<uint64_t>(), 1, 1},
      {3, 100, std::vector<uint64_t>(1000, 1), 3, 768},
  };
  for (const Row& r : rows) {
    Workers w(r.threads);
    MinWork m(r.minWork);
    StepPlan plan = planStep(r.work);
    EXPECT_EQ(plan.workers, r.workers) << r.threads << " threads, " << r.work.size() << " items";
    ASSERT_EQ(plan.bounds.size(), r.ranges + 1);
    EXPECT_EQ(plan.bounds, splitByWork(r.work, r.ranges));
  }
}

TEST(RunWorkers, EveryWorkerOnce) {
  for (int n : {1, 2, 3, 8}) {
    std::mutex m;
    std::multiset<int> seen;
    std::set<std::thread::id> threads;
    int ran = runWorkers(n, [&](int w) {
      std::lock_guard<std::mutex> lock(m);
      seen.insert(w);
      threads.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(ran, n);
    std::multiset<int> want;
    for (int w = 0; w < n; ++w) want.insert(w);
    EXPECT_EQ(seen, want);
    EXPECT_EQ(threads.size(), static_cast<size_t>(n));
  }
}

// Every step runs on the same threads: a pool kept from step to step, not threads started for each.
TEST(RunWorkers, StepsShareOnePool) {
  std::mutex m;
  std::set<long> threads;  // kernel thread ids, which are not reused soon, unlike std::thread::id
  for (int step = 0; step < 50; ++step)
    runWorkers(1 + step % 4, [&](int) {
      const long tid = syscall(SYS_gettid);
      std::lock_guard<std::mutex> lock(m);
      threads.insert(tid);
    });
  EXPECT_LE(threads.size(), size_t(4));
}

// A step started inside a worker of another is done whole by that worker.
TEST(RunWorkers, StepInsideAStepRunsOnItsWorker) {
  std::atomic<int> inner{0};
  std::atomic<bool> elsewhere{false};
  runWorkers(3, [&](int) {
    const std::thread::id outer = std::this_thread::get_id();
    const int ran = runWorkers(4, [&](int w) {
      if (std::this_thread::get_id() != outer || w != 0) elsewhere = true;
      ++inner;
    });
    EXPECT_EQ(ran, 1);
  });
  EXPECT_EQ(inner.load(), 3);
  EXPECT_FALSE(elsewhere.load());
}

// Memory running out in any worker reaches the caller as std::bad_alloc, after every worker has returned.
TEST(RunWorkers, ExceptionOfAWorkerReachesTheCaller) {
  for (int n : {1, 2, 4}) {
    for (int thrower = 0; thrower < n; ++thrower) {
      std::atomic<int> returned{0};
      EXPECT_THROW(runWorkers(n,
                              [&](int w) {
                                if (w == thrower) throw std::bad_alloc();
                                ++returned;
                              }),
                   std::bad_alloc)
          << n << " workers, worker " << thrower << " throws";
      EXPECT_EQ(returned.load(), n - 1);
    }
  }
}

// Each worker counts what it did in its own state; together they did every item exactly once.
struct Visits {
  std::vector<uint32_t> hits;
  uint64_t sum = 0;
  std::vector<size_t> order;  // range starts, in the order this worker took them
};

std::thread::id gCallerId;
size_t gLastDone = 0;
bool gProgressElsewhere = false;
void recordProgress(size_t done, size_t total) {
  if (std::this_thread::get_id() != gCallerId) gProgressElsewhere = true;
  EXPECT_LE(done, total);
  EXPECT_GE(done, gLastDone);
  gLastDone = done;
}

TEST(ParallelFor, EveryItemOnceAtAnyWorkerCount) {
  std::srand(7);
  for (int n : {1, 2, 3, 8}) {
    Workers workers(n);
    for (int round = 0; round < 20; ++round) {
      const size_t items = static_cast<size_t>(std::rand() % 3000);
      std::vector<uint64_t> work(items);
      for (auto& w : work) w = 1 + std::rand() % 1000;
      MinWork everyStep(0);
      const StepPlan plan = planStep(work);
      EXPECT_EQ(plan.workers, std::min<int>(n, static_cast<int>(std::max<size_t>(items, 1))));
      gCallerId = std::this_thread::get_id();
      gLastDone = 0;
      gProgressElsewhere = false;
      auto states = parallelFor(
          plan, [&] { return Visits{std::vector<uint32_t>(items, 0), 0, {}}; },
          [&](Visits& v, size_t b, size_t e) {
            v.order.push_back(b);
            for (size_t i = b; i < e; ++i) {
              ++v.hits[i];
              v.sum += work[i];
            }
          },
          recordProgress);
      ASSERT_GE(states.size(), 1u);
      EXPECT_LE(states.size(), static_cast<size_t>(n));
      uint64_t sum = 0, want = 0;
      std::vector<uint32_t> hits(items, 0);
      for (const Visits& v : states) {
        sum += v.sum;
        for (size_t i = 0; i < items; ++i) hits[i] += v.hits[i];
      }
      for (uint64_t w : work) want += w;
      EXPECT_EQ(sum, want);
      EXPECT_EQ(hits, std::vector<uint32_t>(items, 1));
      EXPECT_FALSE(gProgressElsewhere);
      if (n == 1) {  // one worker: the ranges in order, on the calling thread
        ASSERT_EQ(states.size(), 1u);
        EXPECT_TRUE(std::is_sorted(states[0].order.begin(), states[0].order.end()));
        EXPECT_EQ(gLastDone, want);  // progress counts work
      }
    }
  }
}

TEST(ParallelFor, NoRangesStillMakesOneState) {
  Workers workers(4);
  int made = 0;
  auto states = parallelFor(StepPlan{{}, 4, {}}, [&] { return ++made; }, [](int&, size_t, size_t) {});
  EXPECT_EQ(made, 1);
  EXPECT_EQ(states.size(), 1u);
}

// States kept across steps: worker w of every step works with the same state, which it alone touches
// while the step runs, and which keeps what earlier steps left in it.
TEST(ParallelFor, PerWorkerStatesAreKeptAcrossSteps) {
  for (int n : {1, 2, 5}) {
    Workers workers(n);
    struct State {
      std::vector<size_t> items;  // every item this state was given, over all steps
      std::atomic<int> inUse{0};
      State() = default;
      State(State&& o) noexcept : items(std::move(o.items)) {}
    };
    PerWorker<State> kept;
    const uint64_t savedMin = stepMinWork();
    setStepMinWork(0);  // every worker, even for these few items
    const size_t items = 300;
    std::vector<uint64_t> work(items, 1);
    for (int step = 0; step < 4; ++step) {
      parallelFor(planStep(work), kept, [&](State& st, size_t b, size_t e) {
        EXPECT_EQ(st.inUse.fetch_add(1), 0);  // no two workers share a state
        for (size_t i = b; i < e; ++i) st.items.push_back(i);
        st.inUse.fetch_sub(1);
      });
    }
    setStepMinWork(savedMin);
    EXPECT_EQ(kept.size(), n);
    std::vector<uint32_t> hits(items, 0);
    for (int w = 0; w < kept.size(); ++w)
      for (size_t i : kept.state(w).items) ++hits[i];
    EXPECT_EQ(hits, std::vector<uint32_t>(items, 4)) << n << " workers";  // every step's items, kept
  }
}

}  // namespace

// A progress hook that asks the step to stop and throws (the Python module's Ctrl-C): the exception reaches
// the caller once every worker has returned, and no worker takes a range after the request. Without the
// request the other workers would go on to the step's end.
struct StopNow {};
std::atomic<int> gHookCalls{0};
void stopAtSecondCall(size_t, size_t) {
  if (++gHookCalls == 2) {
    requestStop(true);
    throw StopNow{};
  }
}

TEST(ParallelFor, StopRequestEndsTheStep) {
  for (int workers : {1, 2, 4}) {
    gHookCalls = 0;
    std::atomic<size_t> taken{0}, takenAfter{0};
    const size_t items = 4096;
    StepPlan plan = equalPlan(items, workers);
    plan.bounds.clear();  // one item per range
    for (size_t k = 0; k <= items; ++k) plan.bounds.push_back(k);
    EXPECT_THROW(parallelFor(
                     plan, [] { return 0; },
                     [&](int&, size_t, size_t) {
                       ++taken;
                       if (stopRequested()) ++takenAfter;
                       std::this_thread::sleep_for(std::chrono::microseconds(50));
                     },
                     stopAtSecondCall),
                 StopNow)
        << workers << " workers";
    EXPECT_TRUE(stopRequested());
    requestStop(false);
    // Each worker finishes the range it holds when the request comes, and takes no other.
    EXPECT_LE(takenAfter.load(), static_cast<size_t>(workers)) << workers << " workers";
    EXPECT_LT(taken.load(), items / 2) << workers << " workers";
    // A step after the request is cleared runs whole.
    std::atomic<size_t> all{0};
    parallelFor(plan, [] { return 0; }, [&](int&, size_t b, size_t e) { all += e - b; });
    EXPECT_EQ(all.load(), items);
  }
}
