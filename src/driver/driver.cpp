#include "driver/driver.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <new>
#include <vector>

#include "driver/modes.h"
#include "driver/output.h"
#include "driver/progress.h"
#include "driver/team.h"
#include "exact/exact.h"
#include "exact/work.h"
#include "files/same.h"
#include "graph/graph.h"
#include "graph/load.h"
#include "graph/ranked.h"
#include "messages/messages.h"
#include "proportion/proportion.h"
#include "sampling/sampling.h"
#include "text/numbers.h"

namespace {

using Clock = std::chrono::system_clock;

// The timer of every timed window: whole milliseconds since it was made, cut toward zero, on the system's
// real-time clock.
class Stopwatch {
 public:
  long long ms() const { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count(); }

 private:
  Clock::time_point start_ = Clock::now();
};

constexpr int kRuns = 500;  // runs of the repeated-run modes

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

// The processes of the run (one, but for ubcount-mpi).
Team* team = &soloTeam();

// The command line, by position after the program name.
struct Args {
  const char* mode;         // 1
  const char* threshold;    // 2
  const char* vertexFile;   // 3
  const char* edgeFile;     // 4
  const char* sampleSize;   // 5, or nullptr when absent
  const char* resultsFile;  // 6, or nullptr when absent (and on every process but the leading one)
};

Args argsOf(int argc, char** argv) {
  return Args{argv[1], argv[2], argv[3], argv[4], argc > 5 ? argv[5] : nullptr,
              argc > 6 && team->leads() ? argv[6] : nullptr};
}

// Appends a line to the results file, when one was named.
void record(const Args& args, const std::string& line) {
  if (!args.resultsFile) return;
  errno = 0;
  if (!writeToFile(line)) {
    std::string why = errno ? pathProblem(args.resultsFile, errno)
                            : "ubcount: " + printablePath(args.resultsFile) + ": a line was not written whole";
    fail("Invalid File (results)", 5, why);
  }
}

// Loads the edge file with the mode's reader; prints its warnings unless the ordering pass has more of
// them to find. The exact modes' ordering pass builds their own lists.
ReadResult loadEdges(const Args& args, const Mode& m, Graph& g, double t) {
  const EdgeLists lists = m.order != Order::None ? EdgeLists::Deferred : EdgeLists::ById;
  stage("the edge list and the neighbour lists from the edge file (%llu bytes)", fileSize(args.edgeFile));
  progressStart("loading edges");
  ReadResult r = team->readEdges(g, args.edgeFile, m.reader == EdgeReader::Thresholded, t, lists);
  progressEnd();
  bool opened = r.status != ReadStatus::CannotOpen;
  checkRead(r, args.edgeFile, FileKind::Edges, opened ? "Incorrect Edge File" : "Edges File DNE", opened ? 4 : 3);
  if (lists == EdgeLists::ById) printWarnings(args.edgeFile, r);
  return r;
}

void printBanner(const Mode& m, BannerAt at) {
  if (m.banner && m.bannerAt == at) printLine(m.banner);
}

// The sample size (argument 5, 1000 when absent), read before the edge file.
int readSampleSize(const Args& args) {
  int sampleSize = 1000;
  if (args.sampleSize && !parseArgInt(args.sampleSize, sampleSize))
    fail("Incorrect Sample Size", 1, argumentProblem(5, "sample size", args.sampleSize, ArgProblem::NotANumber), true);
  // The number at its start is the size, as strtol reads it; text after it (1e3, 0x10, 5x) was most
  // likely meant otherwise, as a field of a file would be.
  char* end = nullptr;
  if (args.sampleSize && (std::strtol(args.sampleSize, &end, 10), *end != '\0'))
    std::fprintf(stderr, "ubcount: warning: argument 5 (sample size): number with text after it, %s, read as %d\n",
                 quoteText(std::string(args.sampleSize)).c_str(), sampleSize);
  return sampleSize;
}

// A sample is drawn without replacement, so it cannot be larger than its population; and sample positions
// are 32-bit, so a population cannot be larger than that.
void checkSampleSize(const Args& args, int sampleSize, size_t population, const char* what) {
  if (population > static_cast<size_t>(INT32_MAX))
    fail("Population Too Large", 1,
         "ubcount: " + std::to_string(population) + " " + what + ": sample positions are 32-bit, at most 2147483647");
  if (sampleSize > 0 && static_cast<size_t>(sampleSize) > population)
    fail("Sample Size Too Large", 1,
         "ubcount: argument 5 (sample size): " + std::to_string(sampleSize) + (args.sampleSize ? "" : ", the default,") +
             " is more than the " + std::to_string(population) + " " + what + " to sample from",
         true);
}

// Modes 0 to 2 do not read argument 5: one with no number at its start (a file name, say) was most likely
// meant as the results file.
void warnIgnoredArgument5(const Args& args) {
  if (!args.sampleSize) return;
  errno = 0;
  char* end = nullptr;
  std::strtol(args.sampleSize, &end, 10);
  if (end != args.sampleSize) return;
  std::fprintf(stderr,
               "ubcount: warning: argument 5 %s has no number at its start: modes 0 to 2 do not read a sample "
               "size, and a results file is argument 6\n",
               quoteText(std::string(args.sampleSize)).c_str());
}

// The ordering pass of the exact modes, which consumes g: whole in one process; in several, each counts
// the degrees of a part of the edges, the team sums them, each builds the rows of its part of the ranks
// and the team gives them to every other. `repeats` gets the repeated edges found, as the whole pass
// finds them.
RankedGraph orderRanks(Graph& g, bool byProbability, const std::vector<SkippedRun>& skipped, WarningCount& repeats) {
  if (team->parts() == 1)
    return byProbability ? initialiseEP(g, skipped, &repeats) : initialiseVP(g, skipped, &repeats);
  RowShare share;
  share.sumDegrees = [](std::vector<uint64_t>& degrees) { team->sumCounts(degrees); };
  RankedGraph ranked = initialiseShare(g, byProbability, team->part(), team->parts(), share);
  team->exchangeRows(ranked, share);
  repeats = repeatWarning(share.repeats, ranked, skipped);
  return ranked;
}

// Modes 0 to 2: the edge file, the ordering pass (which consumes the loaded graph) and the exact count.
void exactMode(const Args& args, const Mode& m, Graph& g, double t) {
  warnIgnoredArgument5(args);
  printBanner(m, BannerAt::BeforeLoading);
  ReadResult edges = loadEdges(args, m, g, t);
  printBanner(m, BannerAt::AfterLoading);
  const bool byProbability = m.order == Order::EdgeProbability;
  stage("the %s order of %d vertices and %zu edges", byProbability ? "edge-probability" : "vertex-priority",
        g.nodeMap.size(), g.allEdges.size());
  progressStart("ordering", false);
  WarningCount& repeats = edges.warnings.repeatedEdges;
  const RankedGraph ranked = orderRanks(g, byProbability, edges.skipped, repeats);
  progressEnd();
  printWarnings(args.edgeFile, edges);
  stage("the wedge lists of the count over %d vertices and %zu edges", ranked.size(), ranked.nbr.size() / 2);
  progressStart("counting");
  int64_t n = team->countExact(
      ranked.size(), [&](const RankRanges& part) { return m.count(ranked, t, part); },
      [&] { return startSteps(ranked); });
  progressEnd();
  printLine("UBF Count: " + std::to_string(n));
}

// A number as the console shows it: general notation with 6 significant digits (printf's %Lg).
std::string general(long double x) {
  char buf[64];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 6).ptr);
}

