// The edge file parsed by all workers: whatever the worker count and wherever the blocks and the reads
// are cut, the store, the first failure and the warnings are those of one worker reading the text in
// one block. The block and read sizes are made tiny so that small fixtures are cut in many places: at,
// before and after bad lines, loops, skipped lines, repeated edges and every kind of line end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli.h"
#include "messages/messages.h"
#include "graph/graph.h"
#include "graph/load.h"
#include "graph/shares.h"
#include "parallel/parallel.h"

namespace {

// Parts: a file read in `parts` shares (as the processes of ubcount-mpi read it), joined in order.
enum class Source { Text, File, Pipe, Parts };

const char* sourceName(Source s) {
  return s == Source::Text ? "text" : s == Source::File ? "file" : s == Source::Pipe ? "pipe" : "parts";
}

// One way of reading: where the text comes from, the workers, and the read and smallest block sizes
// (0: the defaults, under which a small fixture is one read and one block).
struct Cut {
  Source source = Source::Text;
  int workers = 1;
  size_t readBytes = 0;
  size_t minBlock = 0;
  int parts = 1;  // Source::Parts
};

std::string cutName(const Cut& s) {
  return std::string(sourceName(s.source)) + ", " + std::to_string(s.workers) + " workers, reads of " +
         std::to_string(s.readBytes) + ", blocks of " + std::to_string(s.minBlock) + ", " + std::to_string(s.parts) +
         " parts";
}

// Reads the file in `parts` shares, each with a store of its own (the vertex table copied from `store`),
// gathers their edges in order into `store` and joins them, as the processes of ubcount-mpi do.
ReadResult readInParts(Graph& store, const char* path, bool prune, double t, int parts) {
  std::vector<EdgeShare> shares;
  std::vector<Edge> edges;
  for (int k = 0; k < parts; ++k) {
    Graph process = store;
    shares.push_back(readEdgeShare(process, path, prune, t, k, parts));
    EXPECT_EQ(shares.back().edges, process.allEdges.size());
    edges.insert(edges.end(), process.allEdges.begin(), process.allEdges.end());
  }
  store.allEdges.assign(edges.begin(), edges.end());
  return joinEdgeShares(store, shares, EdgeLists::ById);
}

void describeWarning(std::ostringstream& o, const char* kind, const WarningCount& w) {
  o << kind << ' ' << w.count << " first " << w.firstLine << " (" << w.detail << ")\n";
}

// Everything an edge reader leaves: its result and the whole store, as text (probabilities bit for bit).
std::string describeLoad(const Graph& store, const ReadResult& r) {
  std::ostringstream o;
  o << "status " << static_cast<int>(r.status) << " line " << r.line << " fault " << static_cast<int>(r.fault)
    << " field " << r.field << " text " << r.text << " error " << r.error << '\n';
  describeWarning(o, "repeated ids", r.warnings.repeatedIds);
  describeWarning(o, "repeated edges", r.warnings.repeatedEdges);
  describeWarning(o, "loops", r.warnings.loops);
  describeWarning(o, "trailing text", r.warnings.trailingText);
  if (r.status != ReadStatus::Ok) return o.str();  // the store of a failed read is not used
  auto bits = [](double p) {
    uint64_t b;
    std::memcpy(&b, &p, sizeof b);
    return b;
  };
  o << "maxT " << bits(store.maxT) << " edges " << store.allEdges.size() << '\n';
  for (const Edge& e : store.allEdges) o << e.n1 << ' ' << e.n2 << ' ' << bits(e.prob) << '\n';
  o << "lists";
  for (uint64_t x : store.nodeMap.offsets) o << ' ' << x;
  o << '\n';
  for (const Adj& a : store.nodeMap.adj) o << a.v << ':' << bits(a.p) << ' ';
  o << "\nneighbour degrees";
  for (uint64_t x : store.nodeMap.neighbourDegrees) o << ' ' << x;
  o << "\nsimple " << store.nodeMap.simple << " unit " << store.nodeMap.unitProbabilities << '\n';
  return o.str();
}

// Vertices 0 to 19; 99 is not one of them.
const std::string kVertices = [] {
  std::string s;
  for (int i = 0; i < 20; ++i) s += std::to_string(i) + "\n";
  return s;
}();

// Writes `text` into the FIFO `path` in pieces of 1 to 100 bytes, until the reader goes.
void feedFifo(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) return;
  size_t at = 0;
  while (at < text.size()) {
    size_t piece = std::min<size_t>(text.size() - at, 1 + at % 100);
    ssize_t put = ::write(fd, text.data() + at, piece);
    if (put <= 0) break;  // the reader stopped early (EPIPE: SIGPIPE is ignored here)
    at += static_cast<size_t>(put);
  }
  ::close(fd);
}

