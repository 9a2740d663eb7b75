// The real binary end to end in the single-run estimator modes 3 to 6: their lines, the sample-size
// argument and its two failures, and the results file.
#include <gtest/gtest.h>

#include <regex>

#include "cli.h"

namespace {

//     1       2
//    /|\     /|\       K(2,3), ids 1..5: 3 butterflies. "E" has every probability 1, "HALF" every
//   3 4 5   3 4 5      probability 0.5 (so at t = 1 no butterfly and no edge qualifies).
const char* kVertices = "1\n2\n3\n4\n5\n";
const char* kEdges = "1\t3\t1\n1\t4\t1\n1\t5\t1\n2\t3\t1\n2\t4\t1\n2\t5\t1\n";
const char* kHalfEdges = "1\t3\t0.5\n1\t4\t0.5\n1\t5\t0.5\n2\t3\t0.5\n2\t4\t0.5\n2\t5\t0.5\n";

// K(2,1600), every probability 1: every edge lies in 1599 butterflies, so UBS-E and PES-E give
// 3200 * 1599 / 4 = 1279200 for any sample, printed in exponent form.
std::string bigVertices() {
  std::string s;
  for (int id = 0; id < 1602; ++id) s += std::to_string(id) + "\n";
  return s;
}
std::string bigEdges() {
  std::string s;
  for (int a = 0; a < 2; ++a)
    for (int b = 2; b < 1602; ++b) s += std::to_string(a) + "\t" + std::to_string(b) + "\t1\n";
  return s;
}

// One butterfly 1-3-2-4 with the line 1-3 given twice: two butterflies at t = 0.5, one through each copy
// (the pairs of paths through both copies, of product 0.25, stay below t).
const char* kEdgeTwice = "1\t3\t0.5\n1\t3\t0.5\n1\t4\t1\n2\t3\t1\n2\t4\t1\n";

class CliEstimators : public ::testing::Test, protected CliFiles {
 protected:
  CliEstimators()
      : CliFiles({{"V", kVertices},
                  {"E", kEdges},
                  {"HALF", kHalfEdges},
                  {"EMPTY", ""},
                  {"BIGV", bigVertices()},
                  {"BIGE", bigEdges()},
                  {"V4", "1\n2\n3\n4\n"},
                  {"E_TWICE", kEdgeTwice}}) {}
};

std::string estimate(const char* banner, const char* value) {
  return std::string(banner) + "\nUBF Estimation: " + value + "\nSample Time: <ms>\nTotal Runtime: <ms>\n";
}

TEST_F(CliEstimators, LinesAndStatuses) {
  const std::string tooLarge = "Sample Size Too Large\n", incorrect = "Incorrect Sample Size\n";
  const std::vector<CliRow> rows = {
      // every sample of the whole population gives the exact count 3
      {"mode 3, all five vertices", {}, {"3", "1", "V", "E", "5"}, estimate("UBS-V", "3"), {}, 0},
      {"mode 4, one edge", {}, {"4", "1", "V", "E", "1"}, estimate("UBS-E", "3"), {}, 0},
      {"mode 4, all six edges", {}, {"4", "1", "V", "E", "6"}, estimate("UBS-E", "3"), {}, 0},
      {"mode 5, all five vertices", {}, {"5", "1", "V", "E", "5"}, "Alpha: 1\n" + estimate("PES-V", "3"), {}, 0},
      {"mode 6, all six edges", {}, {"6", "1", "V", "E", "6"}, "Alpha: 1\n" + estimate("PES-E", "3"), {}, 0},
      {"mode 6, alpha 0", {}, {"6", "1", "V", "HALF", "6"}, "Alpha: 0\n" + estimate("PES-E", "0"), {}, 0},
      {"mode 4, no butterfly reaches t", {}, {"4", "1", "V", "HALF", "6"}, estimate("UBS-E", "0"), {}, 0},
      {"general notation", {}, {"4", "1", "BIGV", "BIGE", "10"}, estimate("UBS-E", "1.2792e+06"), {}, 0},
      {"mode 4, default sample of 1000", {}, {"4", "1", "BIGV", "BIGE"}, estimate("UBS-E", "1.2792e+06"), {}, 0},
      {"general notation, PES-E", {}, {"6", "0.5", "BIGV", "BIGE", "10"},
       "Alpha: 1\n" + estimate("PES-E", "1.2792e+06"), {}, 0},
      // a repeated edge line is a separate edge: the full sample of mode 3 gives the exact count of mode 1
      {"mode 3, an edge line given twice", {}, {"3", "0.5", "V4", "E_TWICE", "4"}, estimate("UBS-V", "2"), {}, 0},
      {"mode 1, an edge line given twice", {}, {"1", "0.5", "V4", "E_TWICE"},
       "VORNA-VP\nUBF Count: 2\nTotal Runtime: <ms>\n", {}, 0},
      // sample sizes of 0 and below draw nothing
      {"mode 3, sample 0", {}, {"3", "1", "V", "E", "0"}, estimate("UBS-V", "0"), {}, 0},
      {"mode 4, negative sample", {}, {"4", "1", "V", "E", "-7"}, estimate("UBS-E", "0"), {}, 0},
      {"mode 6, no edges, sample 0", {}, {"6", "0", "V", "EMPTY", "0"}, "Alpha: 0\n" + estimate("PES-E", "0"), {}, 0},
      // strtol rules: leading blanks skipped, trailing text ignored
      {"sample size with trailing text", {}, {"4", "1", "V", "E", "3x"}, estimate("UBS-E", "3"), {}, 0},
      {"sample size with leading blanks", {}, {"4", "1", "V", "E", " 2"}, estimate("UBS-E", "3"), {}, 0},
      // larger than the population, after the edge file and before the banner
      {"mode 3, default 1000", {}, {"3", "1", "V", "E"}, tooLarge, {}, 1},
      {"mode 3, one past the vertices", {}, {"3", "1", "V", "E", "6"}, tooLarge, {}, 1},
      {"mode 4, one past the edges", {}, {"4", "1", "V", "E", "7"}, tooLarge, {}, 1},
      {"mode 5, one past the vertices", {}, {"5", "1", "V", "E", "6"}, tooLarge, {}, 1},
      {"mode 6, one past the edges", {}, {"6", "1", "V", "E", "7"}, tooLarge, {}, 1},
      {"mode 4, no edges", {}, {"4", "1", "V", "EMPTY", "1"}, tooLarge, {}, 1},
      {"mode 13, one past the vertices", {}, {"13", "1", "V", "E", "6"}, tooLarge, {}, 1},
      {"mode 16, one past the edges", {}, {"16", "1", "V", "E", "7"}, tooLarge, {}, 1},
      {"edge file missing comes first", {}, {"4", "1", "V", "MISSING", "7"}, "Edges File DNE\n", {}, 3},
      // not a sample size: read after the vertex file, before the edge file
      {"no digits", {}, {"3", "1", "V", "E", "abc"}, incorrect, {}, 1},
      {"empty", {}, {"4", "1", "V", "E", ""}, incorrect, {}, 1},
      {"above 32 bits", {}, {"5", "1", "V", "E", "2147483648"}, incorrect, {}, 1},
      {"below 32 bits", {}, {"6", "1", "V", "E", "-2147483649"}, incorrect, {}, 1},
      {"before the edge file", {}, {"3", "1", "V", "MISSING", "abc"}, incorrect, {}, 1},
      {"after the vertex file", {}, {"3", "1", "MISSING", "E", "abc"}, "Invalid File (vertices)\n", {}, 2},
      {"mode 0 never reads it", {}, {"0", "1", "V", "E", "abc"},
       "BASELINE\nUBF Count: 3\nTotal Runtime: <ms>\n", {}, 0},
  };
  check(rows);
}

// One sampled vertex of K(2,3): 5 * 3 / 4 or 5 * 2 / 4, whichever vertex the draw picks.
TEST_F(CliEstimators, OneSampledVertex) {
  const std::string tail = "UBF Estimation: (3\\.75|2\\.5)\nSample Time: <ms>\nTotal Runtime: <ms>\n";
  const std::regex want("UBS-V\n" + tail);
  CliRun got = run({"3", "1", "V", "E", "1"});
  EXPECT_TRUE(std::regex_match(maskTimes(got.out), want)) << got.out;
  EXPECT_EQ(got.status, 0);
  const std::regex pes("Alpha: 1\nPES-V\n" + tail);
  got = run({"5", "1", "V", "E", "1"});
  EXPECT_TRUE(std::regex_match(maskTimes(got.out), pes)) << got.out;
  EXPECT_EQ(got.status, 0);
}

// With a results file the estimate stays on the console; the file gets the total runtime alone.
TEST_F(CliEstimators, ResultsFileHoldsOnlyTheTotalRuntime) {
  for (const char* mode : {"3", "4", "5", "6"}) {
    TempDir own;
    const std::string results = (own.path / "r.txt").string();
    CliRun got = run({mode, "1", "V", "E", "5", results});
    ASSERT_EQ(got.status, 0) << mode;
    const std::string last = got.out.substr(got.out.rfind("Total Runtime: "));
    EXPECT_EQ(readFile(results), last) << mode;
    EXPECT_TRUE(std::regex_match(last, std::regex("Total Runtime: [0-9]+\n"))) << last;
  }
}

TEST_F(CliEstimators, SampleSizeTooLargeAppendsNothing) {
  const std::string results = path("R");
  CliRun got = run({"4", "1", "V", "E", "7", "R"});
  EXPECT_EQ(got.out, "Sample Size Too Large\n");
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(readFile(results), "");
}

}  // namespace
