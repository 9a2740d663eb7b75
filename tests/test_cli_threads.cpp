// The worker count end to end: UBCOUNT_THREADS refused before any file is touched, and the same output,
// byte for byte apart from times, at every worker count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>

#include "cli.h"
#include "graph_fixtures.h"

namespace {

// Runs ubcount with UBCOUNT_THREADS = threads (unset for nullptr), and with UBCOUNT_SEED = seed when given.
CliRun runWithThreads(const char* threads, const std::vector<std::string>& args, const char* seed = nullptr) {
  std::vector<std::string> env = {threads ? std::string("UBCOUNT_THREADS=") + threads : "UBCOUNT_THREADS"};
  if (seed) env.push_back(std::string("UBCOUNT_SEED=") + seed);
  return runUbcount(args, env);
}

TEST(CliThreads, RefusedBeforeAnyFile) {
  TempDir dir;
  const std::string v = dir.file("v.tsv", "1\n2\n3\n4\n");
  const std::string e = dir.file("e.tsv", "1\t3\t0.5\n1\t4\t0.5\n2\t3\t0.5\n2\t4\t0.5\n");
  const std::string results = dir.join("results.txt");
  for (const char* bad : {"", "0", "-1", "+2", " 2", "2 ", "two", "1.5", "2147483648", "0x4", "4\n"}) {
    for (const char* mode : {"0", "1", "2", "3", "6", "13"}) {
      CliRun r = runWithThreads(bad, {mode, "0.5", dir.join("missing.tsv"), e, "1", results});
      const std::string& err = r.err;
      EXPECT_EQ(r.out, "Incorrect Thread Count\n") << '"' << bad << "\" mode " << mode;
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(err.rfind("ubcount: ", 0), 0u) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_FALSE(std::filesystem::exists(results)) << "the results file is not even created";
    }
  }
  // The checks of the command line come first.
  EXPECT_EQ(runWithThreads("x", {"0", "2", v, e}).out, "Incorrect Threshold\n");
  EXPECT_EQ(runWithThreads("x", {"x", "0.5", v, e}).out, "Wrong Proc\n");
  EXPECT_EQ(runWithThreads("x", {"0", "0.5", v}).out, "Insufficient Args\n");
  // Good values, and no value at all, run; nothing appears on standard error but the warning of a value
  // above the hardware threads.
  for (const char* good : {"1", "2", "3", "8", "08", "1000", static_cast<const char*>(nullptr)}) {
    CliRun r = runWithThreads(good, {"1", "0", v, e});
    const std::string& err = r.err;
    EXPECT_EQ(maskTimes(r.out), "VORNA-VP\nUBF Count: 1\nTotal Runtime: <ms>\n") << (good ? good : "unset");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(err, good ? threadWarning("ubcount", good) : "");
  }
}

// A graph on which the parallel steps are shared out: about 3,000 edges, degrees from 1 to about 60.
TestGraph mediumGraph() {
  TestGraph g;
  for (int i = 0; i < 90; ++i) g.left.push_back(i);
  for (int j = 0; j < 110; ++j) g.right.push_back(1000 + j);
  for (int32_t l : g.left)
    for (int32_t r : g.right)
      if (std::rand() % 1000 < 2000 / (1 + l % 7 + (r - 1000) % 9)) g.edge[{l, r}] = (1 + std::rand() % 8) / 8.0;
  return g;
}

// The results-file lines with their milliseconds (the last field of a run line) masked.
std::string maskRunTimes(const std::string& text) {
  static const std::regex ms("^([0-9]+,.*,)-?[0-9]+$", std::regex::multiline);
  return std::regex_replace(maskTimes(text), ms, "$1<ms>");
}

struct ModeRun {
  const char* mode;
  const char* t;
  const char* samples;
  int graph;  // 0: the small graph, 1: the medium one (below)
};

void PrintTo(const ModeRun& m, std::ostream* os) { *os << "mode " << m.mode << " t " << m.t << " graph " << m.graph; }

// The test's name: mode 1 at t = 0.0625 is Mode1_t0_0625.
std::string modeRunName(const ::testing::TestParamInfo<ModeRun>& info) {
  std::string name = std::string("Mode") + info.param.mode + "_t" + info.param.t;
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

// Every mode, each run on one graph (the in-process tests, SameAtAnyWorkers.*, cover every mode on many), one
// test per run so that a failure names it and the runs share the cores: every worker count prints the same
// lines and writes the same results file as one worker. The estimators draw from a fixed seed. Graph 0 is a
// small random graph with one edge line given twice; graph 1 the medium graph, on which every parallel step
// is shared out (modes 15 and 16 would spend 500 serial alphas of 16,383 trials on it, so they run on
// graph 0).
class SameAtEveryWorkerCount : public ::testing::TestWithParam<ModeRun> {};

TEST_P(SameAtEveryWorkerCount, LinesAndResultsFile) {
  const ModeRun& m = GetParam();
  std::srand(1601);
  TestGraph small;
  do small = randomGraph(14);  // big enough for every sample size below
  while (small.left.size() < 3 || small.right.size() < 3 || small.edge.size() < 4);
  TempDir dir;
  std::string v, e;
  if (m.graph == 0) {
    std::string edges = small.edgeText(true);
    edges += edges.substr(0, edges.find('\n') + 1);  // one edge twice
    v = dir.file("v.tsv", small.vertexText());
    e = dir.file("e.tsv", edges);
  } else {
    TestGraph medium = mediumGraph();
    v = dir.file("v.tsv", medium.vertexText());
    e = dir.file("e.tsv", medium.edgeText(true));
  }
  const std::string r1 = dir.join("r1.txt");
  CliRun one = runWithThreads("1", {m.mode, m.t, v, e, m.samples, r1}, "1616");
  EXPECT_EQ(one.status, 0) << one.out;
  for (const char* threads : {"2", "3", "8"}) {
    const std::string rn = dir.join(std::string("r") + threads + ".txt");
    CliRun many = runWithThreads(threads, {m.mode, m.t, v, e, m.samples, rn}, "1616");
    EXPECT_EQ(many.status, one.status);
    EXPECT_EQ(maskTimes(many.out), maskTimes(one.out)) << threads << " workers";
    EXPECT_EQ(many.err, threadWarning("ubcount", threads) + one.err);
    EXPECT_EQ(maskRunTimes(readFile(rn)), maskRunTimes(readFile(r1)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    CliThreads, SameAtEveryWorkerCount,
    ::testing::Values(ModeRun{"0", "0", "1", 0}, ModeRun{"0", "0.1", "1", 1}, ModeRun{"1", "0", "1", 1},
                      ModeRun{"1", "0.0625", "1", 0}, ModeRun{"1", "0.3", "1", 1}, ModeRun{"2", "0", "1", 0},
                      ModeRun{"2", "0.0625", "1", 1}, ModeRun{"2", "0.3", "1", 1}, ModeRun{"3", "0.1", "5", 1},
                      ModeRun{"4", "0.1", "5", 1}, ModeRun{"5", "0.1", "5", 1}, ModeRun{"6", "0", "5", 1},
                      ModeRun{"13", "0.1", "3", 1}, ModeRun{"14", "0", "3", 1}, ModeRun{"15", "0.1", "2", 0},
                      ModeRun{"16", "0.1", "2", 0}),
    modeRunName);

}  // namespace