// Loads kVertices, then `edges` the way `s` says (the thresholded reader when `prune`), and describes it.
std::string load(const std::string& edges, bool prune, const Cut& s) {
  const double t = 0.5;
  Graph store;
  if (readVertices(store, kVertices.data(), kVertices.size()).status != ReadStatus::Ok) return "vertices refused";
  const int savedWorkers = threadCount();
  const uint64_t savedMinWork = stepMinWork();
  setThreadCount(s.workers);
  setStepMinWork(0);  // even the tiny steps of the fixtures get every worker
  setEdgeBlockSizes(s.readBytes, s.minBlock);
  ReadResult r;
  if (s.source == Source::Text) {
    r = readEdges(store, edges.data(), edges.size(), prune, t);
  } else {
    TempDir dir;
    std::string path = dir.join("edges");
    std::thread writer;
    if (s.source != Source::Pipe) {
      dir.file("edges", edges);
    } else {
      if (mkfifo(path.c_str(), 0600) != 0) return "no FIFO";
      writer = std::thread(feedFifo, path, edges);
    }
    if (s.source == Source::Parts) r = readInParts(store, path.c_str(), prune, t, s.parts);
    else r = prune ? initialiseEdgePrune(store, path.c_str(), t) : initialiseEdge(store, path.c_str());
    if (writer.joinable()) writer.join();
  }
  setEdgeBlockSizes(0, 0);
  setStepMinWork(savedMinWork);
  setThreadCount(savedWorkers);
  return describeLoad(store, r);
}

// Edge lines for the fixtures. Each good line is one of: a plain edge, a loop, a copy of an earlier line
// (ids swapped or not), an edge below t = 0.5 (naming vertex 99 now and then: skipped by the thresholded
// reader, refused by the full one, so only with `belowT`), text after the probability, leading tabs and
// a fourth field.
std::vector<std::string> goodLines(unsigned seed, int count, bool belowT) {
  std::srand(seed);
  std::vector<std::string> lines;
  auto id = [] { return std::to_string(std::rand() % 20); };
  auto prob = [] { return std::to_string(5 + std::rand() % 5) + "e-1"; };  // 0.5 to 0.9
  for (int k = 0; k < count; ++k) {
    switch (std::rand() % 10) {
      case 0: {
        std::string v = id();
        lines.push_back(v + "\t" + v + "\t" + prob());
        break;
      }
      case 1:
        if (!lines.empty()) {
          std::string copy = lines[static_cast<size_t>(std::rand()) % lines.size()];
          size_t tab = copy.find('\t', copy.find_first_not_of('\t'));
          if (std::rand() % 2 && tab != std::string::npos && copy.find("99") == std::string::npos) {
            // the same pair, ids swapped: "a\tb\tp" -> "b\ta\tp"
            std::istringstream in(copy);
            std::string a, b, p;
            in >> a >> b >> p;
            copy = b + "\t" + a + "\t" + p;
          }
          lines.push_back(copy);
          break;
        }
        [[fallthrough]];
      case 2:
      case 3:
        if (belowT) {
          lines.push_back((std::rand() % 3 ? id() : "99") + "\t" + id() + "\t0." + std::to_string(std::rand() % 5));
          break;
        }
        [[fallthrough]];
      case 4: lines.push_back(id() + "\t" + id() + "\t" + prob() + " x"); break;
      case 5: lines.push_back("\t\t" + id() + "\t" + id() + "\t\t" + prob() + "\tmore"); break;
      default: lines.push_back(id() + "\t" + id() + "\t" + prob()); break;
    }
  }
  return lines;
}

