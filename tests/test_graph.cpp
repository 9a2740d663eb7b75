// The graph store and its readers: the reading rules of both files, one small fixture per rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "messages/messages.h"
#include "graph_fixtures.h"

namespace {

// Reads the vertex text v and the edge text e into store through the file readers (initialiseID, then
// initialiseEdge), from temporary files removed afterwards. Returns the failed reader's result, or the edge
// reader's.
ReadResult readThroughFiles(Graph& store, const std::string& v, const std::string& e) {
  // The arrays must be writable because mkstemp replaces the six X characters in place. Afterwards
  // vp and ep hold the names that the readers open and the cleanup removes.
  char vp[] = "/tmp/ubcount-vXXXXXX", ep[] = "/tmp/ubcount-eXXXXXX";
  const int vf = mkstemp(vp), ef = mkstemp(ep);
  ReadResult r;
  // Preset so that a temporary file that can't be created or fully written comes back as a
  // failure. Callers expect Ok, so such a setup problem fails the test instead of passing
  // unnoticed.
  r.status = ReadStatus::CannotOpen;
  // A short write counts as a failure too, hence the comparison with the full size. write has no
  // user-space buffer, so a reader opening the file by name sees the whole text although the
  // descriptor is still open.
  if (vf >= 0 && ef >= 0 && write(vf, v.data(), v.size()) == static_cast<ssize_t>(v.size()) &&
      write(ef, e.data(), e.size()) == static_cast<ssize_t>(e.size())) {
    r = initialiseID(store, vp);
    // Edges refer to vertices already in the store, so the edge reader runs only after the vertex
    // reader has succeeded. Otherwise r keeps the vertex reader's status and line.
    if (r.status == ReadStatus::Ok) r = initialiseEdge(store, ep);
  }
  // Each file is cleaned up on its own, since one mkstemp may have succeeded where the other
  // returned -1.
  if (vf >= 0) {
    close(vf);
    std::remove(vp);
  }
  if (ef >= 0) {
    close(ef);
    std::remove(ep);
  }
  return r;
}

// Translates store.vID, which holds indices into nodeMap.ids, back to the ids of the file. A
// repeated id appears once per line: "3\n3\n-1\n" gives 3, 3, -1.
std::vector<int32_t> vertexIds(const Graph& store) {
  std::vector<int32_t> ids;
  for (int32_t i : store.vID) ids.push_back(store.nodeMap.ids[i]);
  return ids;
}

// (neighbour id, probability) pairs of one vertex, in list order.
std::vector<std::pair<int32_t, double>> neighbours(const Graph& store, int32_t id) {
  std::vector<std::pair<int32_t, double>> out;
  // The id must be in the store: find returns -1 for an unknown one, and that is no valid index
  // for begin and end.
  int32_t i = store.nodeMap.find(id);
  for (const Adj* a = store.nodeMap.begin(i); a != store.nodeMap.end(i); ++a) out.emplace_back(store.nodeMap.ids[a->v], a->p);
  return out;
}

struct VertexCase {
  const char* name;
  std::string text;
  ReadStatus status;
  // Counted from 1. In a case that expects Ok the 0 is only a filler and is not compared.
  uint64_t badLine;              // line reported on failure
  std::vector<int32_t> order;   // store.vID as ids, when the read succeeds
};

// One store serves all cases in turn, so each successful read must replace what the case before it
// left, including a case that failed. The expected order would otherwise contain old ids.
TEST(VertexReader, Rules) {
  Graph store;
  // A hundred zeros before 17 leave the value at 17, while the line grows past 150 characters. The
  // 4 on the next line shows that reading resumes at the right place.
  const std::string longLine = std::string(100, '0') + "17\t" + std::string(50, 'x') + "\n";
  const std::vector<VertexCase> cases = {
      {"plain", "1\n2\n3\n", ReadStatus::Ok, 0, {1, 2, 3}},
      {"empty file", "", ReadStatus::Ok, 0, {}},
      {"trailing fields", "7\tmore\tfields\n", ReadStatus::Ok, 0, {7}},
      {"trailing text", "12 word\n", ReadStatus::Ok, 0, {12}},
      {"leading tabs", "\t\t5\n", ReadStatus::Ok, 0, {5}},
      {"CRLF", "5\r\n6\r\n", ReadStatus::Ok, 0, {5, 6}},
      {"lone CR", "5\r6\r", ReadStatus::Ok, 0, {5, 6}},
      {"lone CR, no last line end", "5\r6", ReadStatus::Ok, 0, {5, 6}},
      {"LF, CRLF and CR mixed", "1\n2\r\n3\r4\n", ReadStatus::Ok, 0, {1, 2, 3, 4}},
      {"lone CR after trailing text", "7 a\r8\tb\r9\n", ReadStatus::Ok, 0, {7, 8, 9}},
      {"two CRs: an empty line", "5\r\r6\n", ReadStatus::BadLine, 2, {}},
      {"CR then CRLF: an empty line", "5\r\r\n", ReadStatus::BadLine, 2, {}},
      {"repeated id", "3\n3\n-1\n", ReadStatus::Ok, 0, {3, 3, -1}},
      {"last line without line feed", "1\n2", ReadStatus::Ok, 0, {1, 2}},
      {"long line read whole", longLine + "4\n", ReadStatus::Ok, 0, {17, 4}},
      {"sign and space", "+5\n -6\n", ReadStatus::Ok, 0, {5, -6}},
      {"32-bit limits", "2147483647\n-2147483648\n", ReadStatus::Ok, 0, {2147483647, -2147483648}},
      {"empty line", "1\n\n2\n", ReadStatus::BadLine, 2, {}},
      {"blank last line", "1\n\n", ReadStatus::BadLine, 2, {}},
      {"CR only", "1\n\r\n", ReadStatus::BadLine, 2, {}},
      {"no number", "1\nabc\n", ReadStatus::BadLine, 2, {}},
      {"beyond 32 bits", "2147483648\n", ReadStatus::BadLine, 1, {}},
      {"beyond 64 bits", "-99999999999999999999999\n", ReadStatus::BadLine, 1, {}},
  };
  for (const VertexCase& c : cases) {
    ReadResult r = readVertices(store, c.text.data(), c.text.size());
    EXPECT_EQ(r.status, c.status) << c.name;
    // On success the whole sequence is compared, so a lost, added or reordered line shows up. On
    // failure only the line number is checked, and the store's contents are left unspecified.
    if (c.status == ReadStatus::Ok) {
      EXPECT_EQ(vertexIds(store), c.order) << c.name;
    } else {
      EXPECT_EQ(r.line, c.badLine) << c.name;
    }
  }
}

TEST(VertexReader, RepeatedIdIsOneVertex) {
  Graph store;
  ASSERT_TRUE(loadGraph(store, "3\n3\n9\n", "", 0));
  // vID keeps one entry per line, so 3, 3, 9 give three entries, while nodeMap has one per
  // distinct id, here two.
  EXPECT_EQ(store.vID.size(), 3u);
  EXPECT_EQ(store.nodeMap.size(), 2);
}

TEST(VertexReader, SparseIdsUseTheHashedTable) {
  Graph store;
  std::string text;
  // The ids span four billion values with only seven in use, and they include 0, a negative
  // neighbour of it and both signs of a large number.
  std::vector<int32_t> ids = {2000000000, -2000000000, 5, 123456789, -1, 0, 77};
  for (int32_t id : ids) text += std::to_string(id) + "\n";
  ASSERT_TRUE(loadGraph(store, text, "", 0));
  // An empty direct table shows that the lookups below don't go through it. Were it filled, the
  // test would no longer exercise the hashed path.
  EXPECT_TRUE(store.nodeMap.direct.empty());
  for (int32_t id : ids) EXPECT_EQ(store.nodeMap.ids[store.nodeMap.find(id)], id);
  // Absent ids lying right beside present ones, 5 and 2000000000, must give -1 and not a
  // neighbour's index.
  EXPECT_EQ(store.nodeMap.find(6), -1);
  EXPECT_EQ(store.nodeMap.find(2000000001), -1);
}

TEST(VertexReader, MissingFile) {
  Graph store;
  EXPECT_EQ(initialiseID(store, "/nonexistent/vertices.tsv").status, ReadStatus::CannotOpen);
  EXPECT_EQ(initialiseID(store, "/").status, ReadStatus::CannotOpen);  // a directory
}

struct EdgeCase {
  const char* name;
  std::string text;
  bool prune;
  // Threshold handed to the reader together with prune. The cases without pruning leave it at 0.
  double t;
  ReadStatus status;
  uint64_t badLine;
  size_t edges;  // records in store.allEdges when the read succeeds
};

TEST(EdgeReader, Rules) {
  Graph store;
  // Vertices 1, 2, 3 and 5 exist; 4 does not.
  const std::string longLine = "1\t2\t0.8444218515250481" + std::string(40, '7') + "\n";
  // The pruned cases fix the order of the checks: the fields are parsed first, then the
  // probability is compared with t, then the ids are looked up. So "1\tx\t0.1" is refused although
  // 0.1 is below 0.5, "4\t1\t0.2" is skipped without asking for vertex 4, and "4\t1\t0.5" is
  // refused as unknown. A nan is not less than t, so it is kept.
  const std::vector<EdgeCase> cases = {
      {"plain", "1\t2\t0.5\n2\t3\t0.25\n", false, 0, ReadStatus::Ok, 0, 2},
      {"runs of tabs, leading tabs", "\t1\t\t2\t\t\t0.5\tignored\n", false, 0, ReadStatus::Ok, 0, 1},
      {"CRLF", "1\t2\t0.5\r\n2\t3\t0.5\r\n", false, 0, ReadStatus::Ok, 0, 2},
      {"lone CR", "1\t2\t0.5\r2\t3\t0.5\r3\t5\t1", false, 0, ReadStatus::Ok, 0, 3},
      {"lone CR after a fourth field", "1\t2\t0.5\tx\r2\t3\t0.5\n", false, 0, ReadStatus::Ok, 0, 2},
      {"lone CR after text in field 3", "1\t2\t0.5x\r2\t3\t0.5\n", false, 0, ReadStatus::Ok, 0, 2},
      {"lone CR, failure numbered by lines", "1\t2\t0.5\r2\t3\t0.5\r\r", false, 0, ReadStatus::BadLine, 3, 0},
      {"lone CR, pruned", "1\t2\t0.2\r2\t3\t0.5\r", true, 0.5, ReadStatus::Ok, 0, 1},
      {"last line without line feed", "1\t2\t0.5\n2\t3\t0.5", false, 0, ReadStatus::Ok, 0, 2},
      {"long line read whole, reading goes on", longLine + "2\t3\t1\n", true, 0.5, ReadStatus::Ok, 0, 2},
      {"repeated edge kept", "1\t2\t0.5\n1\t2\t0.5\n", false, 0, ReadStatus::Ok, 0, 2},
      {"loop kept", "5\t5\t0.3\n", false, 0, ReadStatus::Ok, 0, 1},
      {"empty file", "", false, 0, ReadStatus::Ok, 0, 0},
      {"empty line", "1\t2\t0.5\n\n2\t3\t0.5\n", false, 0, ReadStatus::BadLine, 2, 0},
      {"two fields", "1\t2\t0.5\n1\t2\n", false, 0, ReadStatus::BadLine, 2, 0},
      {"spaces are not separators", "1 2 0.5\n", false, 0, ReadStatus::BadLine, 1, 0},
      {"probability not a number", "1\t2\tabc\n", false, 0, ReadStatus::BadLine, 1, 0},
      {"probability overflows", "1\t2\t1e999\n", false, 0, ReadStatus::BadLine, 1, 0},
      {"id beyond 32 bits", "1\t4294967298\t0.5\n", false, 0, ReadStatus::BadLine, 1, 0},
      {"unknown first id", "1\t2\t0.5\n4\t2\t0.5\n", false, 0, ReadStatus::UnknownVertex, 2, 0},
      {"unknown second id", "1\t4\t0.5\n", false, 0, ReadStatus::UnknownVertex, 1, 0},
      {"pruned: unknown id below t skipped", "4\t1\t0.2\n1\t2\t0.5\n", true, 0.5, ReadStatus::Ok, 0, 1},
      {"pruned: unknown id at t refused", "4\t1\t0.5\n", true, 0.5, ReadStatus::UnknownVertex, 1, 0},
      {"pruned: equal to t accepted", "1\t2\t0.5\n2\t3\t0.4999\n", true, 0.5, ReadStatus::Ok, 0, 1},
      {"pruned: nan accepted", "1\t2\tnan\n", true, 0.5, ReadStatus::Ok, 0, 1},
      {"pruned: bad line below t still refused", "1\tx\t0.1\n", true, 0.5, ReadStatus::BadLine, 1, 0},
  };
  for (const EdgeCase& c : cases) {
    const double t = c.t;
    const std::string v = "1\n2\n3\n5\n";
    // The vertices are read anew for each case, so that edges of the case before can't add to the
    // counts below. ASSERT ends the whole test here, as no edge result means anything without the
    // vertices.
    ASSERT_EQ(readVertices(store, v.data(), v.size()).status, ReadStatus::Ok);
    ReadResult r = readEdges(store, c.text.data(), c.text.size(), c.prune, t);
    EXPECT_EQ(r.status, c.status) << c.name;
    if (c.status == ReadStatus::Ok) {
      EXPECT_EQ(store.allEdges.size(), c.edges) << c.name;
      uint64_t entries = store.nodeMap.adj.size();
      // Every edge is entered in the list of both its ends, so two edges make four entries. A loop
      // has the same vertex at both ends and still makes two.
      EXPECT_EQ(entries, 2 * c.edges) << c.name;
    } else {
      EXPECT_EQ(r.line, c.badLine) << c.name;
    }
  }
}

TEST(EdgeReader, ListsSortedWhateverTheLineOrder) {
  Graph store;
  // Vertex 3 is the second field in three lines and the first in one, and its neighbours arrive as
  // 9, -5, 2, 1. The sorted list must be -5, 1, 2, 9, with each probability moved along with its
  // neighbour.
  ASSERT_TRUE(loadGraph(store, "-5\n1\n2\n3\n9\n", "9\t3\t0.1\n-5\t3\t0.2\n2\t3\t0.3\n3\t1\t0.4\n", 0));
  EXPECT_EQ(neighbours(store, 3), (std::vector<std::pair<int32_t, double>>{{-5, 0.2}, {1, 0.4}, {2, 0.3}, {9, 0.1}}));
  EXPECT_EQ(neighbours(store, 9), (std::vector<std::pair<int32_t, double>>{{3, 0.1}}));
  EXPECT_EQ(store.allEdges.size(), 4u);
  EXPECT_EQ(store.nodeMap.ids[store.allEdges[1].n1], -5);  // the edge list keeps file order and line orientation
  EXPECT_EQ(store.nodeMap.ids[store.allEdges[1].n2], 3);
}

TEST(EdgeReader, RepeatedEdgeAndLoop) {
  Graph store;
  ASSERT_TRUE(loadGraph(store, "1\n2\n5\n", "1\t2\t0.5\n5\t5\t0.3\n2\t1\t0.5\n", 0));
  // The two lines name the edge in opposite directions, yet both copies land in the list of vertex
  // 1 as neighbour 2. Nothing is merged.
  EXPECT_EQ(neighbours(store, 1), (std::vector<std::pair<int32_t, double>>{{2, 0.5}, {2, 0.5}}));
  // The single loop line yields two equal entries, one for each end.
  EXPECT_EQ(neighbours(store, 5), (std::vector<std::pair<int32_t, double>>{{5, 0.3}, {5, 0.3}}));
  EXPECT_EQ(store.allEdges.size(), 3u);
}

TEST(EdgeReader, MaxT) {
  Graph store;
  struct Case {
    std::string edges;
    double maxT;
  };
  // maxT starts from 0, so an empty file and one with only -0.2 and 0 both give 0. It is the
  // largest value and not the last one, 1.5 in the third case, and isn't capped at 1. A nan read
  // first must not stick, or 0.25 could never replace it.
  for (const Case& c : std::vector<Case>{{"", 0},
                                         {"1\t2\t-0.2\n1\t2\t0\n", 0},
                                         {"1\t2\t0.3\n1\t2\t1.5\n1\t2\t0.7\n", 1.5},
                                         {"1\t2\tnan\n1\t2\t0.25\n", 0.25}}) {
    ASSERT_TRUE(loadGraph(store, "1\n2\n", c.edges, 0));
    EXPECT_EQ(store.maxT, c.maxT) << c.edges;
  }
}

TEST(EdgeReader, MissingFile) {
  Graph store;
  EXPECT_EQ(initialiseEdge(store, "/nonexistent/edges.tsv").status, ReadStatus::CannotOpen);
  EXPECT_EQ(initialiseEdgePrune(store, "/nonexistent/edges.tsv", 0).status, ReadStatus::CannotOpen);
}

// Probabilities must read exactly as strtod reads them, whichever path the reader takes.
TEST(EdgeReader, ProbabilitiesReadAsStrtod) {
  Graph store;
  // Forms that a plain digits-and-point reader can't handle alone: exponents, hexadecimal (0x1p-1
  // is 0.5), infinities, leading space or sign, and more digits than a double holds. 1e-400
  // underflows and is still accepted, unlike the overflowing 1e999 in the rules above. The CR of
  // "0.3\r" joins the added line feed to form a CRLF.
  std::vector<std::string> fields = {"0.5", "1", "0", "-0", "-0.2", "1.5", ".5", "5.", "0.5abc", "1e-1",
                                     "2.5E+2", "0x1p-1", "0X.8", "inf", "-infinity", "nan", "1e-400",
                                     "0.8444218515250481", "0.1000000000000000055511151231257827",
                                     "123456789012345678901234567890", "0.5e", "0.000000000000000000000001",
                                     "000000000000000000000000000000.25", " 0.75", "+0.75", "0.3\r"};
  // A fixed seed repeats the same fields on each run with the same C library, so a failure can be
  // reproduced.
  std::srand(3);
  for (int i = 0; i < 3000; ++i) {
    std::string s = std::to_string(std::rand() % 3) + "." ;
    // Between 1 and 24 decimals, so the generated fields range from short ones to ones whose
    // digits overflow a 64-bit integer.
    int digits = 1 + std::rand() % 24;
    for (int d = 0; d < digits; ++d) s += static_cast<char>('0' + std::rand() % 10);
    fields.push_back(s);
  }
  for (const std::string& f : fields) {
    std::string edges = "1\t2\t" + f + "\n";
    ASSERT_TRUE(loadGraph(store, "1\n2\n", edges, 0)) << f;
    double expected = std::strtod(f.c_str(), nullptr);
    double got = store.allEdges[0].prob;
    // nan compares unequal to everything, itself included, so EXPECT_EQ would fail even on a
    // correct read.
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(got)) << f;
    } else {
      // -0 == 0 holds, so the value check below can't tell them apart. The sign has to be compared
      // separately for the field "-0".
      EXPECT_EQ(std::signbit(got), std::signbit(expected)) << f;
      EXPECT_EQ(got, expected) << f;
    }
  }
}

