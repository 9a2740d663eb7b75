// ublocal: the exact local counts of every vertex or every edge of an uncertain bipartite graph, and the
// expected number of butterflies, from ubcount's two input files.
//
//   ublocal [--per vertex|edge] [--expected] [--top K] [--summary] [-o FILE] <t> <vertex file> <edge file>
//
// Reads the files with ubcount's readers, with its messages and exit statuses (src/driver, src/graph),
// orders the graph as the exact counters do and runs the kernel of src/local. Prints one tab-separated
// line per vertex (in vertex-file order, a vertex listed twice at its first line) or per edge line (in
// edge-file order): the id or the two ids, the count, and with --expected the expected number. The
// closing summary goes to standard error, or with --summary to standard output after the table.
// docs/ublocal.md describes the rules and the output.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/output.h"
#include "graph_tool.h"
#include "exact/exact.h"
#include "files/replace.h"
#include "messages/messages.h"
#include "parallel/parallel.h"
#include "graph/graph.h"
#include "graph/load.h"
#include "local/local.h"
#include "local/order.h"

namespace {

using namespace graph_tool;

const char* kUsage =
    "usage: ublocal [--per vertex|edge] [--expected] [--top K] [--summary] [-o FILE] <t> <vertex file> <edge file>\n"
    "Exact local counts: the butterflies of probability >= t through every vertex (or edge line).\n"
    "  --per vertex|edge  one line per vertex, in vertex-file order (default), or per edge line, in\n"
    "                     edge-file order: id (or id1, id2), TAB, count\n"
    "  --expected         a last column: the sum of the probabilities of those butterflies\n"
    "  --top K            only the K largest counts, largest first, ties in file order\n"
    "  --summary          the butterfly count (and expected number) on standard output, after the lines\n"
    "                     (otherwise on standard error)\n"
    "  -o FILE            the lines into FILE instead of standard output (FILE replaced once they are\n"
    "                     all written; left as it was by a run that fails)\n"
    "  UBCOUNT_THREADS=<n> in the environment sets the workers\n"
    "  Rules, formats, messages and exit statuses: docs/ublocal.md of the ubcount sources\n";

struct Options {
  LocalOptions local;
  long long top = -1;  // all lines
  bool summary = false;
  const char* out = nullptr;
  const char* threshold = nullptr;
  const char* vertexFile = nullptr;
  const char* edgeFile = nullptr;
};

Options parseOptions(int argc, char** argv) {
  Options o;
  static const option kLong[] = {{"per", required_argument, nullptr, 'p'},
                                 {"expected", no_argument, nullptr, 'e'},
                                 {"top", required_argument, nullptr, 'k'},
                                 {"summary", no_argument, nullptr, 's'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  opterr = 0;  // the messages below instead of getopt's
  optind = 1;
  int c;
  while ((c = getopt_long(argc, argv, ":o:h", kLong, nullptr)) != -1) {
    switch (c) {
      case 'h':
        printLine(std::string(kUsage, std::strlen(kUsage) - 1));
        endRun(0);
      case 'o': o.out = optarg; break;
      case 'e': o.local.expected = true; break;
      case 's': o.summary = true; break;
      case 'p':
        if (std::strcmp(optarg, "vertex") == 0) o.local.per = LocalPer::Vertex;
        else if (std::strcmp(optarg, "edge") == 0) o.local.per = LocalPer::Edge;
        else refuse("Incorrect Option", "--per: " + quoteText(std::string(optarg)) + " is neither vertex nor edge");
        break;
      case 'k': o.top = wholeNumber("--top", optarg); break;
      default: refuseOption(argv, c);  // ':' or '?'
    }
  }
  needThree(argc);
  o.threshold = argv[optind];
  o.vertexFile = argv[optind + 1];
  o.edgeFile = argv[optind + 2];
  return o;
}

// Where the lines go: standard output (through the driver's checked writer) or the -o file, which takes the
// place of what FILE held only once the whole table is written (files/replace.h).

// An expected number: general notation with 12 significant digits (the sums are kept to about 2^-48
// per term, so more digits would show that rounding rather than the number).
char* writeExpected(char* p, char* end, double x) {
  return std::to_chars(p, end, x, std::chars_format::general, 12).ptr;
}
std::string expectedText(double x) {
  char buf[40];
  return std::string(buf, writeExpected(buf, buf + sizeof buf, x));
}

// The `top` (>= 0) rows of the largest counts, largest first, ties in file order; row r counts
// count[entity(r)].
template <class Entity>
std::vector<size_t> topRows(const std::vector<int64_t>& count, size_t rows, Entity entity, long long top) {
  std::vector<size_t> order(rows);
  std::iota(order.begin(), order.end(), size_t(0));
  const size_t k = std::min(order.size(), static_cast<size_t>(top));
  std::partial_sort(order.begin(), order.begin() + static_cast<ptrdiff_t>(k), order.end(), [&](size_t a, size_t b) {
    const int64_t ca = count[entity(a)], cb = count[entity(b)];
    return ca != cb ? ca > cb : a < b;
  });
  order.resize(k);
  return order;
}

int runUblocal(int argc, char** argv) {
  Options o = parseOptions(argc, argv);
  const double t = threshold(o.threshold);
  if (!threadsFromEnvironment()) fail("Incorrect Thread Count", 1);
  refuseSharedFiles(o.vertexFile, o.edgeFile, o.out, "output file", "Invalid File (output)");
  LineSink sink(o.out);
  const bool perEdge = o.local.per == LocalPer::Edge;

  stage("the vertex table from the vertex file");
  Graph g;  // the run's graph, consumed by the ordering pass
  ReadResult vertices = initialiseID(g, o.vertexFile);
  checkRead(vertices, o.vertexFile, FileKind::Vertices, "Invalid File (vertices)", 2);
  printWarnings(o.vertexFile, vertices);

  // Per vertex the thresholded reader, as mode 1; per edge every line is printed, so every line is read,
  // and the lines below t are then left out of the graph.
  stage("the edge list from the edge file");
  ReadResult edges = perEdge ? initialiseEdge(g, o.edgeFile, EdgeLists::Deferred)
                             : initialiseEdgePrune(g, o.edgeFile, t, EdgeLists::Deferred);
  const bool opened = edges.status != ReadStatus::CannotOpen;
  checkRead(edges, o.edgeFile, FileKind::Edges, opened ? "Incorrect Edge File" : "Edges File DNE", opened ? 4 : 3);

  if (perEdge && g.allEdges.size() >= kNoLine)  // edge lines are numbered in 32 bits
    fail("Population Too Large", 1,
         "ublocal: " + std::to_string(g.allEdges.size()) + " edge lines: --per edge numbers them in 32 bits, at most " +
             std::to_string(kNoLine - 1));
  stage("the vertex-priority order of %d vertices and %zu edges", g.nodeMap.size(), g.allEdges.size());
  LocalInput in = orderForLocal(g, t, o.local.per, edges.skipped);
  const RankedGraph& ranked = in.graph;
  edges.warnings.repeatedEdges = in.repeats;
  printWarnings(o.edgeFile, edges);

  stage("the local counts over %d vertices", ranked.size());
  LocalCounts counts = localCounts(ranked, t, ranked.maxT, o.local, in.lineRanks);
  // The output needs only the ids of the ranks: the lists go before the table is built, the probabilities
  // before the counts by entry become counts by line.
  decltype(in.graph.prob)().swap(in.graph.prob);
  countLines(ranked, in.lineRanks, counts);
  const std::vector<VertexId> ids = std::move(in.graph.ids);
  in.graph = RankedGraph{};

  // The rows: per edge every line (row r counts line r), per vertex the first line of each vertex
  // (row r counts rank firstRank[r]).
  stage("the output lines");
  std::vector<Rank> firstRank;
  if (!perEdge) {
    std::vector<char> seen(ids.size(), 0);
    for (const Rank r : in.order)
      if (!seen[r]) {
        seen[r] = 1;
        firstRank.push_back(r);
      }
  }
  const size_t rows = perEdge ? in.lineRanks.size() : firstRank.size();
  auto entity = [&](size_t r) { return perEdge ? r : static_cast<size_t>(firstRank[r]); };
  std::vector<size_t> shown;  // the rows printed, when not all of them in file order
  if (o.top >= 0) shown = topRows(counts.count, rows, entity, o.top);
  const size_t printed = o.top >= 0 ? shown.size() : rows;
  // The line of the k-th row printed, appended to s (written first into a buffer that holds any line:
  // two ids, a 64-bit count, an expected number and their separators).
  auto format = [&](std::string& s, size_t k) {
    const size_t x = entity(o.top >= 0 ? shown[k] : k);
    char line[128];
    char* p = line;
    auto number = [&](int64_t v) { p = std::to_chars(p, p + 20, v).ptr; };  // 20 characters hold any
    if (perEdge) {
      const auto [a, b] = in.lineRanks[x];
      number(ids[a < 0 ? ~a : a]);
      *p++ = '\t';
      number(ids[b]);
    } else {
      number(ids[x]);
    }
    *p++ = '\t';
    number(counts.count[x]);
    if (o.local.expected) {
      *p++ = '\t';
      p = writeExpected(p, p + 40, counts.expectedOf[x].value());
    }
    *p++ = '\n';
    s.append(line, p);
  };
  // In blocks of rows, each cut into one part per worker; the parts are written in order. (A line costs
  // about 16 units of the parallel layer's work, steps of a walk.)
  constexpr size_t kBlockRows = size_t(1) << 16;
  constexpr uint64_t kFormatWork = 16;
  std::vector<std::string> text;
  for (size_t first = 0; first < printed; first += kBlockRows) {
    const size_t n = std::min(kBlockRows, printed - first);
    const StepPlan plan = equalPlan(n, workersFor(n * kFormatWork));
    text.resize(plan.bounds.size() - 1);
    for (std::string& part : text) part.clear();
    parallelFor(plan, [] { return 0; }, [&](int&, size_t lo, size_t hi) {
      if (lo == hi) return;
      // The range's part (the one range that starts at lo and is not empty), filled as a string of the
      // worker's own: the parts' headers share cache lines.
      std::string& part = text[rangeIndex(plan, lo)];
      std::string s;
      s.swap(part);  // its memory, from the block before
      for (size_t k = first + lo; k < first + hi; ++k) format(s, k);
      part.swap(s);
    });
    for (const std::string& part : text) sink.write(part);
  }
  sink.close();

  std::string count = "UBF Count: " + std::to_string(counts.butterflies);
  const std::string expected = "Expected Count: " + expectedText(counts.expected.value());
  if (o.summary) {
    printLine(count);
    if (o.local.expected) printLine(expected);
  } else {
    std::fprintf(stderr, "ublocal: %s\n", count.c_str());
    if (o.local.expected) std::fprintf(stderr, "ublocal: %s\n", expected.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  toolName = "ublocal";
  return runGuarded([&] { return runUblocal(argc, argv); });
}
