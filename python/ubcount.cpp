// The Python module `ubcount`: an uncertain bipartite graph held in memory (from the two files or from
// arrays), and the tool's counters, estimators, local counts and peeling over it, with the command line's
// answers.
//
// Every call runs the library's own code: the readers (graph/load.h) or graphFromArrays
// (graph/from_arrays.h) build one store per Graph, which the estimators read as it is; an exact count or
// the local counts order a copy of its edges (storeForOrdering: the edges the mode's reader would keep),
// as the command line orders what it reads; the peeling takes every edge, through ubpeel's steps
// (peel/run.h). The interpreter's lock is released while the library works;
// one call works at a time (the worker count, the random source of the estimators and the progress hooks
// are the process's). Ctrl-C is seen through the progress hooks of the counters, the estimators and the
// peeling's rounds: the hook
// asks the workers to stop (requestStop) and throws, and the call raises KeyboardInterrupt. docs/python.md
// is the user's reference.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "driver/modes.h"
#include "exact/exact.h"
#include "graph/from_arrays.h"
#include "graph/graph.h"
#include "graph/load.h"
#include "local/local.h"
#include "local/order.h"
#include "messages/messages.h"
#include "parallel/parallel.h"
#include "peel/peel.h"
#include "peel/run.h"
#include "proportion/proportion.h"
#include "sampling/sampling.h"

namespace py = pybind11;

namespace {

// ---- one call at a time, Ctrl-C ------------------------------------------------------------------

std::mutex callLock;

// Thrown by the progress hooks when a signal handler raised (Ctrl-C: KeyboardInterrupt); the exception
// it raised waits in `pending` until the call has the interpreter's lock again.
struct Interrupted {};
struct Pending {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* trace = nullptr;
} pending;
std::chrono::steady_clock::time_point lastPoll;

// Runs the interpreter's signal handlers now and then (every 20 ms at most): the counters and estimators
// call it on the calling thread, between ranges of their work.
void pollSignals() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastPoll < std::chrono::milliseconds(20)) return;
  lastPoll = now;
  const PyGILState_STATE held = PyGILState_Ensure();
  const bool raised = PyErr_CheckSignals() != 0;
  if (raised) PyErr_Fetch(&pending.type, &pending.value, &pending.trace);
  PyGILState_Release(held);
  if (raised) {
    requestStop(true);
    throw Interrupted{};
  }
}
void countHook(size_t, size_t) { pollSignals(); }
void sampleHook(uint64_t, uint64_t) { pollSignals(); }
void peelHook(uint64_t, uint64_t, uint64_t) { pollSignals(); }  // after every round of a peeling