TEST(EdgeReader, FileOfManyBlocks) {
  Graph store;
  // More than one read block (4 MiB) with lines across the block boundaries.
  std::string v, e;
  for (int i = 0; i < 1000; ++i) v += std::to_string(i) + "\n";
  int lines = 0;
  // Nine MiB puts block boundaries at 4 and 8 MiB inside the text.
  while (e.size() < (9u << 20)) {
    // The remainders keep both ids within 0 to 999, the vertices written above. Lines are at least
    // 16 bytes, so there are fewer than 600,000 of them and lines * 7 stays well inside an int.
    e += std::to_string(lines % 1000) + "\t" + std::to_string((lines * 7 + 1) % 1000) + "\t0.123456789\n";
    ++lines;
  }
  // Its probability differs from that of all lines before it, so the check on allEdges.back()
  // proves that this unfinished line was read.
  e += "1\t2\t0.5";  // and a last line without a line feed
  const ReadResult r = readThroughFiles(store, v, e);
  EXPECT_EQ(r.status, ReadStatus::Ok) << "line " << r.line;
  EXPECT_EQ(store.allEdges.size(), static_cast<size_t>(lines + 1));
  EXPECT_EQ(store.allEdges.back().prob, 0.5);
  for (int32_t i = 0; i < store.nodeMap.size(); ++i)
    EXPECT_TRUE(std::is_sorted(store.nodeMap.begin(i), store.nodeMap.end(i), PairComp()));
}