enum class Ends { LF, CRLF, Mixed };

// The lines joined with line ends: LF, CRLF, or a mix of LF, CRLF and lone CR (never a lone CR before an
// empty line, which would make the two a CRLF). The last line gets one when `lastEnd`.
std::string joinLines(const std::vector<std::string>& lines, Ends ends, bool lastEnd) {
  std::string s;
  for (size_t k = 0; k < lines.size(); ++k) {
    s += lines[k];
    if (k + 1 == lines.size() && !lastEnd) break;
    int e = ends == Ends::LF ? 0 : ends == Ends::CRLF ? 1 : static_cast<int>(k * 7 % 3);
    if (e == 2 && k + 1 < lines.size() && lines[k + 1].empty()) e = 0;
    s += e == 0 ? "\n" : e == 1 ? "\r\n" : "\r";
  }
  return s;
}

// The cuts compared with the reference (one worker, text in one block): every worker count with tiny
// blocks, tiny reads of a file and of a FIFO (whose reads a thread of its own makes while the workers
// parse the stretches read before; reads of a byte or a few are shorter than any line, and blocks of a
// byte too). (Each stretch read starts its workers: the tiniest reads go with the fewest workers, to keep
// the test short.)
std::vector<Cut> cuts() {
  return {
      {Source::Text, 1, 0, 1},  {Source::Text, 1, 0, 7},  {Source::File, 1, 1, 1},    {Source::File, 1, 5, 3},
      {Source::Pipe, 1, 64, 1}, {Source::Pipe, 1, 1, 1},  {Source::Text, 2, 0, 1},    {Source::Text, 2, 0, 50},
      {Source::File, 2, 16, 1}, {Source::File, 2, 0, 1},  {Source::Pipe, 2, 0, 1},    {Source::Pipe, 2, 5, 3},
      {Source::Text, 3, 0, 7},  {Source::Text, 3, 0, 0},  {Source::File, 3, 97, 3},   {Source::Pipe, 3, 64, 1},
      {Source::Pipe, 3, 16, 1}, {Source::Text, 8, 0, 1},  {Source::File, 8, 211, 1},  {Source::Pipe, 8, 0, 1},
      {Source::Pipe, 8, 7, 1},  {Source::Parts, 1, 0, 0, 2}, {Source::Parts, 2, 16, 1, 3}, {Source::Parts, 1, 5, 3, 7},
      {Source::Parts, 3, 0, 1, 13},
  };
}

// "" when the two descriptions are equal, otherwise their first lines that differ.
std::string difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  std::istringstream g(got), w(want);
  std::string a, b;
  for (int line = 1;; ++line) {
    bool moreG = static_cast<bool>(std::getline(g, a)), moreW = static_cast<bool>(std::getline(w, b));
    if (!moreG && !moreW) return "differ";
    if (a != b || moreG != moreW)
      return "line " + std::to_string(line) + ": got \"" + a.substr(0, 200) + "\", want \"" + b.substr(0, 200) + "\"";
  }
}

// Every cut gives what the reference gives.
void expectSameEverywhere(const std::string& name, const std::string& edges, bool prune) {
  const std::string reference = load(edges, prune, Cut{});
  for (const Cut& s : cuts())
    EXPECT_EQ(difference(load(edges, prune, s), reference), "")
        << name << (prune ? ", thresholded" : ", full") << ": " << cutName(s);
}

class ParallelLoad : public ::testing::Test {
 protected:
  void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
};