// The estimate of the mode's estimator over g.
long double estimate(const Mode& m, const Graph& g, double t, int32_t sampleSize, double alpha, SampleScratch& s) {
  return estimateWith(m, g, t, sampleSize, alpha, s, team->sampleCounter());
}

// Modes 3 to 6 and 13 to 16: the sample size, the edge file, alpha when the mode has it, then one timed
// estimate, or 500 runs (a fresh alpha and an estimate each, timed together) into the results file. One
// scratch serves every run.
void estimatorMode(const Args& args, const Mode& m, Graph& g, double t) {
  const int sampleSize = readSampleSize(args);
  loadEdges(args, m, g, t);
  const bool vertices = m.population == Population::Vertices;
  const size_t population = vertices ? g.vID.size() : g.allEdges.size();
  checkSampleSize(args, sampleSize, population, vertices ? "vertex lines" : "edges");
  // Alpha's trials draw edge positions, 32-bit too, whatever the population of the sample.
  if (m.alpha && vertices) checkSampleSize(args, 0, g.allEdges.size(), "edges");
  SampleScratch scratch;
  // Only the leading process draws the samples and alpha's trials, and forms the estimate.
  scratch.draws = team->leads();
  double alpha = 0;
  if (m.alpha) {
    stage("alpha's trials over %zu edges", g.allEdges.size());
    alpha = scratch.draws ? propEs(g, t, scratch.trial) : 0;
    printLine("Alpha: " + general(alpha));
  }
  printBanner(m, BannerAt::AfterLoading);
  if (!m.repeated) {
    stage("the vertex or edge counts of a sample of %d (population %zu)", sampleSize, population);
    Stopwatch sampleClock;
    progressStart("estimating");
    long double result = estimate(m, g, t, sampleSize, alpha, scratch);
    progressEnd();
    printLine("UBF Estimation: " + general(result));
    printLine("Sample Time: " + std::to_string(sampleClock.ms()));
    return;
  }
  progressStart("runs");
  for (int i = 1; i <= kRuns; ++i) {
    printLine("Sample: " + std::to_string(i));
    stage("the vertex or edge counts of run %d's sample of %d (population %zu)", i, sampleSize, population);
    currentRun = i;
    progressShare(static_cast<double>(i - 1) / kRuns);
    // The run's alpha, estimate and time (the "nest" is one run of the repeated modes).
    Stopwatch runClock;
    const double nestalpha = m.alpha && scratch.draws ? propEs(g, t, scratch.trial) : 0;
    const long double nestcount = estimate(m, g, t, sampleSize, nestalpha, scratch);
    const long long nestduration = runClock.ms();
    record(args, m.alpha ? pesLine(i, nestalpha, nestcount, nestduration) : ubsLine(i, nestcount, nestduration));
  }
  currentRun = 0;
  progressEnd();
}