// What a reader records about a line it refuses: line, reason, field and the field's text as quoted.
TEST(ReaderDiagnostics, Faults) {
  Graph store;
  struct Case {
    const char* name;
    bool edges;
    std::string text;
    uint64_t line;
    LineFault fault;
    // The faulty field counted from 1, or for TooFewFields the number of fields found: "1\t\t2\t"
    // has two, because runs of tabs separate only once. Empty lines and unknown reasons aside, a
    // line of tabs gives 0.
    int field;
    // A field that fails as a number is quoted as it stood, with a quote or backslash inside it
    // escaped. An unknown vertex is given as a bare number, and a missing field leaves this empty.
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"empty vertex line", false, "1\n\n", 2, LineFault::Empty, 0, ""},
      {"vertex line of tabs", false, "\t\t\n", 1, LineFault::TooFewFields, 0, ""},
      {"vertex id not a number", false, "1\r\nx1\r\n", 2, LineFault::NoNumber, 1, "\"x1\""},
      {"vertex id out of range", false, "-2147483649\n", 1, LineFault::IdRange, 1, "\"-2147483649\""},
      {"empty edge line after a lone CR", true, "1\t2\t1\r\r", 2, LineFault::Empty, 0, ""},
      {"one field", true, "1\n", 1, LineFault::TooFewFields, 1, ""},
      {"two fields", true, "1\t\t2\t\n", 1, LineFault::TooFewFields, 2, ""},
      {"first id not a number", true, "a\t2\tb\n", 1, LineFault::NoNumber, 1, "\"a\""},
      {"second id out of range", true, "1\t99999999999\t0.5\n", 1, LineFault::IdRange, 2, "\"99999999999\""},
      {"probability not a number", true, "1\t2\t.\n", 1, LineFault::NoNumber, 3, "\".\""},
      {"probability overflows", true, "1\t2\t-1e999\n", 1, LineFault::ProbRange, 3, "\"-1e999\""},
      {"first id unknown", true, "1\t2\t1\n4\t2\t1\n", 2, LineFault::UnknownVertex, 1, "4"},
      {"second id unknown", true, "1\t-4\t1\n", 1, LineFault::UnknownVertex, 2, "-4"},
      {"quoted text escaped", true, "1\t2\t\"\\\t\n", 1, LineFault::NoNumber, 3, "\"\\\"\\\\\""},
  };
  for (const Case& c : cases) {
    const std::string v = "1\n2\n3\n5\n";
    ReadResult r;
    if (c.edges) {
      // Fixes the known vertices as 1, 2, 3 and 5, which is what makes 4 and -4 unknown in the
      // cases above.
      ASSERT_EQ(readVertices(store, v.data(), v.size()).status, ReadStatus::Ok);
      r = readEdges(store, c.text.data(), c.text.size(), false, 0);
    } else {
      r = readVertices(store, c.text.data(), c.text.size());
    }
    EXPECT_NE(r.status, ReadStatus::Ok) << c.name;
    EXPECT_EQ(r.line, c.line) << c.name;
    EXPECT_EQ(r.fault, c.fault) << c.name;
    EXPECT_EQ(r.field, c.field) << c.name;
    EXPECT_EQ(r.text, c.quoted) << c.name;
  }
}

