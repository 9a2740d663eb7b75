// ubphases: the wall time of each phase of an exact count (modes 1 and 2), one line.
//
//   ubphases MODE T VERTEXFILE EDGEFILE        (MODE 1 or 2; workers from UBCOUNT_THREADS)
//
// Runs what ubcount runs for the mode (the thresholded reader with the lists left to the ordering pass,
// the vertex-priority or edge-probability order, the count) and prints one line:
//   read S order S count S peak-before-count MIB count N
// the seconds of reading, of the ordering pass and of the count, the resident peak after the ordering
// pass, and the count. Built against any commit of the tool whose ordering passes have these names.
#include <sys/resource.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exact/exact.h"
#include "graph/graph.h"
#include "graph/load.h"
#include "parallel/parallel.h"

namespace {

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double peakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || (std::string(argv[1]) != "1" && std::string(argv[1]) != "2")) {
    std::fprintf(stderr, "usage: ubphases MODE T VERTEXFILE EDGEFILE   (MODE 1 or 2)\n");
    return 1;
  }
  const bool ep = std::string(argv[1]) == "2";
  const double t = std::strtod(argv[2], nullptr);
  if (const char* w = std::getenv("UBCOUNT_THREADS")) setThreadCount(std::max(1, std::atoi(w)));
  auto start = std::chrono::steady_clock::now();
  Graph store;
  if (initialiseID(store, argv[3]).status != ReadStatus::Ok) {
    std::fprintf(stderr, "ubphases: %s: cannot read the vertex file\n", argv[3]);
    return 2;
  }
  ReadResult edges = initialiseEdgePrune(store, argv[4], t, EdgeLists::Deferred);
  if (edges.status != ReadStatus::Ok) {
    std::fprintf(stderr, "ubphases: %s: cannot read the edge file\n", argv[4]);
    return 2;
  }
  const double read = since(start);
  start = std::chrono::steady_clock::now();
  WarningCount& repeats = edges.warnings.repeatedEdges;
  const RankedGraph g = ep ? initialiseEP(store, edges.skipped, &repeats) : initialiseVP(store, edges.skipped, &repeats);
  const double order = since(start);
  const double peak = peakMiB();
  start = std::chrono::steady_clock::now();
  const int64_t count = ep ? vornaep(g, t) : vornavp(g, t);
  const double walk = since(start);
  std::printf("read %.3f order %.3f count %.3f peak-before-count %.0f count %" PRId64 "\n", read, order, walk, peak,
              count);
  return 0;
}