// One run after the argument count; returns the status of a run that did not fail.
int runMode(const Args& args) {
  int proc;
  double t = 0;
  if (!parseArgInt(args.mode, proc))
    fail("Wrong Proc", 1, argumentProblem(1, "mode", args.mode, ArgProblem::NotANumber), true);
  if (!parseArgThreshold(args.threshold, t))
    fail("Incorrect Threshold", 1, argumentProblem(2, "threshold", args.threshold, ArgProblem::NotANumber), true);
  if (t < 0 || t > 1)
    fail("Incorrect Threshold", 1, argumentProblem(2, "threshold", args.threshold, ArgProblem::OutOfRange), true);
  if (!threadsFromEnvironment()) fail("Incorrect Thread Count", 1);
  // Seeded from UBCOUNT_SEED when it is set, else from the current time in seconds.
  unsigned seed = static_cast<unsigned>(std::time(nullptr));
  if (const char* s = std::getenv("UBCOUNT_SEED"); s && !parseSeed(s, seed))
    fail("Incorrect Seed", 1,
         "ubcount: UBCOUNT_SEED: " + quoteText(std::string(s)) + " is not a decimal integer from 0 to " +
             std::to_string(UINT_MAX));
  refuseSharedFiles(args.vertexFile, args.edgeFile, args.resultsFile, "results file", "Invalid File (results)");
  if (args.resultsFile && !openResults(args.resultsFile))
    fail("Invalid File (results)", 5, pathProblem(args.resultsFile, errno));
  std::srand(seed);
  Stopwatch total;
  if (progressShown()) {
    loadProgress = loadProgressLine;
    countProgress = countProgressLine;
    sampleProgress = sampleProgressLine;
  }
  stage("the vertex table from the vertex file (%llu bytes)", fileSize(args.vertexFile));
  progressStart("loading vertices");
  Graph g;  // the one graph of the run, handed to every kernel
  ReadResult vertices = team->readVertices(g, args.vertexFile);
  progressEnd();
  checkRead(vertices, args.vertexFile, FileKind::Vertices, "Invalid File (vertices)", 2);
  printWarnings(args.vertexFile, vertices);

  const Mode* m = findMode(proc);
  if (!m) fail("Wrong Proc", 1, argumentProblem(1, "mode", args.mode, ArgProblem::NotAMode), true);
  if (m->exact()) exactMode(args, *m, g, t);
  else estimatorMode(args, *m, g, t);

  const long long duration = total.ms();
  printLine("Total Runtime: " + std::to_string(duration));
  record(args, "Total Runtime: " + std::to_string(duration));
  return 0;
}

