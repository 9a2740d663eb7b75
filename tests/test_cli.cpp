// The real binary end to end: the command line, the exact modes, every failure's line and exit status,
// and the results file.
#include <gtest/gtest.h>

#include "cli.h"

namespace {

// 1 - 3, 1 - 4, 2 - 3, 2 - 4 at probability 0.5: one butterfly of probability 0.0625.
const char* kVertices = "1\n2\n3\n4\n";
// The four probabilities multiply to 0.5^4 = 0.0625, which a double holds exactly, so threshold
// 0.0625 must still count the butterfly and 0.07 must not.
const char* kEdges = "1\t3\t0.5\n1\t4\t0.5\n2\t3\t0.5\n2\t4\t0.5\n";

// One butterfly whose product, (0.7147... 0.3493...) 0.8257...^2 from vertex 3, is the double kTie: a
// quotient kTie / maxT^2 rounds above the first wedge.
const char* kTieEdges =
    "3\t0\t0.714707966738227\n0\t2\t0.3493510409372239\n3\t1\t0.8257964863613815\n1\t2\t0.8257964863613815\n";
const char* kTie = "0.1702694472385786";

class Cli : public ::testing::Test, protected CliFiles {
 protected:
  Cli()
      : CliFiles({{"V", kVertices},
                  {"E", kEdges},
                  {"BADV", "1\n\n2\n"},
                  {"BADE", "1\t3\n"},
                  {"UNKNOWNE", "1\t3\t0.5\n1\t9\t0.5\n"},
                  {"TIEV", "0\n1\n2\n3\n"},
                  {"TIEE", kTieEdges}}) {}
};

TEST_F(Cli, LinesAndStatuses) {
  const std::string ok0 = "BASELINE\nUBF Count: 1\nTotal Runtime: <ms>\n";
  const std::vector<CliRow> rows = {
      {"three arguments", {}, {"0", "0.5", "V"}, "Insufficient Args\n", {}, 1},
      {"seven arguments", {}, {"0", "0.5", "V", "E", "10", "R", "x"}, "Insufficient Args\n", {}, 1},
      {"mode not a number, before any file", {}, {"x", "0.5", "MISSING", "MISSING"}, "Wrong Proc\n", {}, 1},
      {"mode beyond 32 bits", {}, {"99999999999", "0.5", "V", "E"}, "Wrong Proc\n", {}, 1},
      {"threshold below 0", {}, {"0", "-0.01", "V", "E"}, "Incorrect Threshold\n", {}, 1},
      {"threshold above 1", {}, {"0", "1.01", "V", "E"}, "Incorrect Threshold\n", {}, 1},
      {"threshold not a number", {}, {"0", "abc", "V", "E"}, "Incorrect Threshold\n", {}, 1},
      {"threshold overflows", {}, {"0", "1e999", "V", "E"}, "Incorrect Threshold\n", {}, 1},
      {"threshold nan accepted", {}, {"0", "nan", "V", "E"}, "BASELINE\nUBF Count: 0\nTotal Runtime: <ms>\n", {}, 0},
      {"results file cannot be opened, before the vertex file", {},
       {"0", "0.5", "MISSING", "E", "10", "NODIR/R"}, "Invalid File (results)\n", {}, 5},
      {"vertex file missing", {}, {"0", "0.5", "MISSING", "E"}, "Invalid File (vertices)\n", {}, 2},
      {"vertex file with an empty line", {}, {"0", "0.5", "BADV", "E"}, "Invalid File (vertices)\n", {}, 2},
      {"unknown mode after the vertex file", {}, {"7", "0.5", "V", "MISSING"}, "Wrong Proc\n", {}, 1},
      {"unknown mode, vertex file missing", {}, {"7", "0.5", "MISSING", "E"}, "Invalid File (vertices)\n", {}, 2},
      {"mode 0: banner before the edge file", {}, {"0", "0.5", "V", "MISSING"}, "BASELINE\nEdges File DNE\n", {}, 3},
      {"mode 1: banner after the edge file", {}, {"1", "0.5", "V", "MISSING"}, "Edges File DNE\n", {}, 3},
      {"mode 2: banner after the edge file", {}, {"2", "0.5", "V", "MISSING"}, "Edges File DNE\n", {}, 3},
      {"edge line too short", {}, {"0", "0.5", "V", "BADE"}, "BASELINE\nIncorrect Edge File\n", {}, 4},
      {"edge to an unknown vertex", {}, {"1", "0", "V", "UNKNOWNE"}, "Incorrect Edge File\n", {}, 4},
      {"pruned reader skips it below t", {}, {"1", "0.6", "V", "UNKNOWNE"}, "VORNA-VP\nUBF Count: 0\nTotal Runtime: <ms>\n", {}, 0},
      {"mode 0", {}, {"0", "0.0625", "V", "E"}, ok0, {}, 0},
      {"mode 0 above the butterfly", {}, {"0", "0.07", "V", "E"}, "BASELINE\nUBF Count: 0\nTotal Runtime: <ms>\n", {}, 0},
      {"mode 0 ignores argument 5", {}, {"0", "0.0625", "V", "E", "junk"}, ok0, {}, 0},
      {"trailing text ignored", {}, {"0x", "0.0625x", "V", "E"}, ok0, {}, 0},
      {"mode 1", {}, {"1", "0.0625", "V", "E"}, "VORNA-VP\nUBF Count: 1\nTotal Runtime: <ms>\n", {}, 0},
      {"mode 2", {}, {"2", "0.0625", "V", "E"}, "VORNA-EP\nUBF Count: 1\nTotal Runtime: <ms>\n", {}, 0},
      {"mode 0, butterfly at t", {}, {"0", kTie, "TIEV", "TIEE"}, "BASELINE\nUBF Count: 1\nTotal Runtime: <ms>\n", {}, 0},
      {"mode 1, butterfly at t", {}, {"1", kTie, "TIEV", "TIEE"}, "VORNA-VP\nUBF Count: 1\nTotal Runtime: <ms>\n", {}, 0},
      {"mode 2, butterfly at t", {}, {"2", kTie, "TIEV", "TIEE"}, "VORNA-EP\nUBF Count: 1\nTotal Runtime: <ms>\n", {}, 0},
      {"mode 1, the next double above", {}, {"1", "0.17026944723857862", "TIEV", "TIEE"},
       "VORNA-VP\nUBF Count: 0\nTotal Runtime: <ms>\n", {}, 0},
      {"threshold 1 accepted", {}, {"2", "1", "V", "E"}, "VORNA-EP\nUBF Count: 0\nTotal Runtime: <ms>\n", {}, 0},
  };
  check(rows);
}

TEST_F(Cli, TotalRuntimeAppendedToResultsFile) {
  std::string results = path("R");
  for (int round = 1; round <= 2; ++round) {
    // The results file is argument 6, so argument 5 must be filled even though mode 0 reads no
    // sample size.
    CliRun got = run({"0", "0.5", "V", "E", "7", "R"});
    ASSERT_EQ(got.status, 0);
    // This is the unmasked text with the real time, up to and including the line end, so the file
    // must hold the very figure that the console showed.
    std::string last = got.out.substr(got.out.rfind("Total Runtime: "));
    std::string content = readFile(results);
    // One line per run, each equal to the console's last line.
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), round);
    EXPECT_EQ(content.substr(content.size() - last.size()), last);
  }
}

