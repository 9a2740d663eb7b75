// The repeated-run modes 13 to 16 end to end: the console lines and the results file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <regex>
#include <set>

#include "cli.h"
#include "driver/driver.h"

namespace {

// The results lines hold alpha and the estimates as printf's %f and %Lf write them: six decimals, every
// integer digit, and nan and inf spelt as printf spells them.
TEST(ResultsLines, NumbersAsPrintfWritesThem) {
  const long double estimates[] = {0, -0.0L, 143, 0.0000005L, 2.5e-7L, 1234567.8912345L, 1e30L, 3.2e300L,
                                   std::numeric_limits<long double>::max(), NAN, -NAN, INFINITY};
  const double alphas[] = {0, 0.036989, 1.0 / 3, 1, 1e-7, NAN};
  for (long double x : estimates) {
    std::vector<char> want(6000);
    std::snprintf(want.data(), want.size(), "%d,%Lf,%lld", 17, x, 42LL);
    EXPECT_EQ(ubsLine(17, x, 42), want.data());
    for (double a : alphas) {
      std::snprintf(want.data(), want.size(), "%d,%f,%Lf,%lld", 500, a, x, 0LL);
      EXPECT_EQ(pesLine(500, a, x, 0), want.data());
    }
  }
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, ',');) out.push_back(f);
  return out;
}

// K(3,3); every probability 1 except two edges of 0.5, so that a threshold of 0.3 keeps some
// four-edge draws and drops others.
const char* kVertices = "0\n1\n2\n3\n4\n5\n";
const char* kEdges = "0\t3\t1\n0\t4\t1\n0\t5\t0.5\n1\t3\t1\n1\t4\t0.5\n1\t5\t1\n2\t3\t1\n2\t4\t1\n2\t5\t1\n";

std::string expectedConsole(bool alpha) {
  std::string s = alpha ? "Alpha: <a>\n" : "";
  for (int i = 1; i <= 500; ++i) s += "Sample: " + std::to_string(i) + "\n";
  return s + "Total Runtime: <ms>\n";
}

std::string maskAlpha(const std::string& out) {
  return std::regex_replace(maskTimes(out), std::regex("Alpha: [^\n]*"), "Alpha: <a>");
}

TEST(RepeatedRuns, ResultsFileHoldsOneLinePerRunThenTheTotal) {
  TempDir dir;
  const std::string v = dir.file("v.tsv", kVertices), e = dir.file("e.tsv", kEdges);
  struct Mode {
    const char* mode;
    size_t fields;
  };
  const std::regex number("-?[0-9]+(\\.[0-9]{6})?");
  for (Mode m : std::vector<Mode>{{"13", 3}, {"14", 3}, {"15", 4}, {"16", 4}}) {
    const std::string results = dir.join(std::string("results") + m.mode + ".txt");
    for (int block = 1; block <= 2; ++block) {  // a second run appends a second block
      CliRun got = runUbcount({m.mode, "0.3", v, e, "2", results});
      ASSERT_EQ(got.status, 0) << m.mode;
      EXPECT_EQ(maskAlpha(got.out), expectedConsole(m.fields == 4)) << m.mode;
      std::vector<std::string> file = lines(readFile(results));
      ASSERT_EQ(file.size(), 501u * block) << m.mode;
      for (int i = 1; i <= 500; ++i) {
        std::vector<std::string> f = fields(file[501 * (block - 1) + i - 1]);
        ASSERT_EQ(f.size(), m.fields) << m.mode;
        EXPECT_EQ(f[0], std::to_string(i));
        for (const std::string& x : f) EXPECT_TRUE(std::regex_match(x, number)) << x;
      }
      std::vector<std::string> console = lines(got.out);
      EXPECT_EQ(file.back(), console.back()) << m.mode;
    }
  }
}

TEST(RepeatedRuns, EachPesRunRecordsItsOwnAlpha) {
  TempDir dir;
  const std::string v = dir.file("v.tsv", kVertices), e = dir.file("e.tsv", kEdges), r = dir.join("r.txt");
  ASSERT_EQ(runUbcount({"15", "0.3", v, e, "2", r}).status, 0);
  std::set<std::string> alphas;
  for (const std::string& l : lines(readFile(r)))
    if (l.rfind("Total", 0) != 0) alphas.insert(fields(l)[1]);
  // 500 alphas, each from thousands of random draws of which some qualify and some do not.
  EXPECT_GT(alphas.size(), 1u);
  for (const std::string& a : alphas) EXPECT_TRUE(a > "0." && a < "1.") << a;
}

TEST(RepeatedRuns, WithoutResultsFile) {
  TempDir dir;
  const std::string v = dir.file("v.tsv", kVertices), e = dir.file("e.tsv", kEdges);
  for (const char* mode : {"13", "16"}) {
    CliRun got = runUbcount({mode, "0.3", v, e, "3"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(maskAlpha(got.out), expectedConsole(std::string(mode) == "16"));
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2);  // no file written
}

TEST(RepeatedRuns, ResultsFileInMissingDirectory) {
  TempDir dir;
  const std::string v = dir.file("v.tsv", kVertices), e = dir.file("e.tsv", kEdges);
  CliRun got = runUbcount({"13", "0.3", v, e, "2", dir.join("missing/r.txt")});
  EXPECT_EQ(got.out, "Invalid File (results)\n");
  EXPECT_EQ(got.status, 5);
}

// K(5,5) with each of its ten vertices listed 10,000 times: every position of the vertex order holds a
// vertex in 4 x C(5,2) = 40 butterflies, so every UBS-V estimate is 100,000 x 40 / 4 = 1,000,000.
// At t = 1 with probabilities 0.5 nothing qualifies and every estimate is 0.
TEST(RepeatedRuns, FixedNotationForLargeAndZeroEstimates) {
  TempDir dir;
  std::string v, e1, e05;
  for (int k = 0; k < 10000; ++k)
    for (int i = 0; i < 10; ++i) v += std::to_string(i) + "\n";
  for (int a = 0; a < 5; ++a)
    for (int b = 5; b < 10; ++b) {
      e1 += std::to_string(a) + "\t" + std::to_string(b) + "\t1\n";
      e05 += std::to_string(a) + "\t" + std::to_string(b) + "\t0.5\n";
    }
  const std::string vf = dir.file("v.tsv", v);
  struct Case {
    std::string edges;
    std::string estimate;
  };
  for (const Case& c : std::vector<Case>{{e1, "1000000.000000"}, {e05, "0.000000"}}) {
    const std::string r = dir.join("r" + c.estimate + ".txt");
    ASSERT_EQ(runUbcount({"13", "1", vf, dir.file("e.tsv", c.edges), "3", r}).status, 0);
    std::vector<std::string> file = lines(readFile(r));
    ASSERT_EQ(file.size(), 501u);
    for (size_t i = 0; i < 500; ++i) EXPECT_EQ(fields(file[i])[1], c.estimate);
  }
}

}  // namespace