// A number as the results file holds it: fixed notation with six decimals (printf's %f and %Lf), every
// integer digit kept (the largest long double has 4933).
template <class T>
std::string fixed6(T x) {
  char buf[5000];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 6).ptr);
}

}  // namespace

// Prints a failure's fixed line and ends the run with its status (runGuarded returns it). `detail`, when given, says on standard
// error what is wrong and where; `usage` adds the usage text after it.
[[noreturn]] void fail(const char* message, int status, const std::string& detail, bool usage) {
  team->failing(message, detail);
  printLine(message);
  progressEnd();  // the detail goes where the progress line was
  if (!detail.empty()) std::fprintf(stderr, "%s\n", detail.c_str());
  if (usage) std::fputs(usageText().c_str(), stderr);
  endRun(status);
}

// The file-system failure of a path: "TOOL: PATH: reason".
std::string pathProblem(const char* path, int error) {
  return std::string(toolName) + ": " + printablePath(path) + ": " + std::strerror(error);
}

void refuseSharedFiles(const char* vertexFile, const char* edgeFile, const char* output, const char* outputName,
                       const char* outputMessage) {
  const std::string tool = std::string(toolName) + ": ";
  if (fileIdOf(vertexFile).sameStream(fileIdOf(edgeFile)))
    fail("Same Input Twice", 1,
         tool + "the vertex file " + printablePath(vertexFile) + " and the edge file " + printablePath(edgeFile) +
             " are one stream (a pipe, a FIFO or a device), which only one of them can read");
  if (!output) return;
  const int input = overwrittenInput(output, {vertexFile, edgeFile});
  if (input >= 0)
    fail(outputMessage, 5,
         tool + "the " + outputName + " " + printablePath(output) + " is the " + (input == 0 ? "vertex" : "edge") +
             " file " + printablePath(input == 0 ? vertexFile : edgeFile) + ": it would write into an input");
}

// Ends the run when a reader failed.
void checkRead(const ReadResult& r, const char* path, FileKind kind, const char* message, int status) {
  if (r.status != ReadStatus::Ok) fail(message, status, describeFailure(path, kind, r));
}

void printWarnings(const char* path, const ReadResult& r) {
  for (const std::string& w : describeWarnings(path, r)) std::fprintf(stderr, "%s\n", w.c_str());
}

char building[320] = "the command line";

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
  uint64_t v;
  if (!parseDigits(s, UINT_MAX, v)) return false;
  out = static_cast<unsigned>(v);
  return true;
}

std::string ubsLine(int run, long double estimate, long long ms) {
  return std::to_string(run) + "," + fixed6(estimate) + "," + std::to_string(ms);
}

std::string pesLine(int run, double alpha, long double estimate, long long ms) {
  return std::to_string(run) + "," + fixed6(alpha) + "," + fixed6(estimate) + "," + std::to_string(ms);
}

int runGuarded(const std::function<int()>& run) {
  openOutput();
  try {
    return finishRun(run());
  } catch (const RunEnd& end) {
    return finishRun(end.status);
  } catch (const std::bad_alloc&) {
    // What held the memory is gone with the stack; the lines below need none (but what the team is told).
    try {
      team->failing("Out Of Memory", std::string(toolName) + ": out of memory while building " + building);
    } catch (const std::bad_alloc&) {
      team->failing("Out Of Memory", {});
    }
    progressEnd();  // the detail goes where the progress line was
    try {
      printLine("Out Of Memory");
    } catch (const RunEnd& end) {  // standard output failed: that is the run's end
      return finishRun(end.status);
    }
    std::fprintf(stderr, "%s: out of memory while building %s\n", toolName, building);
    return finishRun(7);
  }
}

int runUbcount(int argc, char** argv) { return runUbcount(argc, argv, soloTeam()); }

int runUbcount(int argc, char** argv, Team& processes) {
  team = &processes;
  return team->end(runGuarded([&] {
    if (argc < 5 || argc > 7) {
      bool help = argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0);
      fail("Insufficient Args", 1,
           help ? "" : "ubcount: " + std::to_string(argc - 1) + (argc == 2 ? " argument" : " arguments") +
                           ", 4 to 6 needed",
           true);
    }
    return runMode(argsOf(argc, argv));
  }));
}
