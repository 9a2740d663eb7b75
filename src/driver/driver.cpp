#include "driver/driver.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "driver/output.h"
#include "driver/progress.h"
#include "exact/exact.h"
#include "graph/diagnostics.h"
#include "graph/graph.h"
#include "proportion/proportion.h"
#include "sampling/sampling.h"

namespace {

using Clock = std::chrono::system_clock;

// Whole milliseconds from a to b, cut toward zero.
long long elapsedMs(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

// Prints a failure's fixed line and ends the run with its status. `detail`, when given, says on standard
// error what is wrong and where; `usage` adds the usage text after it.
[[noreturn]] void fail(const char* message, int status, const std::string& detail = {}, bool usage = false) {
  printLine(message);
  progressEnd();  // the detail goes where the progress line was
  if (!detail.empty()) std::fprintf(stderr, "%s\n", detail.c_str());
  if (usage) std::fputs(usageText().c_str(), stderr);
  endRun(status);
}

// The file-system failure of a path: "ubcount: PATH: reason".
std::string pathProblem(const char* path, int error) {
  return "ubcount: " + printablePath(path) + ": " + std::strerror(error);
}

// Ends the run when a reader failed.
void checkRead(const ReadResult& r, const char* path, FileKind kind, const char* message, int status) {
  if (r.status != ReadStatus::Ok) fail(message, status, describeFailure(path, kind, r));
}

void printWarnings(const char* path, const ReadResult& r) {
  for (const std::string& w : describeWarnings(path, r)) std::fprintf(stderr, "%s\n", w.c_str());
}

constexpr int kRuns = 500;  // runs of the repeated-run modes

// What the run is building, for the detail line of "Out Of Memory" (a fixed buffer: setting it must not
// need memory).
char building[320] = "the command line";
template <class... A>
void stage(const char* fmt, A... args) {
  std::snprintf(building, sizeof building, fmt, args...);
}

unsigned long long fileSize(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<unsigned long long>(st.st_size) : 0;
}

// The progress hooks of the readers, the counters and the estimators. In the repeated-run modes the share
// of a sample is a share of the current run.
int currentRun = 0;
void loadProgressLine(uint64_t done, uint64_t total) { progressCount(done, total); }
void countProgressLine(size_t done, size_t total) { progressCount(done, total); }
void sampleProgressLine(uint64_t done, uint64_t total) {
  double inRun = total ? static_cast<double>(done) / static_cast<double>(total) : 0;
  progressShare(currentRun ? (currentRun - 1 + inRun) / kRuns : inRun);
}

struct Run {
  int argc;
  char** argv;
  const char* resultsFile() const { return argc == 7 ? argv[6] : nullptr; }
};

// Appends a line to the results file, when one was named.
void record(const Run& run, const std::string& line) {
  if (!run.resultsFile()) return;
  errno = 0;
  if (!writeToFile(line)) {
    std::string why = errno ? pathProblem(run.resultsFile(), errno)
                            : "ubcount: " + printablePath(run.resultsFile()) + ": a line was not written whole";
    fail("Invalid File (results)", 5, why);
  }
}

// Loads the edge file; prints its warnings unless the ordering pass has more of them to find.
ReadResult loadEdges(const Run& run, bool prune, EdgeLists lists = EdgeLists::ById) {
  stage("the edge list and the neighbour lists from the edge file (%llu bytes)", fileSize(run.argv[4]));
  progressStart("loading edges");
  ReadResult r = prune ? initialiseEdgePrune(run.argv[4], lists) : initialiseEdge(run.argv[4], lists);
  progressEnd();
  bool opened = r.status != ReadStatus::CannotOpen;
  checkRead(r, run.argv[4], FileKind::Edges, opened ? "Incorrect Edge File" : "Edges File DNE", opened ? 4 : 3);
  if (lists == EdgeLists::ById) printWarnings(run.argv[4], r);
  return r;
}

// The sample size (argument 5, 1000 when absent), read before the edge file.
int readSampleSize(const Run& run) {
  int sampleSize = 1000;
  if (run.argc >= 6 && !parseArgInt(run.argv[5], sampleSize))
    fail("Incorrect Sample Size", 1, argumentProblem(5, "sample size", run.argv[5], ArgProblem::NotANumber), true);
  return sampleSize;
}

// A sample is drawn without replacement, so it cannot be larger than its population; and sample positions
// are 32-bit, so a population cannot be larger than that.
void checkSampleSize(const Run& run, int sampleSize, size_t population, const char* what) {
  if (population > static_cast<size_t>(INT32_MAX))
    fail("Population Too Large", 1,
         "ubcount: " + std::to_string(population) + " " + what + ": sample positions are 32-bit, at most 2147483647");
  if (sampleSize > 0 && static_cast<size_t>(sampleSize) > population)
    fail("Sample Size Too Large", 1,
         "ubcount: argument 5 (sample size): " + std::to_string(sampleSize) + (run.argc >= 6 ? "" : ", the default,") +
             " is more than the " + std::to_string(population) + " " + what + " to sample from",
         true);
}

// Modes 0 to 2 do not read argument 5: one with no number at its start (a file name, say) was most likely
// meant as the results file.
void warnIgnoredArgument5(const Run& run) {
  if (run.argc < 6) return;
  errno = 0;
  char* end = nullptr;
  std::strtol(run.argv[5], &end, 10);
  if (end != run.argv[5]) return;
  std::fprintf(stderr,
               "ubcount: warning: argument 5 %s has no number at its start: modes 0 to 2 do not read a sample "
               "size, and a results file is argument 6\n",
               quoteText(std::string(run.argv[5])).c_str());
}

// Modes 0 to 2: an exact count over the graph loaded by `prune`, ordered by `order`.
void exactMode(const Run& run, const char* banner, bool bannerFirst, bool prune, void (*order)(),
               int64_t (*count)()) {
  warnIgnoredArgument5(run);
  if (bannerFirst) printLine(banner);
  ReadResult edges = loadEdges(run, prune, EdgeLists::Deferred);  // the ordering pass builds the lists
  if (!bannerFirst) printLine(banner);
  stage("the %s order of %d vertices and %zu edges", order == initialiseVP ? "vertex-priority" : "edge-probability",
        nodeMap.size(), allEdges.size());
  progressStart("ordering", false);
  order();
  progressEnd();
  edges.warnings.repeatedEdges = findRankedRepeats(run.argv[4], prune);
  printWarnings(run.argv[4], edges);
  stage("the wedge lists of the count over %d vertices and %zu edges", nodeMap.size(), allEdges.size());
  progressStart("counting");
  int64_t n = count();
  progressEnd();
  printLine("UBF Count: " + std::to_string(n));
}

// A number as the console shows it: general notation with 6 significant digits.
std::string general(long double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%Lg", x);
  return buf;
}

// The timed window of modes 3 to 6: the estimator call and the writing of its line.
template <class Estimate>
void timedEstimate(int sampleSize, size_t population, Estimate&& estimate) {
  stage("the local counts of a sample of %d (population %zu)", sampleSize, population);
  Clock::time_point neststart = Clock::now();
  progressStart("estimating");
  long double x = estimate();
  progressEnd();
  printLine("UBF Estimation: " + general(x));
  Clock::time_point neststop = Clock::now();
  printLine("Sample Time: " + std::to_string(elapsedMs(neststart, neststop)));
}

enum class Population { Vertices, Edges };

size_t populationSize(Population p) { return p == Population::Vertices ? vID.size() : allEdges.size(); }
const char* populationName(Population p) { return p == Population::Vertices ? "vertex lines" : "edges"; }

// The 500 runs of modes 13 to 16: a "Sample: " line, the run, and the results line that runLine(i)
// returns for run i.
template <class RunLine>
void repeatedRuns(const Run& run, int sampleSize, size_t population, RunLine&& runLine) {
  progressStart("runs");
  for (int i = 1; i <= kRuns; ++i) {
    printLine("Sample: " + std::to_string(i));
    stage("the local counts of run %d's sample of %d (population %zu)", i, sampleSize, population);
    currentRun = i;
    progressShare(static_cast<double>(i - 1) / kRuns);
    std::string line = runLine(i);
    record(run, line);
  }
  currentRun = 0;
  progressEnd();
}

// Modes 3, 4, 13 and 14: UBS-V or UBS-E once, or 500 times into the results file.
void ubsMode(const Run& run, const char* banner, Population pop, long double (*estimator)(int32_t),
             bool repeated) {
  int sampleSize = readSampleSize(run);
  loadEdges(run, false);
  size_t population = populationSize(pop);
  checkSampleSize(run, sampleSize, population, populationName(pop));
  if (!repeated) {
    printLine(banner);
    timedEstimate(sampleSize, population, [&] { return estimator(sampleSize); });
    return;
  }
  repeatedRuns(run, sampleSize, population, [&](int i) {
    Clock::time_point neststart = Clock::now();
    long double nestcount = estimator(sampleSize);
    Clock::time_point neststop = Clock::now();
    return ubsLine(i, nestcount, elapsedMs(neststart, neststop));
  });
}

// Modes 5, 6, 15 and 16: alpha times PES-V or PES-E, once or 500 times into the results file.
void pesMode(const Run& run, const char* banner, Population pop, long double (*estimator)(int32_t, double),
             bool repeated) {
  int sampleSize = readSampleSize(run);
  loadEdges(run, false);
  size_t population = populationSize(pop);
  checkSampleSize(run, sampleSize, population, populationName(pop));
  stage("alpha's trials over %zu edges", allEdges.size());
  double alpha = propEs();
  printLine("Alpha: " + general(alpha));
  if (!repeated) {
    printLine(banner);
    timedEstimate(sampleSize, population, [&] { return estimator(sampleSize, alpha); });
    return;
  }
  repeatedRuns(run, sampleSize, population, [&](int i) {
    Clock::time_point neststart = Clock::now();
    double nestalpha = propEs();
    long double nestcount = estimator(sampleSize, nestalpha);
    Clock::time_point neststop = Clock::now();
    return pesLine(i, nestalpha, nestcount, elapsedMs(neststart, neststop));
  });
}

// One run after the argument count; returns the status of a run that did not fail.
int runModes(const Run& run) {
  char** argv = run.argv;
  int proc;
  if (!parseArgInt(argv[1], proc)) fail("Wrong Proc", 1, argumentProblem(1, "mode", argv[1], ArgProblem::NotANumber), true);
  if (!parseArgThreshold(argv[2], t))
    fail("Incorrect Threshold", 1, argumentProblem(2, "threshold", argv[2], ArgProblem::NotANumber), true);
  if (t < 0 || t > 1) fail("Incorrect Threshold", 1, argumentProblem(2, "threshold", argv[2], ArgProblem::OutOfRange), true);
  if (!threadsFromEnvironment()) fail("Incorrect Thread Count", 1);
  // The random source: the seed from UBCOUNT_SEED when it is set, else the calendar time in seconds.
  unsigned seed = static_cast<unsigned>(std::time(nullptr));
  if (const char* s = std::getenv("UBCOUNT_SEED"); s && !parseSeed(s, seed))
    fail("Incorrect Seed", 1,
         "ubcount: UBCOUNT_SEED: " + quoteText(std::string(s)) + " is not a decimal integer from 0 to " +
             std::to_string(UINT_MAX));
  if (run.resultsFile() && !openResults(run.resultsFile()))
    fail("Invalid File (results)", 5, pathProblem(run.resultsFile(), errno));
  std::srand(seed);
  Clock::time_point start = Clock::now();
  if (progressShown()) {
    loadProgress = loadProgressLine;
    countProgress = countProgressLine;
    sampleProgress = sampleProgressLine;
  }
  stage("the vertex table from the vertex file (%llu bytes)", fileSize(argv[3]));
  progressStart("loading vertices");
  ReadResult vertices = initialiseID(argv[3]);
  progressEnd();
  checkRead(vertices, argv[3], FileKind::Vertices, "Invalid File (vertices)", 2);
  printWarnings(argv[3], vertices);

  switch (proc) {  // mode: banner, edge reader, ordering pass, algorithm
    case 0: exactMode(run, "BASELINE", true, false, initialiseVP, ubfc); break;
    case 1: exactMode(run, "VORNA-VP", false, true, initialiseVP, vornavp); break;
    case 2: exactMode(run, "VORNA-EP", false, true, initialiseEP, vornaep); break;
    case 3: ubsMode(run, "UBS-V", Population::Vertices, ubsv, false); break;
    case 4: ubsMode(run, "UBS-E", Population::Edges, ubse, false); break;
    case 5: pesMode(run, "PES-V", Population::Vertices, pesv, false); break;
    case 6: pesMode(run, "PES-E", Population::Edges, pese, false); break;
    case 13: ubsMode(run, nullptr, Population::Vertices, ubsv, true); break;
    case 14: ubsMode(run, nullptr, Population::Edges, ubse, true); break;
    case 15: pesMode(run, nullptr, Population::Vertices, pesv, true); break;
    case 16: pesMode(run, nullptr, Population::Edges, pese, true); break;
    default: fail("Wrong Proc", 1, argumentProblem(1, "mode", argv[1], ArgProblem::NotAMode), true);
  }

  Clock::time_point stop = Clock::now();
  long long duration = elapsedMs(start, stop);
  printLine("Total Runtime: " + std::to_string(duration));
  record(run, "Total Runtime: " + std::to_string(duration));
  return 0;
}

// printf into a string, for the results-file lines.
template <class... A>
std::string format(const char* fmt, A... args) {
  char small[128];
  int n = std::snprintf(small, sizeof small, fmt, args...);
  if (n < static_cast<int>(sizeof small)) return std::string(small, static_cast<size_t>(n));
  std::vector<char> big(static_cast<size_t>(n) + 1);  // huge estimates keep all their digits
  std::snprintf(big.data(), big.size(), fmt, args...);
  return std::string(big.data(), static_cast<size_t>(n));
}

}  // namespace

bool parseArgInt(const char* s, int& out) {
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (end == s || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

bool parseArgThreshold(const char* s, double& out) {
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s, &end);
  if (end == s || (errno == ERANGE && std::isinf(v))) return false;
  out = v;
  return true;
}

bool parseSeed(const char* s, unsigned& out) {
  if (!*s) return false;
  unsigned long long v = 0;
  for (const char* p = s; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + static_cast<unsigned>(*p - '0');
    if (v > UINT_MAX) return false;
  }
  out = static_cast<unsigned>(v);
  return true;
}

std::string ubsLine(int run, long double estimate, long long ms) {
  return format("%d,%Lf,%lld", run, estimate, ms);
}

std::string pesLine(int run, double alpha, long double estimate, long long ms) {
  return format("%d,%f,%Lf,%lld", run, alpha, estimate, ms);
}

int runUbcount(int argc, char** argv) {
  openOutput();
  if (argc < 5 || argc > 7) {
    bool help = argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0);
    fail("Insufficient Args", 1,
         help ? "" : "ubcount: " + std::to_string(argc - 1) + (argc == 2 ? " argument" : " arguments") +
                         ", 4 to 6 needed",
         true);
  }
  try {
    return finishRun(runModes(Run{argc, argv}));
  } catch (const std::bad_alloc&) {
    // What held the memory is gone with the stack; the lines below need none.
    progressEnd();  // the detail goes where the progress line was
    printLine("Out Of Memory");
    std::fprintf(stderr, "ubcount: out of memory while building %s\n", building);
    return finishRun(7);
  }
}