TEST_F(ParallelLoad, CleanFilesSameAtEveryCut) {
  struct Row {
    const char* name;
    unsigned seed;
    int lines;
    Ends ends;
    bool lastEnd;
  };
  const Row rows[] = {
      {"LF", 1, 300, Ends::LF, true},
      {"CRLF", 2, 200, Ends::CRLF, true},
      {"LF, CRLF and lone CR", 3, 300, Ends::Mixed, true},
      {"no last line end", 4, 150, Ends::LF, false},
      {"mixed, no last line end", 5, 150, Ends::Mixed, false},
      {"one line", 6, 1, Ends::LF, true},
  };
  for (const Row& r : rows) {
    expectSameEverywhere(r.name, joinLines(goodLines(r.seed, r.lines, false), r.ends, r.lastEnd), false);
    expectSameEverywhere(r.name, joinLines(goodLines(r.seed, r.lines, true), r.ends, r.lastEnd), true);
  }
  // A last line end of CR alone, and CRLF, whatever the read that sees the CR.
  const std::string lines = joinLines(goodLines(7, 40, false), Ends::LF, false);
  expectSameEverywhere("last line end CR", lines + "\r", false);
  expectSameEverywhere("last line end CRLF", lines + "\r\n", false);
}

TEST_F(ParallelLoad, EmptyInputs) {
  for (const char* text : {"", "\n", "\r\n", "\r"}) expectSameEverywhere("empty", text, false);
  // No edges; a file of one line end is one empty line.
  EXPECT_EQ(load("", false, Cut{Source::File, 3, 1, 1}), load("", false, Cut{}));
  EXPECT_NE(load("", false, Cut{}).find("status 0 line 0"), std::string::npos);
  EXPECT_NE(load("\r\n", false, Cut{Source::Pipe, 8, 1, 1}).find("line 1 fault 1"), std::string::npos);
}

// A bad line of each kind, replacing line `at` (1-based) of a clean fixture; the first bad line is
// reported, with its number, wherever it and the blocks fall.
TEST_F(ParallelLoad, FirstBadLineWins) {
  struct Bad {
    const char* name;
    std::string line;
    LineFault fault;
  };
  const Bad bads[] = {
      {"empty line", "", LineFault::Empty},
      {"two fields", "1\t2", LineFault::TooFewFields},
      {"no number", "1\tx\t0.5", LineFault::NoNumber},
      {"unknown vertex, field 1", "99\t2\t0.5", LineFault::UnknownVertex},
      {"unknown vertex, field 2", "3\t99\t0.75", LineFault::UnknownVertex},
      {"id beyond 32 bits", "4294967298\t1\t0.5", LineFault::IdRange},
  };
  struct Place {
    std::vector<int> at;  // lines made bad; the first is reported
  };
  const Place places[] = {{{170}}, {{60, 190}}, {{1}}, {{120, 121}}, {{199, 200}}};
  for (const Bad& bad : bads) {
    for (const Place& place : places) {
      if (&place - places >= 2 && &bad != bads && &bad != bads + 3) continue;  // the rest with two kinds
      for (bool prune : {false, true}) {
        for (Ends ends : {prune ? Ends::LF : Ends::Mixed}) {
          std::vector<std::string> lines = goodLines(11, 200, prune);
          for (int at : place.at) lines[static_cast<size_t>(at - 1)] = bad.line;
          const bool lastEnd = place.at.back() != 200 || !bad.line.empty();  // an empty last line needs its end
          const std::string text = joinLines(lines, ends, lastEnd);
          const std::string name = std::string(bad.name) + " at line " + std::to_string(place.at[0]);
          expectSameEverywhere(name, text, prune);
          // The line number is that of the first bad line, not of a later one or of a block's start.
          const std::string got = load(text, prune, Cut{Source::File, 3, 16, 1});
          EXPECT_NE(got.find(" line " + std::to_string(place.at[0]) + " fault " +
                             std::to_string(static_cast<int>(bad.fault)) + " "),
                    std::string::npos)
              << name << ": " << got.substr(0, got.find('\n'));
        }
      }
    }
  }
}