// The worker count of a call: `threads`, else UBCOUNT_THREADS as the tools read it, else every hardware
// thread.
int workersOf(std::optional<long long> threads) {
  if (threads) {
    if (*threads < 1 || *threads > INT32_MAX)
      throw py::value_error("threads=" + std::to_string(*threads) + ": a whole number from 1 to 2147483647");
    return static_cast<int>(*threads);
  }
  if (const char* value = std::getenv("UBCOUNT_THREADS")) {
    int n;
    if (!parseThreadCount(value, n))
      throw py::value_error("UBCOUNT_THREADS must be a whole number from 1 to 2147483647, not " +
                            quoteText(std::string(value)));
    return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(std::min<unsigned>(n, INT32_MAX));
}

// Runs work() with the interpreter's lock released, alone, on the call's workers, with the progress hooks
// watching for Ctrl-C; returns what it returns, or raises what a signal handler raised.
template <class Work>
auto release(std::optional<long long> threads, Work work) -> decltype(work()) {
  const int workers = workersOf(threads);
  std::optional<decltype(work())> result;
  {
    py::gil_scoped_release released;
    std::lock_guard<std::mutex> alone(callLock);
    setThreadCount(workers);
    countProgress = countHook;
    sampleProgress = sampleHook;
    lastPoll = std::chrono::steady_clock::now();
    struct Unhook {
      ~Unhook() {
        countProgress = nullptr;
        sampleProgress = nullptr;
        requestStop(false);
      }
    } unhook;
    try {
      result.emplace(work());
    } catch (const Interrupted&) {
    }
  }
  if (!result) {
    PyErr_Restore(pending.type, pending.value, pending.trace);
    pending = Pending();
    throw py::error_already_set();
  }
  return std::move(*result);
}

// ---- errors and warnings ----------------------------------------------------------------------------

// Raises an exception of class `kind` with `args`, its attribute `status` set (the command line's exit
// status for the same failure).
[[noreturn]] void raiseWithStatus(PyObject* kind, const py::tuple& args, int status) {
  py::object error = py::reinterpret_borrow<py::object>(kind)(*args);
  error.attr("status") = status;
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

void warn(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    if (PyErr_WarnEx(PyExc_UserWarning, line.c_str(), 2) != 0) throw py::error_already_set();
}

// The outcome of a reader: OSError (FileNotFoundError, PermissionError, ...) when the file could not be
// opened or read, ValueError with the tool's detail line for a line that cannot be read; `status` as the
// command line's (`opened`: its status once the file is open).
void checkRead(const ReadResult& r, const std::string& path, const py::object& given, FileKind kind, int unopened,
               int opened) {
  if (r.status == ReadStatus::Ok) return;
  const int status = r.status == ReadStatus::CannotOpen ? unopened : opened;
  if (r.fault == LineFault::SystemError)
    raiseWithStatus(PyExc_OSError, py::make_tuple(r.error, std::strerror(r.error), given), status);
  raiseWithStatus(PyExc_ValueError, py::make_tuple(describeFailure(path.c_str(), kind, r)), status);
}

// ---- arguments --------------------------------------------------------------------------------------

void checkThreshold(double t) {
  if (!(t >= 0 && t <= 1)) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", t);
    throw py::value_error(std::string("t = ") + text + " is not a threshold in [0, 1]");
  }
}

const Mode& modeOf(int mode, bool exact) {
  const Mode* m = findMode(mode);
  if (!m || m->repeated || m->exact() != exact)
    throw py::value_error("mode " + std::to_string(mode) + (exact ? " is not an exact mode (0, 1 or 2)"
                                                                   : " is not an estimator (3, 4, 5 or 6)"));
  return *m;
}

unsigned seedOf(std::optional<long long> seed) {
  if (!seed) return std::random_device()();
  if (*seed < 0 || *seed > UINT_MAX)
    throw py::value_error("seed=" + std::to_string(*seed) + ": a whole number from 0 to " + std::to_string(UINT_MAX));
  return static_cast<unsigned>(*seed);
}

// per="vertex" or per="edge": true for "edge".
bool perEdgeOf(const std::string& per) {
  if (per != "vertex" && per != "edge")
    throw py::value_error("per=" + py::repr(py::str(per)).cast<std::string>() + ": \"vertex\" or \"edge\"");
  return per == "edge";
}

// The edge lines of g numbered in 32 bits, as the tools number them (`how`: when, before "they are").
void checkLineNumbers(const Graph& g, const char* how) {
  if (g.allEdges.size() >= kNoLine)
    throw py::value_error(std::to_string(g.allEdges.size()) + " edges: " + how + "they are numbered in 32 bits, at most " +
                          std::to_string(kNoLine - 1));
}

// A one-dimensional array of `dtype` from `x` (a list, an array of another type), copied only when it is
// not one already.
py::array column(const py::handle& x, const char* name, const char* dtype) {
  py::module_ np = py::module_::import("numpy");
  py::array given = np.attr("asarray")(x);
  if (given.ndim() != 1)
    throw py::value_error(std::string(name) + ": a one-dimensional array, not " + std::to_string(given.ndim()) +
                          " dimensions");
  const char kind = given.dtype().kind();
  if (std::strcmp(dtype, "float64") == 0 ? !(kind == 'f' || kind == 'i' || kind == 'u' || given.size() == 0)
                                         : !(kind == 'i' || kind == 'u' || given.size() == 0))
    throw py::type_error(std::string(name) + ": " + (std::strcmp(dtype, "float64") == 0 ? "numbers" : "integer ids") +
                         ", not " + py::str(given.dtype()).cast<std::string>());
  return np.attr("ascontiguousarray")(given, dtype);
}

bool isInt32(const py::handle& x) {
  return py::isinstance<py::array>(x) && py::reinterpret_borrow<py::array>(x).dtype().is(py::dtype::of<int32_t>());
}

// A numpy array that owns `v`.
template <class T>
py::array_t<T> toArray(std::vector<T>&& v) {
  auto* owned = new std::vector<T>(std::move(v));
  py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>(static_cast<py::ssize_t>(owned->size()), owned->data(), owner);
}

// ---- the graph --------------------------------------------------------------------------------------

class PyGraph {
 public:
  Graph g;
  std::string edgePath;  // the edge file as the tools print its path (from_files), else empty

  // Graph(u, v, p, vertices=None).
  static PyGraph fromArrays(const py::object& u, const py::object& v, const py::object& p, const py::object& vertices,
                            std::optional<long long> threads) {
    const bool int32 = isInt32(u) && isInt32(v) && (vertices.is_none() || isInt32(vertices));
    const char* idType = int32 ? "int32" : "int64";
    py::array us = column(u, "u", idType), vs = column(v, "v", idType), ps = column(p, "p", "float64");
    if (us.size() != vs.size() || us.size() != ps.size())
      throw py::value_error("u, v and p must be of one length, not " + std::to_string(us.size()) + ", " +
                            std::to_string(vs.size()) + " and " + std::to_string(ps.size()));
    std::optional<py::array> order;
    if (!vertices.is_none()) order = column(vertices, "vertices", idType);
    const size_t m = static_cast<size_t>(us.size());
    const void *uData = us.data(), *vData = vs.data(), *orderData = order ? order->data() : nullptr;
    const double* pData = static_cast<const double*>(ps.data());
    const size_t orderSize = order ? static_cast<size_t>(order->size()) : 0;
    PyGraph out;
    ArrayResult r = release(threads, [&] {
      auto build = [&](auto id) {
        using Id = decltype(id);
        return graphFromArrays<Id>(out.g, static_cast<const Id*>(uData), static_cast<const Id*>(vData), pData, m,
                                   static_cast<const Id*>(orderData), orderSize);
      };
      return int32 ? build(int32_t()) : build(int64_t());
    });
    if (!r.ok()) throw py::value_error(r.fault);
    ReadResult ids, edges;
    ids.warnings.repeatedIds = r.read.warnings.repeatedIds;
    edges.warnings = r.read.warnings;
    edges.warnings.repeatedIds = WarningCount();
    warn(describeArrayWarnings("vertices", ids));
    warn(describeArrayWarnings("edges", edges));
    return out;
  }

  // Graph.from_files(vertices, edges).
  static PyGraph fromFiles(const py::object& vertexFile, const py::object& edgeFile, std::optional<long long> threads) {
    py::module_ os = py::module_::import("os");
    const std::string vertexPath = os.attr("fsencode")(vertexFile).cast<std::string>();
    const std::string edgePath = os.attr("fsencode")(edgeFile).cast<std::string>();
    PyGraph out;
    ReadResult vertices = release(threads, [&] { return initialiseID(out.g, vertexPath.c_str()); });
    checkRead(vertices, vertexPath, vertexFile, FileKind::Vertices, 2, 2);
    ReadResult edges = release(threads, [&] { return initialiseEdge(out.g, edgePath.c_str(), EdgeLists::ById); });
    checkRead(edges, edgePath, edgeFile, FileKind::Edges, 3, 4);
    out.edgePath = printablePath(edgePath.c_str());
    warn(describeWarnings(vertexPath.c_str(), vertices));
    warn(describeWarnings(edgePath.c_str(), edges));
    return out;
  }

  int64_t count(double t, int mode, std::optional<long long> threads) const {
    checkThreshold(t);
    const Mode& m = modeOf(mode, true);
    return release(threads, [&] {
      Graph h = storeForOrdering(g, m.reader == EdgeReader::Thresholded, t);
      const RankedGraph ranked = m.order == Order::EdgeProbability ? initialiseEP(h) : initialiseVP(h);
      return m.count(ranked, t, RankRanges{{0, ranked.size()}});
    });
  }

  // The checks of the command line's sample size: a population within 32 bits, a sample no larger.
  size_t population(const Mode& m, long long samples) const {
    const bool vertices = m.population == Population::Vertices;
    const size_t n = vertices ? g.vID.size() : g.allEdges.size();
    const char* what = vertices ? "vertices" : "edges";
    if (n > static_cast<size_t>(INT32_MAX) || (m.alpha && g.allEdges.size() > static_cast<size_t>(INT32_MAX)))
      throw py::value_error(std::to_string(n) + " " + what + ": sample positions are 32-bit, at most 2147483647");
    if (samples < 0) throw py::value_error("samples=" + std::to_string(samples) + ": a whole number >= 0");
    if (static_cast<unsigned long long>(samples) > n)
      throw py::value_error("samples=" + std::to_string(samples) + " is more than the " + std::to_string(n) + " " +
                            what + " to sample from");
    return n;
  }

  double estimate(double t, int mode, long long samples, std::optional<long long> seed,
                  std::optional<long long> threads) const {
    checkThreshold(t);
    const Mode& m = modeOf(mode, false);
    population(m, samples);
    const unsigned s = seedOf(seed);
    return release(threads, [&] {
      std::srand(s);
      SampleScratch scratch;
      const double alpha = m.alpha ? propEs(g, t, scratch.trial) : 0;
      return static_cast<double>(estimateWith(m, g, t, static_cast<int32_t>(samples), alpha, scratch));
    });
  }

  // The runs of modes 13 to 16: the same draws from the same seed (for PES the alpha of the "Alpha:" line
  // first, then each run's own).
  py::object estimates(double t, int mode, long long samples, long long runs, std::optional<long long> seed,
                       std::optional<long long> threads) const {
    checkThreshold(t);
    const Mode& m = modeOf(mode > 10 ? mode - 10 : mode, false);
    population(m, samples);
    if (runs < 0) throw py::value_error("runs=" + std::to_string(runs) + ": a whole number >= 0");
    const unsigned s = seedOf(seed);
    auto [values, alphas] = release(threads, [&] {
      std::srand(s);
      SampleScratch scratch;
      if (m.alpha) propEs(g, t, scratch.trial);
      std::vector<double> value, alpha;
      for (long long i = 0; i < runs; ++i) {
        const double a = m.alpha ? propEs(g, t, scratch.trial) : 0;
        value.push_back(static_cast<double>(estimateWith(m, g, t, static_cast<int32_t>(samples), a, scratch)));
        if (m.alpha) alpha.push_back(a);
      }
      return std::make_pair(std::move(value), std::move(alpha));
    });
    if (!m.alpha) return toArray(std::move(values));
    return py::make_tuple(toArray(std::move(values)), toArray(std::move(alphas)));
  }

  double alpha(double t, std::optional<long long> seed, std::optional<long long> threads) const {
    checkThreshold(t);
    if (g.allEdges.size() > static_cast<size_t>(INT32_MAX))
      throw py::value_error(std::to_string(g.allEdges.size()) + " edges: edge positions are 32-bit, at most 2147483647");
    const unsigned s = seedOf(seed);
    return release(threads, [&] {
      std::srand(s);
      DrawnSet trial;
      return propEs(g, t, trial);
    });
  }

  py::object localCounts(double t, const std::string& per, bool expected, std::optional<long long> threads) const {
    checkThreshold(t);
    const bool perEdge = perEdgeOf(per);
    if (perEdge) checkLineNumbers(g, "per edge ");
    LocalOptions options;
    options.per = perEdge ? LocalPer::Edge : LocalPer::Vertex;
    options.expected = expected;
    auto [counts, sums] = release(threads, [&] {
      // Per vertex the thresholded reader's edges, as mode 1; per edge every line (those below t count 0).
      Graph h = storeForOrdering(g, !perEdge, t);
      LocalInput in = orderForLocal(h, t, options.per, {});
      LocalCounts c = ::localCounts(in.graph, t, in.graph.maxT, options, in.lineRanks);
      countLines(in.graph, in.lineRanks, c);
      // Per vertex aligned with the vertex order (a vertex listed twice gets its count twice).
      const size_t n = perEdge ? c.count.size() : in.order.size();
      std::vector<int64_t> count(n);
      std::vector<double> sum(expected ? n : 0);
      for (size_t k = 0; k < n; ++k) {
        const size_t x = perEdge ? k : static_cast<size_t>(in.order[k]);
        count[k] = c.count[x];
        if (expected) sum[k] = c.expectedOf[x].value();
      }
      return std::make_pair(std::move(count), std::move(sum));
    });
    if (!expected) return toArray(std::move(counts));
    return py::make_tuple(toArray(std::move(counts)), toArray(std::move(sums)));
  }

  // The bitruss number of every edge or the tip number of every vertex, through ubpeel's steps over every
  // edge (storeForOrdering without pruning: what its full reader keeps).
  py::array_t<int64_t> peel(double t, const std::string& per, std::optional<long long> threads) const {
    checkThreshold(t);
    const bool perEdge = perEdgeOf(per);
    checkLineNumbers(g, "");
    PeelRunOptions options;
    options.perVertex = !perEdge;
    options.peel.progress = peelHook;
    PeelRun run = release(threads, [&] {
      Graph h = storeForOrdering(g, false, t);
      return peelOrdered(orderForPeel(h, t), t, options);
    });
    if (run.oddLine) {
      // ubpeel's detail line; from arrays the edge's position (from 0) in place of the file's line.
      const std::string where = edgePath.empty() ? "edges: position " + std::to_string(*run.oddLine)
                                                 : edgePath + ":" + std::to_string(*run.oddLine + 1);
      raiseWithStatus(PyExc_ValueError, py::make_tuple("ubpeel: " + where + ": " + oddCycleText(run)), 4);
    }
    if (perEdge) return toArray(std::move(run.number));
    // Aligned with the vertex order (a vertex listed twice gets its number twice).
    std::vector<int64_t> number(run.order.size());
    for (size_t k = 0; k < number.size(); ++k) number[k] = run.number[static_cast<size_t>(run.order[k])];
    return toArray(std::move(number));
  }

  py::array_t<int32_t> vertices() const {
    std::vector<int32_t> ids(g.vID.size());
    for (size_t k = 0; k < ids.size(); ++k) ids[k] = g.nodeMap.ids[static_cast<size_t>(g.vID[k])];
    return toArray(std::move(ids));
  }

  py::tuple edges() const {
    const size_t m = g.allEdges.size();
    std::vector<int32_t> u(m), v(m);
    std::vector<double> p(m);
    for (size_t k = 0; k < m; ++k) {
      const Edge& e = g.allEdges[k];
      u[k] = g.nodeMap.ids[static_cast<size_t>(e.n1)];
      v[k] = g.nodeMap.ids[static_cast<size_t>(e.n2)];
      p[k] = e.prob;
    }
    return py::make_tuple(toArray(std::move(u)), toArray(std::move(v)), toArray(std::move(p)));
  }

  std::string repr() const {
    return "<ubcount.Graph: " + std::to_string(g.vID.size()) + " vertices, " + std::to_string(g.allEdges.size()) +
           " edges>";
  }
};

}  // namespace

