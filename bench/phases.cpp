// ubphases: the wall time of each phase of an exact count, as ubcount runs it (modes 1 and 2).
//
//   ubphases MODE T VERTICES EDGES [--reading]
//
// Prints one line: "reading MS ordering MS walk MS count N", where reading is the vertex file and the
// edge file read as the mode reads them (lines below T skipped, the lists left to the ordering pass),
// ordering is the ordering pass (vertex priority for mode 1, edge probability for mode 2), and walk is
// the count; with --reading it stops after reading. Workers: UBCOUNT_THREADS, as for ubcount.
// bench/scaling.sh runs it beside ubcount.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/driver.h"
#include "exact/exact.h"
#include "graph/graph.h"
#include "graph/load.h"

int main(int argc, char** argv) {
  const bool readingOnly = argc == 6 && std::string(argv[5]) == "--reading";
  if ((argc != 5 && !readingOnly) || (std::string(argv[1]) != "1" && std::string(argv[1]) != "2")) {
    std::fprintf(stderr, "usage: ubphases MODE(1 or 2) T VERTICES EDGES [--reading]\n");
    return 2;
  }
  if (!threadsFromEnvironment()) return 1;
  const bool byProbability = std::string(argv[1]) == "2";
  const double t = std::strtod(argv[2], nullptr);
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  const auto start = Clock::now();
  Graph g;
  if (initialiseID(g, argv[3]).status != ReadStatus::Ok) {
    std::fprintf(stderr, "ubphases: %s: cannot be read\n", argv[3]);
    return 1;
  }
  ReadResult edges = initialiseEdgePrune(g, argv[4], t, EdgeLists::Deferred);
  if (edges.status != ReadStatus::Ok) {
    std::fprintf(stderr, "ubphases: %s: cannot be read\n", argv[4]);
    return 1;
  }
  const auto read = Clock::now();
  if (readingOnly) {
    std::printf("reading %.0f edges %zu\n", ms(start, read), g.allEdges.size());
    return 0;
  }
  WarningCount& repeats = edges.warnings.repeatedEdges;
  const RankedGraph ranked =
      byProbability ? initialiseEP(g, edges.skipped, &repeats) : initialiseVP(g, edges.skipped, &repeats);
  const auto ordered = Clock::now();
  const int64_t n = byProbability ? vornaep(ranked, t) : vornavp(ranked, t);
  const auto walked = Clock::now();
  std::printf("reading %.0f ordering %.0f walk %.0f count %lld\n", ms(start, read), ms(read, ordered),
              ms(ordered, walked), static_cast<long long>(n));
  return 0;
}
