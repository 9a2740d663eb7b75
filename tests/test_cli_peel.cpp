// ubpeel end to end: its lines on standard output, the closing summary, the -o file (replaced whole, or
// left as it was), --at-least against a filter of the whole output, the same lines at any worker count,
// and the messages and exit statuses of bad command lines and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "terminal.h"

namespace {

// The three butterflies of {1, 2} x {3, 4, 5} of probability 0.0625 (t = 0.0625): 1-3, 1-4, 2-3, 2-4 at
// 0.5, 1-5 at 1, 2-5 at 0.25 (every line in two of them: bitruss number 2; vertices 1 and 2 share all
// three: tip number 3; 3, 4 and 5 two each); vertex 1 is listed twice; 6-3 (0.01) is below t.
const char* kVertices = "1\n2\n3\n4\n5\n1\n6\n";
const char* kEdges = "1\t3\t0.5\n1\t4\t0.5\n2\t3\t0.5\n2\t4\t0.5\n1\t5\t1\n2\t5\t0.25\n6\t3\t0.01\n";
const std::string kWarning = "ubpeel: warning: {V}: 1 repeated vertex id, the first at line 6 (vertex 1)\n";
const std::string kPerEdge = "1\t3\t2\n1\t4\t2\n2\t3\t2\n2\t4\t2\n1\t5\t2\n2\t5\t2\n6\t3\t0\n";
const std::string kPerVertex = "1\t3\n2\t3\n3\t2\n4\t2\n5\t2\n6\t0\n";

CliFiles peelFiles() {
  CliFiles f({{"V", kVertices},
              {"E", kEdges},
              {"BAD", "1\t3\t0.5\n9\t3\t0.5\n"},
              {"BADLOW", "1\t3\t0.5\n9\t3\t0.01\n"},
              // 1-3-4-1 is a triangle (3-4 closes it); a loop 5-5 is no cycle
              {"ODD", "5\t5\t1\n1\t3\t0.5\n3\t4\t0.5\n4\t1\t0.5\n"},
              {"LOOP", "5\t5\t1\n1\t3\t0.5\n"}});
  f.bin = UBPEEL_BIN;
  return f;
}

// The closing summary, its seconds masked (maskSeconds).
std::string summary(const char* what, int largest, int holding, const char* whom, int rounds) {
  return "ubpeel: Largest " + std::string(what) + " Number: " + std::to_string(largest) + ", held by " +
         std::to_string(holding) + " " + whom + "; " + std::to_string(rounds) + " rounds (<s>)\n";
}
std::string maskSeconds(const std::string& err) {
  static const std::regex seconds("\\([0-9]+\\.[0-9] s\\)\n");
  return std::regex_replace(err, seconds, "(<s>)\n");
}

TEST(CliPeel, LinesAndStatuses) {
  const CliFiles f = peelFiles();
  const std::string hint = " (ubpeel --help lists the options)\n";
  const std::string edgeSummary = summary("Bitruss", 2, 6, "edge lines", 1);
  const std::string vertexSummary = summary("Tip", 3, 2, "vertices", 3);
  const std::vector<CliRow> rows = {
      {"per edge", {}, {"0.0625", "V", "E"}, kPerEdge, kWarning + edgeSummary, 0},
      {"per edge, named", {}, {"--per=edge", "0.0625", "V", "E"}, kPerEdge, kWarning + edgeSummary, 0},
      {"per vertex", {}, {"--per", "vertex", "0.0625", "V", "E"}, kPerVertex, kWarning + vertexSummary, 0},
      {"at least 3, per vertex", {}, {"0.0625", "V", "E", "--per", "vertex", "--at-least", "3"}, "1\t3\n2\t3\n",
       kWarning + vertexSummary, 0},
      {"at least 0", {}, {"--at-least=0", "0.0625", "V", "E"}, kPerEdge, std::nullopt, 0},
      {"at least beyond every number", {}, {"--at-least", "3", "0.0625", "V", "E"}, "", kWarning + edgeSummary, 0},
      {"above every butterfly", {}, {"0.07", "V", "E"}, "1\t3\t0\n1\t4\t0\n2\t3\t0\n2\t4\t0\n1\t5\t0\n2\t5\t0\n6\t3\t0\n",
       kWarning + summary("Bitruss", 0, 7, "edge lines", 1), 0},
      {"a loop, per vertex", {}, {"--per", "vertex", "0.5", "V", "LOOP"}, "1\t0\n2\t0\n3\t0\n4\t0\n5\t0\n6\t0\n",
       std::nullopt, 0},
      {"an odd cycle, per vertex", {}, {"--per", "vertex", "0.5", "V", "ODD"}, "Incorrect Edge File\n",
       kWarning + "ubpeel: warning: {ODD}: 1 loop, the first at line 1 (vertex 5)\n" +
           "ubpeel: {ODD}:3: the line 3 4 closes a cycle of odd length: --per vertex needs two sides\n", 4},
      {"an odd cycle, per edge", {}, {"0.5", "V", "ODD"}, "5\t5\t0\n1\t3\t0\n3\t4\t0\n4\t1\t0\n", std::nullopt, 0},
      {"missing vertex file", {}, {"0.0625", "MISSING", "E"}, "Invalid File (vertices)\n",
       "ubpeel: {MISSING}: No such file or directory\n", 2},
      {"missing edge file", {}, {"0.0625", "V", "MISSING"}, "Edges File DNE\n",
       kWarning + "ubpeel: {MISSING}: No such file or directory\n", 3},
      {"unknown vertex", {}, {"0.0625", "V", "BAD"}, "Incorrect Edge File\n",
       kWarning + "ubpeel: {BAD}:2: field 1: vertex 9 is not in the vertex file\n", 4},
      // every line is read, per vertex too (the sides come from every line)
      {"unknown vertex below t, per vertex", {}, {"--per", "vertex", "0.0625", "V", "BADLOW"}, "Incorrect Edge File\n",
       kWarning + "ubpeel: {BADLOW}:2: field 1: vertex 9 is not in the vertex file\n", 4},
      {"threshold above 1", {}, {"1.5", "V", "E"}, "Incorrect Threshold\n", "ubpeel: <t>: \"1.5\" is not in [0, 1]" + hint, 1},
      {"threshold not a number", {}, {"abc", "V", "E"}, "Incorrect Threshold\n",
       "ubpeel: <t>: no number at its start, \"abc\"" + hint, 1},
      {"two arguments", {}, {"0.5", "V"}, "Insufficient Args\n",
       "ubpeel: 2 arguments, 3 needed: <t> <vertex file> <edge file>" + hint, 1},
      {"per neither", {}, {"--per", "both", "0.5", "V", "E"}, "Incorrect Option\n",
       "ubpeel: --per: \"both\" is neither edge nor vertex" + hint, 1},
      {"at least negative", {}, {"--at-least", "-1", "0.5", "V", "E"}, "Incorrect Option\n",
       "ubpeel: --at-least: \"-1\" is not a whole number >= 0" + hint, 1},
      {"unknown option", {}, {"--top", "3", "0.5", "V", "E"}, "Incorrect Option\n", "ubpeel: unknown option --top" + hint, 1},
      {"option without its value", {}, {"0.5", "V", "E", "--at-least"}, "Incorrect Option\n",
       "ubpeel: --at-least needs a value" + hint, 1},
      {"help takes no value", {}, {"--help=1", "0.5", "V", "E"}, "Incorrect Option\n", "ubpeel: --help takes no value" + hint, 1},
      {"worker count", {"UBCOUNT_THREADS=0"}, {"0.5", "V", "E"}, "Incorrect Thread Count\n",
       "ubpeel: UBCOUNT_THREADS must be a whole number from 1 to 2147483647, not \"0\"\n", 1},
      {"output file in a missing directory", {}, {"-o", "NODIR/R", "0.5", "V", "E"}, "Invalid File (output)\n",
       "ubpeel: {NODIR/R}: No such file or directory\n", 5},
  };
  for (const CliRow& r : rows) {
    const CliRun got = f.run(r.args, r.env);
    EXPECT_EQ(got.out, r.out) << r.name;
    if (r.err) {
      EXPECT_EQ(maskSeconds(got.err), f.expand(*r.err)) << r.name;
    }
    EXPECT_EQ(got.status, r.status) << r.name;
  }
}

// The names in the directory of the -o file: no temporary file is left behind.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CliPeel, OutputFileReplacedWhole) {
  const CliFiles f = peelFiles();
  const TempDir outDir;  // the -o file alone in its directory
  const std::string out = outDir.join("out.tsv");
  outDir.file("out.tsv", "an earlier run's lines\n");
  CliRun r = f.run({"-o", out, "--per", "vertex", "0.0625", "V", "E"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(out), kPerVertex);
  // a run that fails after the file was opened leaves it as it was, and nothing beside it
  EXPECT_EQ(namesIn(outDir.path.string()), std::vector<std::string>{"out.tsv"});
  outDir.file("out.tsv", "an earlier run's lines\n");
  r = f.run({"-o", out, "0.0625", "V", "BAD"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(readFile(out), "an earlier run's lines\n");
  EXPECT_EQ(namesIn(outDir.path.string()), std::vector<std::string>{"out.tsv"});
  r = f.run({"-o", out, "--per", "vertex", "0.5", "V", "ODD"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(readFile(out), "an earlier run's lines\n");
  EXPECT_EQ(namesIn(outDir.path.string()), std::vector<std::string>{"out.tsv"});
}

TEST(CliPeel, Help) {
  const CliFiles f = peelFiles();
  CliRun r = f.run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("usage: ubpeel ", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
}

// A random graph with repeated lines: the same lines at 1, 2 and 3 workers, and --at-least K the lines of
// the whole output whose number is at least K, in the same order.
TEST(CliPeel, SameAtAnyWorkerCountAndAtLeast) {
  std::string vertices, edges;
  for (int v = 0; v < 160; ++v) vertices += std::to_string(v) + "\n";
  unsigned x = 4242;
  auto next = [&] { return x = x * 1103515245u + 12345u, (x >> 8) & 0xffff; };
  for (int k = 0; k < 3000; ++k) {
    const int a = static_cast<int>(next() % 40), b = 40 + static_cast<int>(next() % 120);
    edges += std::to_string(a) + "\t" + std::to_string(b) + "\t0." + std::to_string(100 + next() % 900) + "\n";
  }
  CliFiles f({{"V", vertices}, {"E", edges}});
  f.bin = UBPEEL_BIN;
  for (const char* per : {"edge", "vertex"}) {
    const CliRun one = f.run({"--per", per, "0.05", "V", "E"}, {"UBCOUNT_THREADS=1"});
    ASSERT_EQ(one.status, 0);
    for (const char* n : {"2", "3"})
      EXPECT_EQ(f.run({"--per", per, "0.05", "V", "E"}, {std::string("UBCOUNT_THREADS=") + n}).out, one.out)
          << per << ", " << n << " workers";
    // the numbers of the whole output, and for a few K the lines at or above K
    std::vector<std::pair<std::string, long long>> lines;
    std::istringstream in(one.out);
    long long largest = 0;
    for (std::string line; std::getline(in, line);) {
      const long long number = std::stoll(line.substr(line.rfind('\t') + 1));
      lines.emplace_back(line, number);
      largest = std::max(largest, number);
    }
    ASSERT_GT(largest, 3) << per;
    for (long long k : {1LL, largest / 3, largest / 2, largest, largest + 1}) {
      std::string want;
      for (const auto& [line, number] : lines)
        if (number >= k) want += line + "\n";
      EXPECT_EQ(f.run({"--per", per, "--at-least", std::to_string(k), "0.05", "V", "E"}, {"UBCOUNT_THREADS=3"}).out, want)
          << per << ", at least " << k;
    }
  }
}

// On a terminal (standard error; standard output to a file) the progress line tells the rounds and the
// share removed, and is erased: the terminal ends holding the summary a run on pipes prints, the file its
// lines.
TEST(CliPeel, ProgressLineOnATerminal) {
  std::string vertices, edges;
  for (int v = 0; v < 160; ++v) vertices += std::to_string(v) + "\n";
  for (int a = 0; a < 40; ++a)
    for (int b = 40; b < 160; ++b)
      if ((a * 7 + b * 3) % 5 < 3) edges += std::to_string(a) + "\t" + std::to_string(b) + "\t0.5\n";
  CliFiles f({{"V", vertices}, {"E", edges}});
  f.bin = UBPEEL_BIN;
  for (const char* per : {"edge", "vertex"}) {
    const std::vector<std::string> args = {"--per", per, "0", f.path("V"), f.path("E")};
    const CliRun plain = f.run(args);
    ASSERT_EQ(plain.status, 0);
    const std::string out = f.dir.join("tty-out.tsv");
    const TtyRun tty = runOnTerminal(args, 100, out, nullptr, {}, UBPEEL_BIN);
    if (tty.status < 0) GTEST_SKIP() << "no pseudo-terminal";
    EXPECT_EQ(tty.status, 0) << per;
    Screen screen(100);
    screen.feed(tty.shown);
    EXPECT_EQ(screen.error, "") << per;
    std::string shown;
    for (const std::string& line : screen.lines()) shown += line + "\n";
    EXPECT_EQ(maskSeconds(shown), maskSeconds(plain.err)) << per;
    EXPECT_EQ(readFile(out), plain.out) << per;
    EXPECT_NE(tty.shown.find(std::string("peeling ") + (per[0] == 'e' ? "edge lines" : "vertices") + ", round "),
              std::string::npos)
        << per << ": the progress line was not drawn";
  }
}

}  // namespace