PYBIND11_MODULE(ubcount, module) {
  module.doc() =
      "Butterflies of an uncertain bipartite graph: the exact counts, the estimates, the local counts and the "
      "bitruss and tip numbers of the ubcount tools, over a graph held in memory (read from the tools' two files, or built from arrays).\n\n"
      "Every call takes threads= (default: UBCOUNT_THREADS, else every hardware thread), releases the "
      "interpreter's lock while it works (one call works at a time) and stops with KeyboardInterrupt on "
      "Ctrl-C. docs/python.md of the ubcount sources is the reference.";
  using namespace pybind11::literals;
  const auto none = py::none();
  py::class_<PyGraph>(module, "Graph",
                      "An uncertain bipartite graph: vertex ids in a vertex order, and edges (u, v, p) between them, "
                      "each present with probability p.")
      .def(py::init(&PyGraph::fromArrays), "u"_a, "v"_a, "p"_a, "vertices"_a = none, py::kw_only(), "threads"_a = none,
           "Graph(u, v, p, vertices=None): edge k joins ids u[k] and v[k] with probability p[k] (three arrays "
           "or lists of one length: ids as int32 or int64 within 32 bits, probabilities in [0, 1]). vertices: "
           "the vertex order (ids; default every id of u and v once, ascending); an id given twice is one "
           "vertex that the estimators and the counters take twice, as a vertex file's repeated line. Raises "
           "ValueError naming the first bad position; warns (UserWarning) of repeated ids, repeated edges and "
           "loops as the tools do.")
      .def_static("from_files", &PyGraph::fromFiles, "vertices"_a, "edges"_a, py::kw_only(), "threads"_a = none,
                  "Graph.from_files(vertices, edges): the graph of the tools' vertex file and edge file, read by "
                  "their readers. A line that cannot be read raises ValueError with the tool's detail line "
                  "(path, line, what is wrong) and .status, the command line's exit status (2: vertex file, 4: "
                  "edge file); a file that cannot be opened, FileNotFoundError or another OSError (.status 2 "
                  "or 3). The tools' warnings (repeated ids, repeated edges, loops, text after a number) come "
                  "as UserWarning.")
      .def("count", &PyGraph::count, "t"_a, "mode"_a = 1, py::kw_only(), "threads"_a = none,
           "count(t, mode=1) -> int: the exact number of butterflies of probability >= t, as `ubcount mode t` "
           "prints it (mode 0 BASELINE, 1 VORNA-VP, 2 VORNA-EP).")
      .def("estimate", &PyGraph::estimate, "t"_a, "mode"_a = 4, "samples"_a = 1000, "seed"_a = none, py::kw_only(),
           "threads"_a = none,
           "estimate(t, mode=4, samples=1000, seed=None) -> float: an estimate of count(t) (mode 3 UBS-V, 4 "
           "UBS-E, 5 PES-V, 6 PES-E) from a sample of `samples` vertices (3, 5) or edges (4, 6). With a seed, "
           "the estimate that `UBCOUNT_SEED=seed ubcount mode t ... samples` prints; without, a fresh one.")
      .def("estimates", &PyGraph::estimates, "t"_a, "mode"_a = 4, "samples"_a = 1000, "runs"_a = 500,
           "seed"_a = none, py::kw_only(), "threads"_a = none,
           "estimates(t, mode=4, samples=1000, runs=500, seed=None) -> numpy array: `runs` estimates in a row, "
           "as modes 13 to 16 compute them (mode 3 to 6, or 13 to 16); for PES (5, 6) a pair of arrays, the "
           "estimates and each run's alpha. With a seed, the command line's results file's values.")
      .def("alpha", &PyGraph::alpha, "t"_a, "seed"_a = none, py::kw_only(), "threads"_a = none,
           "alpha(t, seed=None) -> float: the share of random draws of four edges whose probability product "
           "reaches t, as modes 5 and 6 print it (`Alpha:`) for the same seed.")
      .def("local_counts", &PyGraph::localCounts, "t"_a, "per"_a = "vertex", "expected"_a = false, py::kw_only(),
           "threads"_a = none,
           "local_counts(t, per=\"vertex\", expected=False) -> numpy int64 array: the butterflies of "
           "probability >= t through each vertex of `vertices` (per=\"vertex\") or each edge of `edges` "
           "(per=\"edge\"), as ublocal prints them; with expected=True a pair, the counts and the sums of "
           "those butterflies' probabilities (float64).")
      .def("peel", &PyGraph::peel, "t"_a, "per"_a = "edge", py::kw_only(), "threads"_a = none,
           "peel(t, per=\"edge\") -> numpy int64 array: the bitruss number of each edge of `edges` "
           "(per=\"edge\": the largest k such that the edge is in a set of edges each in at least k "
           "butterflies of probability >= t made of edges of the set) or the tip number of each vertex of "
           "`vertices` (per=\"vertex\": the same for a side's vertices, the other side whole), as ubpeel "
           "prints them. Per vertex, a part of the graph that is not bipartite raises ValueError with "
           "ubpeel's detail line (the edge that closes an odd cycle) and .status 4.")
      .def_property_readonly("vertices", &PyGraph::vertices,
                             "The vertex order: a numpy int32 array of ids (a repeated id as often as given).")
      .def_property_readonly("edges", &PyGraph::edges,
                             "The edges as given: a tuple (u, v, p) of numpy arrays (int32, int32, float64).")
      .def("__len__", [](const PyGraph& g) { return g.g.allEdges.size(); }, "The number of edges.")
      .def("__repr__", &PyGraph::repr);
}