// Every place where a read or a block can be cut, on one fixture with every kind of line end, loops,
// repeats, trailing text, skipped lines and a bad line near the end.
TEST_F(ParallelLoad, EveryCut) {
  const std::string clean = joinLines(goodLines(21, 30, true), Ends::Mixed, false);  // read thresholded
  std::vector<std::string> lines = goodLines(22, 30, false);
  lines[26] = "5\t99\t0.5";
  const std::string bad = joinLines(lines, Ends::Mixed, true);
  for (bool prune : {false, true}) {
    const std::string text = prune ? clean : bad;
    const std::string reference = load(text, prune, Cut{});
    for (size_t cut = 1; cut <= 40; ++cut) {
      EXPECT_EQ(difference(load(text, prune, Cut{Source::Text, 3, 0, cut}), reference), "") << "blocks of " << cut;
      EXPECT_EQ(difference(load(text, prune, Cut{Source::File, 2, cut, 1}), reference), "") << "reads of " << cut;
      // Shares cut at every few bytes: part k of P starts near byte k * size / P.
      EXPECT_EQ(difference(load(text, prune, Cut{Source::Parts, 1, 0, 0, static_cast<int>(cut) + 1}), reference), "")
          << (cut + 1) << " parts";
    }
  }
  EXPECT_NE(load(bad, false, Cut{Source::File, 8, 3, 1}).find(" line 27 fault "), std::string::npos);
}

// The warnings are counted over the whole file and name its first case, by its line in the file.
TEST_F(ParallelLoad, WarningsNameTheirFirstLine) {
  std::vector<std::string> lines;
  for (int k = 0; k < 120; ++k) lines.push_back(std::to_string(k % 10) + "\t" + std::to_string(10 + k % 7) + "\t0.75");
  lines[37] = "4\t4\t0.5";     // loop, line 38
  lines[90] = "6\t6\t0.5";     // loop, line 91
  lines[64] = "1\t2\t0.5 x";   // text after a number, line 65
  lines[100] = "2\t3\t0.6x";   // line 101
  lines[70] = "3\t13\t0.1";    // skipped by the thresholded reader
  std::vector<std::string> withSkips = lines;
  for (int k = 0; k < 30; ++k) withSkips[static_cast<size_t>(k)] = "99\t1\t0.25";  // lines 1 to 30 skipped
  const std::string text = joinLines(lines, Ends::Mixed, true);
  const std::string skips = joinLines(withSkips, Ends::CRLF, true);
  for (const Cut& s : {Cut{}, Cut{Source::File, 3, 11, 1}, Cut{Source::Pipe, 8, 5, 1}}) {
    const std::string full = load(text, false, s);
    EXPECT_NE(full.find("loops 2 first 38 (vertex 4)"), std::string::npos) << cutName(s);
    EXPECT_NE(full.find("trailing text 2 first 65 (field 3, \"0.5 x\")"), std::string::npos) << cutName(s);
    // Line k + 71 repeats line k + 1 (the pair depends on k % 70), and line 71 repeats line 4; the
    // thresholded reader skips lines 1 to 30 and 71, so that its first repeat is line 102 (of line 32).
    EXPECT_NE(full.find("repeated edges 47 first 71 (vertices 3 and 13)"), std::string::npos) << cutName(s);
    const std::string pruned = load(skips, true, s);
    EXPECT_NE(pruned.find("loops 2 first 38 (vertex 4)"), std::string::npos) << cutName(s);
    EXPECT_NE(pruned.find("repeated edges 18 first 102 (vertices 1 and 13)"), std::string::npos) << cutName(s);
  }
  expectSameEverywhere("warnings", text, false);
  expectSameEverywhere("warnings, skipped lines", skips, true);
}

