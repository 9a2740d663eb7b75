// ublocal end to end: its lines on standard output, the -o file, --top, --summary, and the messages and
// exit statuses of bad command lines and files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli.h"

namespace {

//   1 ---- 3      the three butterflies of {1, 2} x {3, 4, 5}, each of probability 0.0625 (equal to
//   | \  / |      t = 0.0625): 1-3, 1-4, 2-3, 2-4 at 0.5, 1-5 at 1, 2-5 at 0.25; vertex 1 is listed twice;
//   |  \/  |      6-3 (0.01) is below t and in no butterfly
//   2 -- 4, 5
const char* kVertices = "1\n2\n3\n4\n5\n1\n6\n";
// All but the last probability are powers of two, so the products are exact: 3,4 gives 0.5 * 0.5 *
// 0.5 * 0.5 and 3,5 gives 0.5 * 0.5 * 1 * 0.25, both 0.0625. A butterfly equal to t counts, which
// a rounded product could not test reliably.
const char* kEdges = "1\t3\t0.5\n1\t4\t0.5\n2\t3\t0.5\n2\t4\t0.5\n1\t5\t1\n2\t5\t0.25\n6\t3\t0.01\n";
// The line named is that of the repeat (6), not of the id's first listing (1).
const std::string kWarning = "ublocal: warning: {V}: 1 repeated vertex id, the first at line 6 (vertex 1)\n";
// One row per distinct id, in order of first listing. 1 and 2 lie in all three butterflies, 3, 4
// and 5 in two each; 6 lies in none but keeps its row. The counts add up to 4 * 3 = 12.
const std::string kPerVertex = "1\t3\n2\t3\n3\t2\n4\t2\n5\t2\n6\t0\n";
const std::string kPerEdge =
    "1\t3\t2\t0.125\n1\t4\t2\t0.125\n2\t3\t2\t0.125\n2\t4\t2\t0.125\n1\t5\t2\t0.125\n2\t5\t2\t0.125\n6\t3\t0\t0\n";

CliFiles localFiles() {
  CliFiles f({{"V", kVertices}, {"E", kEdges}, {"BAD", "1\t3\t0.5\n9\t3\t0.5\n"}, {"BADLOW", "1\t3\t0.5\n9\t3\t0.01\n"},
                {"TIEV", "0\n1\n2\n3\n"},
                {"TIEE", "3\t0\t0.714707966738227\n0\t2\t0.3493510409372239\n3\t1\t0.8257964863613815\n1\t2\t0.8257964863613815\n"}});
  f.bin = UBLOCAL_BIN;
  return f;
}

TEST(CliLocal, LinesAndStatuses) {
  const CliFiles f = localFiles();
  const std::string hint = " (ublocal --help lists the options)\n";
  f.check({
      {"per vertex", {}, {"0.0625", "V", "E"}, kPerVertex, kWarning + "ublocal: UBF Count: 3\n", 0},
      {"per vertex, named", {}, {"--per", "vertex", "0.0625", "V", "E"}, kPerVertex, std::nullopt, 0},
      {"per edge, expected", {}, {"--per=edge", "--expected", "0.0625", "V", "E"}, kPerEdge,
       kWarning + "ublocal: UBF Count: 3\nublocal: Expected Count: 0.1875\n", 0},
      {"summary on standard output", {}, {"--summary", "--expected", "0.0625", "V", "E"},
       "1\t3\t0.1875\n2\t3\t0.1875\n3\t2\t0.125\n4\t2\t0.125\n5\t2\t0.125\n6\t0\t0\nUBF Count: 3\nExpected Count: 0.1875\n",
       kWarning, 0},
      {"options after the files", {}, {"0.0625", "V", "E", "--summary"}, kPerVertex + "UBF Count: 3\n", std::nullopt, 0},
      // (0.7147... 0.3493...) 0.8257...^2 is t in doubles: a prune bound t / maxT^2 rounds past the first wedge
      {"butterfly at t", {}, {"--summary", "0.1702694472385786", "TIEV", "TIEE"}, "0\t1\n1\t1\n2\t1\n3\t1\nUBF Count: 1\n",
       "", 0},
      {"butterfly at t, per edge", {}, {"--per", "edge", "0.1702694472385786", "TIEV", "TIEE"},
       "3\t0\t1\n0\t2\t1\n3\t1\t1\n1\t2\t1\n", std::nullopt, 0},
      {"above every butterfly", {}, {"0.07", "V", "E"}, "1\t0\n2\t0\n3\t0\n4\t0\n5\t0\n6\t0\n", std::nullopt, 0},
      // ties in file order: 1 before 2, then 3 before 4 and 5
      {"top 1", {}, {"--top", "1", "0.0625", "V", "E"}, "1\t3\n", std::nullopt, 0},
      {"top 3", {}, {"--top", "3", "0.0625", "V", "E"}, "1\t3\n2\t3\n3\t2\n", std::nullopt, 0},
      {"top 0", {}, {"--top", "0", "--summary", "0.0625", "V", "E"}, "UBF Count: 3\n", std::nullopt, 0},
      {"top beyond the rows", {}, {"--top", "99", "--per", "edge", "0.0625", "V", "E"},
       "1\t3\t2\n1\t4\t2\n2\t3\t2\n2\t4\t2\n1\t5\t2\n2\t5\t2\n6\t3\t0\n", std::nullopt, 0},
      {"missing vertex file", {}, {"0.0625", "MISSING", "E"}, "Invalid File (vertices)\n",
       "ublocal: {MISSING}: No such file or directory\n", 2},
      {"missing edge file", {}, {"0.0625", "V", "MISSING"}, "Edges File DNE\n",
       kWarning + "ublocal: {MISSING}: No such file or directory\n", 3},
      {"unknown vertex", {}, {"--per", "edge", "0.0625", "V", "BAD"}, "Incorrect Edge File\n",
       kWarning + "ublocal: {BAD}:2: field 1: vertex 9 is not in the vertex file\n", 4},
      // per edge every line is printed, so a line below t is checked too; per vertex it is skipped unread
      {"unknown vertex below t, per edge", {}, {"--per", "edge", "0.0625", "V", "BADLOW"}, "Incorrect Edge File\n",
       kWarning + "ublocal: {BADLOW}:2: field 1: vertex 9 is not in the vertex file\n", 4},
      {"unknown vertex below t, per vertex", {}, {"0.0625", "V", "BADLOW"}, "1\t0\n2\t0\n3\t0\n4\t0\n5\t0\n6\t0\n",
       kWarning + "ublocal: UBF Count: 0\n", 0},
      {"threshold above 1", {}, {"1.5", "V", "E"}, "Incorrect Threshold\n",
       "ublocal: <t>: \"1.5\" is not in [0, 1]" + hint, 1},
      {"threshold not a number", {}, {"abc", "V", "E"}, "Incorrect Threshold\n",
       "ublocal: <t>: no number at its start, \"abc\"" + hint, 1},
      {"two arguments", {}, {"0.5", "V"}, "Insufficient Args\n", "ublocal: 2 arguments, 3 needed: <t> <vertex file> <edge file>" + hint, 1},
      {"per neither", {}, {"--per", "both", "0.5", "V", "E"}, "Incorrect Option\n",
       "ublocal: --per: \"both\" is neither vertex nor edge" + hint, 1},
      {"top negative", {}, {"--top", "-1", "0.5", "V", "E"}, "Incorrect Option\n",
       "ublocal: --top: \"-1\" is not a whole number >= 0" + hint, 1},
      {"unknown option", {}, {"--bogus", "0.5", "V", "E"}, "Incorrect Option\n", "ublocal: unknown option --bogus" + hint, 1},
      {"option without its value", {}, {"0.5", "V", "E", "--top"}, "Incorrect Option\n", "ublocal: --top needs a value" + hint, 1},
      {"worker count", {"UBCOUNT_THREADS=0"}, {"0.5", "V", "E"}, "Incorrect Thread Count\n",
       "ublocal: UBCOUNT_THREADS must be a whole number from 1 to 2147483647, not \"0\"\n", 1},
      {"output file in a missing directory", {}, {"-o", "NODIR/R", "0.5", "V", "E"}, "Invalid File (output)\n",
       "ublocal: {NODIR/R}: No such file or directory\n", 5},
  });
}

TEST(CliLocal, OutputFile) {
  const CliFiles f = localFiles();
  const std::string out = f.dir.join("out.tsv");
  // Old content has to be there beforehand: appending, or leaving the file alone, would then fail
  // the exact comparison below.
  f.dir.file("out.tsv", "an earlier run's lines\n");
  CliRun r = f.run({"-o", out, "--per", "edge", "--expected", "0.0625", "V", "E"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(out), kPerEdge);  // emptied first
}

TEST(CliLocal, Help) {
  const CliFiles f = localFiles();
  CliRun r = f.run({"--help"});
  EXPECT_EQ(r.status, 0);
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // rest of the help text free to change.
  EXPECT_EQ(r.out.rfind("usage: ublocal ", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");
}

// A larger graph with repeated lines: the same lines at 1, 2 and 3 workers.
TEST(CliLocal, SameAtAnyWorkerCount) {
  std::string vertices, edges;
  for (int v = 0; v < 160; ++v) vertices += std::to_string(v) + "\n";
  unsigned x = 12345;
  // Unsigned arithmetic wraps, so the fixed seed gives the same graph on each run. The shift drops
  // the low bits, which repeat soonest in a generator of this kind.
  auto next = [&] { return x = x * 1103515245u + 12345u, (x >> 8) & 0xffff; };
  for (int k = 0; k < 3000; ++k) {
    const int a = static_cast<int>(next() % 40), b = 40 + static_cast<int>(next() % 120);
    // Adding 100 keeps three digits, so probabilities run from 0.100 to 0.999; a bare 7 would read
    // as 0.7. At t = 0.05 four edges of 0.5 qualify (0.0625) and four of 0.4 do not (0.0256).
    edges += std::to_string(a) + "\t" + std::to_string(b) + "\t0." + std::to_string(100 + next() % 900) + "\n";
  }
  CliFiles f({{"V", vertices}, {"E", edges}});
  f.bin = UBLOCAL_BIN;
  for (const char* per : {"vertex", "edge"}) {
    // The reference run. --summary puts the totals on standard output, so the comparison below
    // covers them as well as the rows.
    const CliRun one = f.run({"--per", per, "--expected", "--summary", "0.05", "V", "E"}, {"UBCOUNT_THREADS=1"});
    ASSERT_EQ(one.status, 0);
    for (const char* n : {"2", "3"})
      EXPECT_EQ(f.run({"--per", per, "--expected", "--summary", "0.05", "V", "E"}, {std::string("UBCOUNT_THREADS=") + n}).out,
                one.out)
          << per << ", " << n << " workers";
  }
}

// Per edge, more lines than the output formats in one block (2^16): every edge line in file order, its two
// ids as given, at 1 and 3 workers alike.
TEST(CliLocal, ManyLinesInFileOrder) {
  std::string vertices, edges, ids;
  for (int v = 0; v < 400; ++v) vertices += std::to_string(v) + "\n";
  unsigned x = 777;
  auto next = [&] { return x = x * 1103515245u + 12345u, (x >> 8) & 0xffff; };
  // 70000 lines pass the 65536 of one block by 4464. Only 100 * 300 = 30000 pairs exist, so
  // repeated lines are certain, and each must keep its own row.
  for (int k = 0; k < 70000; ++k) {
    // Built once and used for both strings, so the file and the expected ids agree whichever of
    // the two draws is evaluated first.
    const std::string pair = std::to_string(next() % 100) + "\t" + std::to_string(100 + next() % 300);
    edges += pair + "\t0." + std::to_string(100 + next() % 900) + "\n";
    ids += pair + "\n";
  }
  CliFiles f({{"V", vertices}, {"E", edges}});
  f.bin = UBLOCAL_BIN;
  const CliRun one = f.run({"--per", "edge", "0.5", "V", "E"}, {"UBCOUNT_THREADS=1"});
  ASSERT_EQ(one.status, 0);
  std::string shown;  // the first two columns of every line
  for (size_t at = 0; at < one.out.size();) {
    // For "3\t120\t5\n" at 0, second is 2 and the next tab is at 5, so "3\t120" is copied; end is
    // 7 and the next line starts at 8. This relies on each line having two tabs and a final
    // newline.
    const size_t second = one.out.find('\t', at) + 1, end = one.out.find('\n', at);
    shown.append(one.out, at, one.out.find('\t', second) - at);
    shown += '\n';
    at = end + 1;
  }
  // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 70000 lines, as
  // EXPECT_EQ would.
  EXPECT_TRUE(shown == ids) << "the ids of the edge lines differ";
  EXPECT_TRUE(f.run({"--per", "edge", "0.5", "V", "E"}, {"UBCOUNT_THREADS=3"}).out == one.out) << "3 workers";
}

}  // namespace