// The warnings a reader records: for each kind the number of cases, the first one's line and what it is.
TEST(ReaderDiagnostics, Warnings) {
  Graph store;
  struct Expect {
    // count is the number of cases of that kind and line belongs to the first of them. Without
    // any, both are 0 and detail is empty.
    uint64_t count, line;
    const char* detail;
  };
  struct Case {
    const char* name;
    std::string vertices, edges;
    bool prune;
    double t;
    Expect ids, repeats, loops, trailing;
  };
  const std::string v = "1\n2\n3\n5\n";
  const Expect none{0, 0, ""};
  // The first copy of an edge is not a repeat, so three copies count 2, and detail names the ends
  // in the order of the repeating line. A second "5\t5" counts both as a loop and as a repeat.
  // Pruned lines still advance the line number and still count for text after a number, but not
  // for repeats or loops. Text in a fourth field is ignored, so "2y" adds nothing.
  const std::vector<Case> cases = {
      {"clean", v, "1\t2\t0.5\n2\t3\t0.5\n3\t5\t1\tnote\n", false, 0, none, none, none, none},
      {"repeated vertex ids", "3\n3\n9\n3\n", "", false, 0, {2, 2, "vertex 3"}, none, none, none},
      {"repeated edge, same order", v, "1\t2\t0.5\n2\t3\t0.5\n1\t2\t0.7\n", false, 0, none,
       {1, 3, "vertices 1 and 2"}, none, none},
      {"repeated edge, reversed", v, "1\t2\t0.5\n2\t1\t0.5\n2\t1\t0.5\n", false, 0, none,
       {2, 2, "vertices 2 and 1"}, none, none},
      {"repeat found after the list is sorted", v, "1\t3\t1\n1\t2\t1\n1\t3\t1\n", false, 0, none,
       {1, 3, "vertices 1 and 3"}, none, none},
      {"loop alone is no repeat", v, "2\t1\t1\n2\t2\t0.3\n2\t3\t1\n", false, 0, none, none, {1, 2, "vertex 2"}, none},
      {"loops at two vertices", v, "5\t5\t1\n1\t1\t1\n", false, 0, none, none, {2, 1, "vertex 5"}, none},
      {"repeated loop", v, "5\t5\t1\n1\t2\t1\n5\t5\t1\n", false, 0, none, {1, 3, "vertices 5 and 5"},
       {2, 1, "vertex 5"}, none},
      {"pruned: line numbers count the skipped lines", v,
       "1\t2\t0.1\n1\t3\t0.2\n1\t2\t0.6\n3\t5\t0.1\n2\t1\t0.7\n", true, 0.5, none, {1, 5, "vertices 2 and 1"}, none,
       none},
      {"pruned: a copy below t is no repeat", v, "1\t2\t0.6\n1\t2\t0.1\n", true, 0.5, none, none, none, none},
      {"pruned: a loop below t is no loop", v, "1\t1\t0.1\n", true, 0.5, none, none, none, none},
      {"text after numbers, fields needed only", v, "1\t2\t0.5 \n2x\t3\t0.5\n3\t5\t1\t2y\n", false, 0, none, none,
       none, {2, 1, "field 3, \"0.5 \""}},
      {"text after a number below t", v, "1\t2\t0.1%\n", true, 0.5, none, none, none, {1, 1, "field 3, \"0.1%\""}},
      {"text after a vertex id", "1\n2 \n3\n5\n", "", false, 0, none, none, none, {1, 2, "field 1, \"2 \""}},
  };
  auto check = [](const char* name, const char* kind, const WarningCount& got, const Expect& want) {
    EXPECT_EQ(got.count, want.count) << name << ": " << kind;
    EXPECT_EQ(got.firstLine, want.line) << name << ": " << kind;
    EXPECT_EQ(got.detail, std::string(want.detail)) << name << ": " << kind;
  };
  for (const Case& c : cases) {
    const double t = c.t;
    ReadResult rv = readVertices(store, c.vertices.data(), c.vertices.size());
    ASSERT_EQ(rv.status, ReadStatus::Ok) << c.name;
    ReadResult re = readEdges(store, c.edges.data(), c.edges.size(), c.prune, t);
    ASSERT_EQ(re.status, ReadStatus::Ok) << c.name;
    check(c.name, "repeated ids", rv.warnings.repeatedIds, c.ids);
    check(c.name, "repeated edges", re.warnings.repeatedEdges, c.repeats);
    check(c.name, "loops", re.warnings.loops, c.loops);
    // Both readers report text after a number. A case with edges checks the edge reader's count,
    // so one meant for the vertex reader must leave its edges empty.
    const WarningCount& trailing = c.edges.empty() ? rv.warnings.trailingText : re.warnings.trailingText;
    check(c.name, "text after a number", trailing, c.trailing);
  }
}

