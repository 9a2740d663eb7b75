// The command line's work after loading, timed apart from the loading: what `ubcount MODE t` does once
// the files are read (the ordering pass and the exact count, or one estimate), through the same library
// calls as the driver, for the side-by-side runs of the Python module (bench/python_calls.py).
//
//   ubafterload MODE T VERTICES EDGES [SAMPLES]     prints "load S s, work S s" on standard error
//
// Modes 0 to 2 load as the driver does (lists deferred; 1 and 2 thresholded), modes 3 to 6 with the lists
// in id order, seeded 1.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "driver/driver.h"
#include "driver/modes.h"
#include "exact/exact.h"
#include "graph/load.h"
#include "proportion/proportion.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: ubafterload MODE T VERTICES EDGES [SAMPLES]\n");
    return 1;
  }
  if (!threadsFromEnvironment()) return 1;
  const Mode* m = findMode(std::atoi(argv[1]));
  if (!m) return 1;
  const double t = std::atof(argv[2]);
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  Graph g;
  if (initialiseID(g, argv[3]).status != ReadStatus::Ok) return 2;
  const EdgeLists lists = m->exact() ? EdgeLists::Deferred : EdgeLists::ById;
  const ReadResult r = m->reader == EdgeReader::Thresholded ? initialiseEdgePrune(g, argv[4], t, lists)
                                                            : initialiseEdge(g, argv[4], lists);
  if (r.status != ReadStatus::Ok) return 4;
  const auto loaded = Clock::now();
  double result;
  if (m->exact()) {
    const RankedGraph ranked = m->order == Order::EdgeProbability ? initialiseEP(g) : initialiseVP(g);
    result = static_cast<double>(m->count(ranked, t, RankRanges{{0, ranked.size()}}));
  } else {
    std::srand(1);
    SampleScratch scratch;
    const double alpha = m->alpha ? propEs(g, t, scratch.trial) : 0;
    result = static_cast<double>(estimateWith(*m, g, t, argc > 5 ? std::atoi(argv[5]) : 1000, alpha, scratch));
  }
  const auto done = Clock::now();
  std::printf("%g\n", result);
  std::fprintf(stderr, "load %.3f s, work %.3f s\n", std::chrono::duration<double>(loaded - start).count(),
               std::chrono::duration<double>(done - loaded).count());
  return 0;
}
