// ubpeel: the bitruss number of every edge line, or the tip number of every vertex, of an uncertain
// bipartite graph at a threshold t, from ubcount's two input files.
//
//   ubpeel [--per edge|vertex] [--at-least K] [-o FILE] <t> <vertex file> <edge file>
//
// Reads the files with ubcount's readers, with its messages and exit statuses (src/driver, src/graph),
// then orders the graph, counts the butterflies through every line or vertex as ublocal does and peels
// (peel/run.h: the steps the Python module takes too). Prints one tab-separated line per edge line (in
// edge-file order: the two ids and the bitruss number) or per vertex (in vertex-file order, a vertex
// listed twice at its first line: the id and the tip number); with --at-least only those of number K or
// more. The closing summary goes to standard error. docs/ubpeel.md describes the rules and the output.
#include <getopt.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/output.h"
#include "graph_tool.h"
#include "driver/progress.h"
#include "graph/graph.h"
#include "graph/load.h"
#include "local/local.h"
#include "messages/messages.h"
#include "parallel/parallel.h"
#include "peel/peel.h"
#include "peel/run.h"

namespace {

using namespace graph_tool;

const char* kUsage =
    "usage: ubpeel [--per edge|vertex] [--at-least K] [-o FILE] <t> <vertex file> <edge file>\n"
    "Peeling at a threshold: the bitruss number of every edge line, or the tip number of every vertex,\n"
    "counting the butterflies of probability >= t.\n"
    "  --per edge|vertex  one line per edge line, in edge-file order: id1, TAB, id2, TAB, bitruss number\n"
    "                     (default), or per vertex, in vertex-file order: id, TAB, tip number\n"
    "  --at-least K       only the lines (vertices) of number K or more, in the same order\n"
    "  -o FILE            the lines into FILE, replaced once they are all written, instead of standard output\n"
    "  UBCOUNT_THREADS=<n> in the environment sets the workers\n"
    "  Definitions, rules, messages and exit statuses: docs/ubpeel.md of the ubcount sources\n";

struct Options {
  bool perVertex = false;
  long long atLeast = 0;  // every line
  const char* out = nullptr;
  const char* threshold = nullptr;
  const char* vertexFile = nullptr;
  const char* edgeFile = nullptr;
};

Options parseOptions(int argc, char** argv) {
  Options o;
  static const option kLong[] = {{"per", required_argument, nullptr, 'p'},
                                 {"at-least", required_argument, nullptr, 'k'},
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
      case 'p':
        if (std::strcmp(optarg, "vertex") == 0) o.perVertex = true;
        else if (std::strcmp(optarg, "edge") == 0) o.perVertex = false;
        else refuse("Incorrect Option", "--per: " + quoteText(std::string(optarg)) + " is neither edge nor vertex");
        break;
      case 'k': o.atLeast = wholeNumber("--at-least", optarg); break;
      default: refuseOption(argv, c);  // ':' or '?'
    }
  }
  needThree(argc);
  o.threshold = argv[optind];
  o.vertexFile = argv[optind + 1];
  o.edgeFile = argv[optind + 2];
  return o;
}

// The progress line: the rounds so far, and the share of the lines (vertices) removed.
const char* peeling = "";
void peelProgress(uint64_t rounds, uint64_t removed, uint64_t total) {
  progressRename(std::string(peeling) + ", round " + std::to_string(rounds + 1));
  progressCount(removed, total);
}

// The steps of the peeling: the out-of-memory detail line names each, the progress line starts with the
// rounds.
void peelStep(PeelStep step, Rank vertices) {
  switch (step) {
    case PeelStep::Sides: stage("the sides of %d vertices", vertices); break;
    case PeelStep::LocalCounts: stage("the local counts over %d vertices", vertices); break;
    case PeelStep::Rows: stage("the rows of the peeling"); break;
    case PeelStep::Peeling:
      stage("the peeling");
      if (progressShown()) progressStart(std::string(peeling) + ", round 1");
      break;
  }
}