// Files of several read blocks (4 MiB) whose lines end in CRLF or in a lone CR, with a carriage return
// as the last byte of the first block: the CRLF there is one line end, and the lone CR ends its line.
TEST(EdgeReader, CarriageReturnsAcrossBlocks) {
  Graph store;
  // Must equal the reader's block size, or the carriage return placed below no longer falls on a
  // block boundary.
  constexpr size_t kBlock = size_t(1) << 22;
  std::string v;
  for (int i = 0; i < 100; ++i) v += std::to_string(i) + "\n";
  for (const char* end : {"\r\n", "\r"}) {
    std::string e;
    int lines = 0;
    // Adds one line with the line end under test and counts it, so that lines is the number of
    // edges expected at the end.
    auto add = [&](const std::string& body) {
      e += body + end;
      ++lines;
    };
    while (e.size() + 64 < kBlock) add(std::to_string(lines % 100) + "\t" + std::to_string((lines * 7 + 1) % 100) + "\t0.5");
    // One line whose line end starts at byte kBlock - 1.
    std::string last = "1\t2\t0.";
    // The loop above stops within 64 bytes of the block's end, and its lines are at most 11 bytes
    // long. At least 53 bytes therefore remain before kBlock - 1, and after the 6 already in last
    // the unsigned subtraction leaves 47 or more and can't wrap.
    last += std::string(kBlock - 1 - e.size() - last.size(), '5');
    add(last);
    // Guards the fixture itself: if the lengths above change, the test stops here instead of
    // passing without testing the boundary. For CRLF the line feed is then the first byte of the
    // second block.
    ASSERT_EQ(e[kBlock - 1], '\r');
    while (e.size() < kBlock + (1u << 20)) add("3\t4\t0.25");
    const ReadResult r = readThroughFiles(store, v, e);
    EXPECT_EQ(r.status, ReadStatus::Ok) << "line " << r.line;
    // Taking the split CRLF for two line ends would produce an empty line and a failed read.
    // Missing the lone CR would join two lines and lose an edge. end[1] is the line feed for CRLF
    // and the terminating zero for CR, which selects the label.
    EXPECT_EQ(store.allEdges.size(), static_cast<size_t>(lines)) << (end[1] ? "CRLF" : "CR");
    EXPECT_EQ(store.allEdges.back().prob, 0.25);
  }
}

}  // namespace
