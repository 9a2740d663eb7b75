#include "driver/driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <vector>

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

// Prints a failure's fixed line on standard output and ends the process with its status. `detail`, when
// given, says on standard error what is wrong and where; `usage` adds the usage text after it.
[[noreturn]] void fail(const char* message, int status, const std::string& detail = {}, bool usage = false) {
  std::cout << message << '\n' << std::flush;
  if (!detail.empty()) std::cerr << detail << '\n';
  if (usage) std::cerr << usageText();
  std::cerr << std::flush;
  std::exit(status);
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
  for (const std::string& w : describeWarnings(path, r)) std::cerr << w << '\n';
}

constexpr int kRuns = 500;  // runs of the repeated-run modes

// A progress line on standard error, shown only when it is a terminal and redrawn at most five times a
// second; standard output never changes.
class ProgressLine {
 public:
  static ProgressLine& get() {
    static ProgressLine line;
    return line;
  }
  bool shown() const { return shown_; }
  void update(const char* what, size_t done, size_t total) {
    if (!shown_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    double secs = std::chrono::duration<double>(now - begin_).count();
    std::fprintf(stderr, "\r\033[K%s %5.1f%% (%zu of %zu) %.1f s, %.0f/s", what,
                 total ? 100.0 * done / total : 100.0, done, total, secs, secs > 0 ? done / secs : 0.0);
  }
  void clear() {
    if (shown_) std::fprintf(stderr, "\r\033[K");
  }

 private:
  ProgressLine()
      : shown_(isatty(STDERR_FILENO)),
        begin_(std::chrono::steady_clock::now()),
        last_(begin_ - std::chrono::seconds(1)) {}  // the first update shows at once
  bool shown_;
  std::chrono::steady_clock::time_point begin_, last_;
};

void countProgressLine(size_t done, size_t total) { ProgressLine::get().update("wedge work", done, total); }

struct Run {
  int argc;
  char** argv;
  const char* resultsFile() const { return argc == 7 ? argv[6] : nullptr; }
};

// Appends a line to the results file, when one was named.
void record(const Run& run, const std::string& line) {
  if (!run.resultsFile()) return;
  errno = 0;
  if (!writeToFile(line, run.resultsFile())) {
    std::string why = errno ? pathProblem(run.resultsFile(), errno)
                            : "ubcount: " + printablePath(run.resultsFile()) + ": a line was not written whole";
    fail("Invalid File (results)", 5, why);
  }
}

ReadResult loadEdges(const Run& run, bool prune, EdgeLists lists = EdgeLists::ById) {
  ReadResult r = prune ? initialiseEdgePrune(run.argv[4], lists) : initialiseEdge(run.argv[4], lists);
  bool opened = r.status != ReadStatus::CannotOpen;
  checkRead(r, run.argv[4], FileKind::Edges, opened ? "Incorrect Edge File" : "Edges File DNE", opened ? 4 : 3);
  if (lists == EdgeLists::ById) printWarnings(run.argv[4], r);  // else after the ordering pass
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

// Modes 0 to 2: an exact count over the graph loaded by `prune`, ordered by `order`.
void exactMode(const Run& run, const char* banner, bool bannerFirst, bool prune, void (*order)(),
               int64_t (*count)()) {
  int ignored;
  if (run.argc >= 6 && !parseArgInt(run.argv[5], ignored)) {
    errno = 0;
    char* end = nullptr;
    std::strtol(run.argv[5], &end, 10);
    if (end == run.argv[5])  // no number at all, such as a file name; not one beyond 32 bits
      std::cerr << "ubcount: warning: argument 5 " << quoteText(std::string(run.argv[5]))
                << " has no number at its start: modes 0 to 2 do not read a sample size, and a results file is"
                   " argument 6\n";
  }
  if (bannerFirst) std::cout << banner << '\n';
  ReadResult edges = loadEdges(run, prune, EdgeLists::Deferred);  // the ordering pass builds the lists
  if (!bannerFirst) std::cout << banner << '\n';
  order();
  edges.warnings.repeatedEdges = findRankedRepeats(run.argv[4], prune);
  printWarnings(run.argv[4], edges);
  if (ProgressLine::get().shown()) countProgress = countProgressLine;
  int64_t n = count();
  ProgressLine::get().clear();
  std::cout << "UBF Count: " << n << '\n';
}

// The timed window of modes 3 to 6: the estimator call and the writing of its line.
template <class Estimate>
void timedEstimate(Estimate&& estimate) {
  Clock::time_point neststart = Clock::now();
  std::cout << "UBF Estimation: ";
  std::cout << estimate() << '\n';
  Clock::time_point neststop = Clock::now();
  std::cout << "Sample Time: " << elapsedMs(neststart, neststop) << '\n';
}

enum class Population { Vertices, Edges };

size_t populationSize(Population p) { return p == Population::Vertices ? vID.size() : allEdges.size(); }
const char* populationName(Population p) { return p == Population::Vertices ? "vertex lines" : "edges"; }

// Modes 3, 4, 13 and 14: UBS-V or UBS-E once, or 500 times into the results file.
void ubsMode(const Run& run, const char* banner, Population pop, long double (*estimator)(int32_t),
             bool repeated) {
  int sampleSize = readSampleSize(run);
  loadEdges(run, false);
  checkSampleSize(run, sampleSize, populationSize(pop), populationName(pop));
  if (!repeated) {
    std::cout << banner << '\n';
    timedEstimate([&] { return estimator(sampleSize); });
    return;
  }
  for (int i = 1; i <= kRuns; ++i) {
    ProgressLine::get().update("runs", i - 1, kRuns);
    std::cout << "Sample: " << i << '\n';
    Clock::time_point neststart = Clock::now();
    long double nestcount = estimator(sampleSize);
    Clock::time_point neststop = Clock::now();
    record(run, ubsLine(i, nestcount, elapsedMs(neststart, neststop)));
  }
  ProgressLine::get().clear();
}

// Modes 5, 6, 15 and 16: alpha times PES-V or PES-E, once or 500 times into the results file.
void pesMode(const Run& run, const char* banner, Population pop, long double (*estimator)(int32_t, double),
             bool repeated) {
  int sampleSize = readSampleSize(run);
  loadEdges(run, false);
  checkSampleSize(run, sampleSize, populationSize(pop), populationName(pop));
  double alpha = propEs();
  std::cout << "Alpha: " << alpha << '\n';
  if (!repeated) {
    std::cout << banner << '\n';
    timedEstimate([&] { return estimator(sampleSize, alpha); });
    return;
  }
  for (int i = 1; i <= kRuns; ++i) {
    ProgressLine::get().update("runs", i - 1, kRuns);
    std::cout << "Sample: " << i << '\n';
    Clock::time_point neststart = Clock::now();
    double nestalpha = propEs();
    long double nestcount = estimator(sampleSize, nestalpha);
    Clock::time_point neststop = Clock::now();
    record(run, pesLine(i, nestalpha, nestcount, elapsedMs(neststart, neststop)));
  }
  ProgressLine::get().clear();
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

bool writeToFile(const std::string& s, const char* filename) {
  int fd = ::open(filename, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::string line = s + '\n';
  ssize_t n;
  do n = ::write(fd, line.data(), line.size());
  while (n < 0 && errno == EINTR);
  bool whole = n == static_cast<ssize_t>(line.size());
  return (::close(fd) == 0) && whole;
}

std::string ubsLine(int run, long double estimate, long long ms) {
  return format("%d,%Lf,%lld", run, estimate, ms);
}

std::string pesLine(int run, double alpha, long double estimate, long long ms) {
  return format("%d,%f,%Lf,%lld", run, alpha, estimate, ms);
}

int runUbcount(int argc, char** argv) {
  if (argc < 5 || argc > 7) {
    bool help = argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0);
    fail("Insufficient Args", 1,
         help ? "" : "ubcount: " + std::to_string(argc - 1) + (argc == 2 ? " argument" : " arguments") +
                         ", 4 to 6 needed",
         true);
  }
  Run run{argc, argv};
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
  if (run.resultsFile()) {
    int fd = ::open(run.resultsFile(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) fail("Invalid File (results)", 5, pathProblem(run.resultsFile(), errno));
    ::close(fd);
  }
  std::srand(seed);
  Clock::time_point start = Clock::now();
  ReadResult vertices = initialiseID(argv[3]);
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
  std::cout << "Total Runtime: " << duration << '\n';
  record(run, "Total Runtime: " + std::to_string(duration));
  std::cout << std::flush;
  return 0;
}