int runUbpeel(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  Options o = parseOptions(argc, argv);
  const double t = threshold(o.threshold);
  if (!threadsFromEnvironment()) fail("Incorrect Thread Count", 1);
  refuseSharedFiles(o.vertexFile, o.edgeFile, o.out, "output file", "Invalid File (output)");
  LineSink sink(o.out);

  stage("the vertex table from the vertex file");
  Graph g;  // the run's graph, consumed by the ordering pass
  ReadResult vertices = initialiseID(g, o.vertexFile);
  checkRead(vertices, o.vertexFile, FileKind::Vertices, "Invalid File (vertices)", 2);
  printWarnings(o.vertexFile, vertices);

  // Every line is read and checked, per vertex too: the sides come from every line.
  stage("the edge list from the edge file");
  ReadResult edges = initialiseEdge(g, o.edgeFile, EdgeLists::Deferred);
  const bool opened = edges.status != ReadStatus::CannotOpen;
  checkRead(edges, o.edgeFile, FileKind::Edges, opened ? "Incorrect Edge File" : "Edges File DNE", opened ? 4 : 3);
  if (g.allEdges.size() >= kNoLine)  // edge lines are numbered in 32 bits
    fail("Population Too Large", 1,
         "ubpeel: " + std::to_string(g.allEdges.size()) + " edge lines: they are numbered in 32 bits, at most " +
             std::to_string(kNoLine - 1));
  stage("the vertex-priority order of %d vertices and %zu edges", g.nodeMap.size(), g.allEdges.size());
  PeelInput in = orderForPeel(g, t);
  edges.warnings.repeatedEdges = in.ordered.repeats;
  printWarnings(o.edgeFile, edges);

  PeelRunOptions run;
  run.perVertex = o.perVertex;
  run.step = peelStep;
  if (progressShown()) {
    run.peel.progress = peelProgress;
    peeling = o.perVertex ? "peeling vertices" : "peeling edge lines";
  }
  const PeelRun result = peelOrdered(std::move(in), t, run);
  progressEnd();
  if (result.oddLine)
    fail("Incorrect Edge File", 4,
         "ubpeel: " + printablePath(o.edgeFile) + ":" + std::to_string(*result.oddLine + 1) + ": " +
             oddCycleText(result));
  const std::vector<VertexId>& ids = result.ids;

  // The rows: per edge every line (row r is line r), per vertex the first line of each vertex (its rank).
  stage("the output lines");
  std::vector<Rank> firstRank;
  if (o.perVertex) {
    std::vector<char> seen(ids.size(), 0);
    for (const Rank r : result.order)
      if (!seen[r]) {
        seen[r] = 1;
        firstRank.push_back(r);
      }
  }
  const size_t rows = o.perVertex ? firstRank.size() : result.ends.size();
  int64_t largest = 0;
  size_t holding = 0;
  std::string text;
  for (size_t r = 0; r < rows; ++r) {
    const int64_t number = result.number[o.perVertex ? static_cast<size_t>(firstRank[r]) : r];
    if (number > largest) largest = number, holding = 0;
    holding += number == largest;
    if (number < o.atLeast) continue;
    char line[80];
    char* p = line;
    auto put = [&](int64_t v) { p = std::to_chars(p, p + 20, v).ptr; };  // 20 characters hold any
    if (o.perVertex) {
      put(ids[firstRank[r]]);
    } else {
      const auto [a, b] = result.ends[r];
      put(ids[a < 0 ? ~a : a]);
      *p++ = '\t';
      put(ids[b]);
    }
    *p++ = '\t';
    put(number);
    *p++ = '\n';
    text.append(line, p);
    if (text.size() >= (size_t(1) << 20)) {
      sink.write(text);
      text.clear();
    }
  }
  sink.write(text);
  sink.close();

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::fprintf(stderr, "ubpeel: Largest %s Number: %lld, held by %zu %s; %llu rounds (%.1f s)\n",
               o.perVertex ? "Tip" : "Bitruss", static_cast<long long>(largest), holding,
               o.perVertex ? (holding == 1 ? "vertex" : "vertices") : (holding == 1 ? "edge line" : "edge lines"),
               static_cast<unsigned long long>(result.rounds), seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  toolName = "ubpeel";
  return runGuarded([&] { return runUbpeel(argc, argv); });
}