TEST_F(Cli, FailedRunAppendsNothing) {
  std::string results = path("R");
  // The results file is opened before the vertex file is read, so it was already open when the
  // missing edge file ended the run.
  EXPECT_EQ(run({"0", "0.5", "V", "MISSING", "7", "R"}).status, 3);
  EXPECT_EQ(readFile(results), "");
}

TEST_F(Cli, ResultsPathIsADirectory) {
  // The test's own directory serves as a path that exists but cannot be opened for appending.
  CliRun got = run({"0", "0.5", "V", "E", "7", dir.path.string()});
  EXPECT_EQ(got.out, "Invalid File (results)\n");
  EXPECT_EQ(got.status, 5);
}

TEST(CliExample, ShippedExampleGraph) {
  const std::string v = std::string(EXAMPLES_DIR) + "/vertices.tsv", e = std::string(EXAMPLES_DIR) + "/edges.tsv";
  for (const char* mode : {"0", "1", "2"}) {
    CliRun got = runUbcount({mode, "0.3", v, e});
    EXPECT_EQ(got.status, 0);
    // Only this line is searched for, as the banner differs by mode and the time by run. The line
    // end in the pattern keeps a count such as 120 from matching.
    EXPECT_NE(got.out.find("UBF Count: 12\n"), std::string::npos) << mode << ": " << got.out;
  }
}

}  // namespace