// A line that fails ends the reading of a pipe at once, although its writer has not closed it: the thread
// that reads ahead of the workers is stopped, whether it waits on the pipe or for the workers to take what
// it has read. The writer writes a bad line (line 2) and then either half a read more (so that the reader,
// having handed on the read holding the bad line, waits on the pipe for the rest of the next) or many
// reads more (so that it waits for the workers), then keeps the pipe open until the load has returned, or
// for 30 s at most.
TEST_F(ParallelLoad, FailingLineEndsAPipeItsWriterKeepsOpen) {
  for (int workers : {1, 2, 3, 8}) {
    for (size_t readBytes : {size_t(64), size_t(4096)}) {
      for (size_t bytes : {readBytes * 3 / 2, readBytes * 200}) {
        const std::string name = std::to_string(workers) + " workers, reads of " + std::to_string(readBytes) + ", " +
                                 std::to_string(bytes) + " bytes written";
        std::string text;
        while (text.size() < bytes) text += text.size() == 8 ? "1\t99\t0.5\n" : "1\t2\t0.5\n";
        TempDir dir;
        const std::string path = dir.join("edges");
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        std::mutex lock;
        std::condition_variable loaded;
        bool done = false, waitedOut = false;
        std::thread writer([&] {
          const int fd = ::open(path.c_str(), O_WRONLY);
          if (fd < 0) return;
          for (size_t at = 0; at < text.size();) {
            const ssize_t put = ::write(fd, text.data() + at, text.size() - at);
            if (put <= 0) break;  // the reader went (EPIPE: SIGPIPE is ignored here)
            at += static_cast<size_t>(put);
          }
          std::unique_lock<std::mutex> hold(lock);
          waitedOut = !loaded.wait_for(hold, std::chrono::seconds(30), [&] { return done; });
          ::close(fd);
        });
        Graph store;
        ASSERT_EQ(readVertices(store, kVertices.data(), kVertices.size()).status, ReadStatus::Ok);
        const int savedWorkers = threadCount();
        setThreadCount(workers);
        setEdgeBlockSizes(readBytes, 1);
        const ReadResult r = initialiseEdge(store, path.c_str());
        setEdgeBlockSizes(0, 0);
        setThreadCount(savedWorkers);
        {
          std::lock_guard<std::mutex> hold(lock);
          done = true;
        }
        loaded.notify_all();
        writer.join();
        EXPECT_FALSE(waitedOut) << name << ": the load waited for the writer to close the pipe";
        EXPECT_EQ(r.status, ReadStatus::UnknownVertex) << name;
        EXPECT_EQ(r.line, 2u) << name;
      }
    }
  }
}

// A character device is read as a pipe is: /dev/null as an empty edge file, at any worker count.
TEST_F(ParallelLoad, CharacterDeviceReadAsAPipe) {
  for (int workers : {1, 3}) {
    Graph store;
    ASSERT_EQ(readVertices(store, kVertices.data(), kVertices.size()).status, ReadStatus::Ok);
    const int savedWorkers = threadCount();
    setThreadCount(workers);
    const ReadResult r = initialiseEdge(store, "/dev/null");
    setThreadCount(savedWorkers);
    EXPECT_EQ(describeLoad(store, r), load("", false, Cut{})) << workers << " workers";
  }
}

// End to end, at the default block sizes: a file of several blocks gives the same lines, failure and
// warnings at 1, 2, 3 and 8 workers.
TEST(ParallelLoadCli, SameLinesAtEveryWorkerCount) {
  TempDir dir;
  const std::string v = dir.file("v.tsv", kVertices);
  std::string clean, bad;
  for (int k = 0; k < 40000; ++k) {  // about 400 kB: several blocks of 64 kB
    std::string line = std::to_string(k % 20) + "\t" + std::to_string((k * 7 + 3) % 20) + "\t0.75";
    if (k == 33333) line = "7\t7\t0.5 x";
    clean += line + (k % 3 ? "\n" : "\r\n");
    bad += (k == 38001 ? "7\t99\t0.5" : k == 39000 ? "" : line) + "\n";
  }
  const std::string e = dir.file("e.tsv", clean);
  const std::string eBad = dir.file("bad.tsv", bad);
  const std::string expectedBad = "ubcount: " + eBad + ":38002: field 2: vertex 99 is not in the vertex file\n";
  for (const char* threads : {"1", "2", "3", "8"}) {
    const std::vector<std::string> env = {std::string("UBCOUNT_THREADS=") + threads};
    CliRun r = runUbcount({"4", "0.5", v, e, "0"}, env);
    EXPECT_EQ(maskTimes(r.out), "UBS-E\nUBF Estimation: 0\nSample Time: <ms>\nTotal Runtime: <ms>\n") << threads;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, threadWarning("ubcount", threads) + "ubcount: warning: " + e + ": 39981 repeated edges, the first at line 13 (vertices 12 and 7)\n" +
                         "ubcount: warning: " + e + ": 1 loop, the first at line 33334 (vertex 7)\n" +
                         "ubcount: warning: " + e + ": 1 number with text after it, the first at line 33334 (field 3, \"0.5 x\")\n")
        << threads;
    CliRun f = runUbcount({"1", "0.5", v, eBad}, env);
    EXPECT_EQ(f.out, "Incorrect Edge File\n") << threads;
    EXPECT_EQ(f.status, 4);
    EXPECT_EQ(f.err, threadWarning("ubcount", threads) + expectedBad) << threads;
  }
}

// A regular file that shrinks while it is read is an input failure that says so (never a smaller graph
// read as if whole); one that grows is read to its size when it was opened. The file changes when the
// reader first tells its progress, after its first read.
struct Change {
  bool edges;     // the edge file changes, else the vertex file
  int workers;
  size_t keep;    // bytes left of the file after the first read (its size: it grows by `grow` instead)
  std::string grow;
};
std::string gPath;
const Change* gChange = nullptr;
bool gChanged = false;
void changeFile(uint64_t, uint64_t) {
  if (gChanged) return;
  gChanged = true;
  if (gChange->grow.empty()) {
    ASSERT_EQ(truncate(gPath.c_str(), static_cast<off_t>(gChange->keep)), 0);
  } else {
    std::ofstream(gPath, std::ios::app | std::ios::binary) << gChange->grow;
  }
}

TEST(FileThatChanges, ShrinkFailsAndGrowthIsNotRead) {
  std::string vertices, edges;
  for (int k = 0; k < 700000; ++k) vertices += std::to_string(100000 + k) + "\n";  // 4.9 MB: two reads
  for (int k = 0; k < 3000; ++k) edges += std::to_string(100000 + k % 50) + "\t" + std::to_string(100100 + k % 70) + "\t0.5\n";
  const Change changes[] = {
      {true, 1, 1000, ""},  {true, 3, 1000, ""},  {true, 8, 20001, ""}, {true, 3, 0, ""},
      {false, 1, 4500000, ""},
      {true, 1, 0, "100001\t100101\t0.5\n"},    {true, 3, 0, "100001\t100101\t0.5\n"},
      {false, 1, 0, "999\n"},
  };
  for (const Change& c : changes) {
    TempDir dir;
    const std::string v = dir.file("v.tsv", vertices), e = dir.file("e.tsv", edges);
    gPath = c.edges ? e : v;
    gChange = &c;
    gChanged = false;
    const std::string name = std::string(c.edges ? "edges" : "vertices") + ", " + std::to_string(c.workers) +
                             " workers, " + (c.grow.empty() ? "cut to " + std::to_string(c.keep) : "grown");
    const int savedWorkers = threadCount();
    setThreadCount(c.workers);
    setEdgeBlockSizes(4096, 512);  // many reads of the edge file
    Graph g;
    loadProgress = c.edges ? nullptr : changeFile;
    ReadResult r = initialiseID(g, v.c_str());
    if (c.edges) {
      loadProgress = changeFile;
      r = initialiseEdge(g, e.c_str());
    }
    loadProgress = nullptr;
    setEdgeBlockSizes(0, 0);
    setThreadCount(savedWorkers);
    EXPECT_TRUE(gChanged) << name;
    const size_t size = (c.edges ? edges : vertices).size();
    if (c.grow.empty()) {
      EXPECT_NE(r.status, ReadStatus::Ok) << name;
      EXPECT_EQ(r.fault, LineFault::Shrank) << name;
      EXPECT_EQ(describeFailure(gPath.c_str(), c.edges ? FileKind::Edges : FileKind::Vertices, r),
                "ubcount: " + gPath + ": the file shrank while it was read: " + std::to_string(c.keep) + " of " +
                    std::to_string(size) + " bytes")
          << name;
    } else {
      ASSERT_EQ(r.status, ReadStatus::Ok) << name;
      EXPECT_EQ(c.edges ? g.allEdges.size() : g.vID.size(), c.edges ? size_t(3000) : size_t(700000)) << name;
    }
  }
}

}  // namespace
