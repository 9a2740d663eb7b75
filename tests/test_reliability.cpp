// Reliability: the fuzz corpus replayed through the readers and counters, a repeated-run mode killed part
// way through its results file, and the table of bad inputs (files and command lines) with the line and
// exit status each gets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include "../fuzz/harnesses.h"
#include "cli.h"

namespace {

namespace fs = std::filesystem;

// The parent is taken twice, so TEST_DATA_DIR must sit two levels below the source root and carry
// no trailing slash: /src/tests/data gives /src, while /src/tests/data/ would stop at /src/tests
// and no corpus directory would be found.
const fs::path kSourceRoot = fs::path(TEST_DATA_DIR).parent_path().parent_path();

std::string readBytes(const fs::path& p) { return readFile(p.string()); }

// ---- fuzz corpus replay ---------------------------------------------------------------------------------

// Every file of fuzz/corpus/<target>/ (starting inputs and the regression inputs of past findings) through the
// target's check, built here with g++ and without libFuzzer.
TEST(FuzzCorpus, ReplaysWithoutAFinding) {
  // One corpus directory and the check its files go through. The check is a plain function
  // pointer, so only a function or a lambda without captures fits; it returns an empty string when
  // it has no finding, else the text to report.
  struct Target {
    const char* dir;
    std::string (*check)(const uint8_t*, size_t);
  };
  // The edges directory is listed twice because its check takes a third argument. The two lambdas
  // fix that argument to false and to true, so each edge input is replayed both ways.
  const Target targets[] = {
      {"vertices", fuzzcheck::checkVertices},
      {"edges", [](const uint8_t* d, size_t n) { return fuzzcheck::checkEdges(d, n, false); }},
      {"edges", [](const uint8_t* d, size_t n) { return fuzzcheck::checkEdges(d, n, true); }},
      {"args", fuzzcheck::checkArgs},
      {"exact", fuzzcheck::checkExact},
  };
  for (const Target& target : targets) {
    const fs::path dir = kSourceRoot / "fuzz" / "corpus" / target.dir;
    // An assertion rather than an expectation: with the directory absent, the iterator below would
    // throw instead of giving a readable failure.
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string bytes = readBytes(entry.path());
      // A finding is reported with its file name and the loop goes on, so one run lists every
      // input that fails.
      EXPECT_EQ(target.check(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "")
          << entry.path().filename();
      ++files;
    }
    // Without this lower bound an emptied corpus directory would pass, since the loop above would
    // then check nothing.
    EXPECT_GE(files, 5) << dir;
  }
}

// ---- a repeated-run mode killed part way ------------------------------------------------------------------


// Lines in a results file after `before`: each "run,estimate,ms", runs 1, 2, 3, ... Returns "" when the
// file holds `before` untouched followed by such whole lines only, else what is wrong.
std::string checkRunLines(const std::string& content, const std::string& before, int* runs) {
  // compare() clamps its length to the content, so a file shorter than `before` counts as changed
  // here. That also guarantees that substr() below starts inside the string and can't throw.
  if (content.compare(0, before.size(), before) != 0) return "earlier content changed";
  std::string rest = content.substr(before.size());
  // An empty rest is accepted as zero runs. When there is no newline at all, rfind() gives npos
  // and adding 1 wraps to 0, so the message quotes the whole remainder.
  if (!rest.empty() && rest.back() != '\n') return "last line cut: '" + rest.substr(rest.rfind('\n') + 1) + "'";
  // Exactly six decimals are demanded and a minus sign is allowed only on the estimate, so a
  // number cut short can't pass as a whole one. It is static because compiling a regex is slow and
  // this function is called repeatedly.
  static const std::regex line("^([0-9]+),-?[0-9]+\\.[0-9]{6},[0-9]+$");
  // The number the next line must carry. Two good lines leave it at 3, so *runs becomes 2. *runs
  // is written only on success, which is why callers set it to 0 first.
  int expected = 1;
  size_t p = 0;
  while (p < rest.size()) {
    // Always found, because a rest that does not end in a newline was already refused above.
    size_t nl = rest.find('\n', p);
    std::string l = rest.substr(p, nl - p);
    std::smatch m;
    if (!std::regex_match(l, m, line)) return "not a run line: '" + l + "'";
    // Equality with the due number catches a gap, a repeat and a swap alike: run 3 straight after
    // run 1 is reported as standing where run 2 was due.
    if (std::stoi(m[1]) != expected) return "run " + m[1].str() + " where run " + std::to_string(expected) + " was due";
    ++expected;
    p = nl + 1;
  }
  *runs = expected - 1;
  return "";
}

// Counts newlines, not started lines, so a line still being written does not count until its end
// is in the file.
int countLines(const std::string& path) {
  std::string s = readFile(path);
  return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

// "Sample: 1" to "Sample: n", one a line.
std::string sampleLines(int n) {
  // For n = 0 the result is the empty string, which is what standard output must hold when no run
  // has started.
  std::string s;
  for (int i = 1; i <= n; ++i) s += "Sample: " + std::to_string(i) + "\n";
  return s;
}

// Mode 13 into a results file that already holds three lines; once `linesBefore + k` lines are there, a
// delay of up to 1.5 ms and SIGKILL. Every line it left must be whole, and the earlier lines untouched; and
// standard output (a file, as for a batch job's log) holds the "Sample: i" line of every run that reached the
// results file, and of at most one run more.
void killPartWay(unsigned seed) {
  TempDir dir;
  writeGridGraph(dir);  // mode 13 with a sample of 60 vertices: around a second for its 500 runs
  // Three lines, the 3 in the polling loop below. The middle one has the shape of a run line on
  // purpose: run numbering still has to start at 1 after it, and only the comparison with the
  // prefix tells it from new output.
  const std::string before = "earlier experiment\n1,123.000000,4\nTotal Runtime: 56\n";
  const std::string results = dir.file("results.csv", before);
  const std::string log = dir.join("stdout.txt");
  std::srand(seed);
  // Between 1 and 250, so at least half of the 500 runs are still to come when the threshold is
  // reached and the process is likely to be alive for the kill.
  const int k = 1 + std::rand() % 250;
  // From 0 to 1499 microseconds, so that the kill lands at varying points within a run and not
  // just after a line was written.
  const useconds_t delay = static_cast<useconds_t>(std::rand() % 1500);

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child's standard output goes to a regular file, so the lines printed before the kill can
    // be read afterwards and compared with the results file.
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    std::vector<std::string> args = {UBCOUNT_BIN, "13", "0.1", dir.join("v.tsv"), dir.join("e.tsv"), "60", results};
    // The pointers refer to the strings in args, which must stay unchanged until execv. execv also
    // needs the closing null pointer to find the end of the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv fails. _exit ends the forked copy at once, without running the test
    // program's exit handlers or flushing its inherited buffers; status 127 then fails the signal
    // check in the parent.
    _exit(127);
  }
  // Bounds the wait if the child hangs. After a timeout the child is still killed and reaped, and
  // the check that at least k runs were written fails. The steady clock is unaffected by changes
  // to the system time.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int st = 0;
  bool exited = false;
  // The three earlier lines count too: with k = 10 the loop waits for 13 newlines.
  while (countLines(results) < 3 + k && std::chrono::steady_clock::now() < giveUp) {
    // WNOHANG makes this a poll. A match means the child ended by itself and has now been reaped,
    // so its pid must not be signalled or waited for again; `exited` records that.
    if (waitpid(pid, &st, WNOHANG) == pid) {
      exited = true;
      break;
    }
    usleep(500);
  }
  // The blocking waitpid after the kill matters: once it returns the child can write no more, so
  // both files are final when they are read below.
  if (!exited) {
    usleep(delay);
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
  }
  // Separates a run that was really killed from one that finished or failed early, for which the
  // checks below would prove nothing about a torn write. A failure leaves this function only, so
  // the calling test goes on to its next seed.
  ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL)
      << "seed " << seed << ": the run ended by itself before it was killed, status " << st;
  int runs = 0;
  EXPECT_EQ(checkRunLines(readFile(results), before, &runs), "") << "seed " << seed;
  // k run lines had been seen before the kill, so fewer now would mean that lines already in the
  // file were lost.
  EXPECT_GE(runs, k) << "seed " << seed;
  // All 500 present would mean the kill came too late to interrupt anything.
  EXPECT_LT(runs, 500) << "seed " << seed;
  const std::string printed = readFile(log);
  // A run's "Sample" line comes before its results line, so a kill between the two leaves one more
  // on standard output. With 37 runs in the results file, 37 or 38 printed lines pass and 36 or 39
  // do not.
  EXPECT_TRUE(printed == sampleLines(runs) || printed == sampleLines(runs + 1))
      << "seed " << seed << ": " << runs << " runs in the results file, standard output holds "
      << std::count(printed.begin(), printed.end(), '\n') << " lines";
}

TEST(ResultsFile, KilledRunLeavesWholeLines) {
  // Three kills at different moments; a run of many more: --gtest_repeat=20 with this test's filter.
  static unsigned round = 0;
  // The counter is static, so --gtest_repeat goes on to new seeds in the same process: 7919, 15838
  // and 23757 first, then 31676 and so on.
  for (int i = 0; i < 3; ++i) killPartWay(++round * 7919u);
}

// Tests the checker itself, since a checker that accepted anything would make the kill test pass
// whatever the tool wrote.
TEST(ResultsFile, RunLineCheckRefusesTornLines) {
  int runs = 0;
  const std::string before = "old\n";
  // Negative zero and a time of 0 ms are valid values and must not be taken for damage.
  EXPECT_EQ(checkRunLines(before + "1,2.500000,3\n2,-0.000000,0\n", before, &runs), "");
  EXPECT_EQ(runs, 2);
  EXPECT_NE(checkRunLines(before + "1,2.500000,3\n2,2.5", before, &runs), "");     // cut line
  EXPECT_NE(checkRunLines(before + "1,2.500000,3\n3,2.500000,3\n", before, &runs), "");  // run missing
  EXPECT_NE(checkRunLines(before + "1,2.50000,3\n", before, &runs), "");  // five decimals
  EXPECT_NE(checkRunLines("ol\n1,2.500000,3\n", before, &runs), "");  // earlier content changed
}

// ---- bad inputs -------------------------------------------------------------------------------------------

struct BadRow {
  // Printed when the row fails; the loop over the rows gives no other hint of which one it was.
  const char* name;
  std::vector<std::string> args;  // "bad/<file>" names a fixture of tests/data/bad; "R" a fresh results file
  std::string out;                // standard output, times masked
  // Exit status. In the table, 0 is an accepted input, 1 a bad command line or sample size, 2 the
  // vertex file, 3 an edge file that can't be opened, 4 bad edge content and 5 the results file.
  int status;
};


// The entire standard output of an exact mode that succeeds, so an additional line anywhere fails
// the row.
std::string count(const char* banner, int n) {
  return std::string(banner) + "\nUBF Count: " + std::to_string(n) + "\nTotal Runtime: <ms>\n";
}

// The estimate is fixed at 0 because the rows using it run on a graph without edges, which has no
// butterfly to find.
std::string estimate(const char* banner) {
  return std::string(banner) + "\nUBF Estimation: 0\nSample Time: <ms>\nTotal Runtime: <ms>\n";
}

// Stands alone even in mode 0, so the vertex file is refused before any banner is printed.
const std::string kVertices = "Invalid File (vertices)\n";
// In mode 0 the rows put the BASELINE banner in front of this line, because that mode prints it
// before it reads the edges; modes 1 and 2 fail without a banner.
const std::string kEdges = "Incorrect Edge File\n";
// Expected from the edge-sampling modes 4, 6, 14 and 16 when asked for a sample of 1 from 0 edges.
// A sample of 0 is accepted, as the rows for modes 4 and 14 show.
const std::string kTooLarge = "Sample Size Too Large\n";
const std::string kRuntime = "Total Runtime: <ms>\n";

// Every row is one bad input (or an odd one that is accepted) and what the tool makes of it. The vertex
// file bad/vertices.tsv holds 1, 2, 3 and 4; with 0.5 on the four edges 1-3, 1-4, 2-3, 2-4, their butterfly
// has probability 0.0625.
const std::vector<BadRow>& badRows() {
  // Built once, on the first call. The thresholds are chosen to show which value was read: a
  // butterfly counts when its probability reaches the threshold, so four edges of 0.5 give 0.0625
  // and count at exactly 0.0625. A probability read as 0 makes the product 0, which counts at
  // threshold 0 but not at 0.0625, hence the paired rows for 0,5 and 1e-400.
  static const std::vector<BadRow> rows = {
      // vertex files
      {"vertex file of binary garbage", {"0", "0.5", "bad/v_binary.bin", "bad/e_empty.tsv"}, kVertices, 2},
      {"vertex line holding only a NUL byte", {"0", "0.5", "bad/v_nul_line.tsv", "bad/e_empty.tsv"}, kVertices, 2},
      {"NUL byte after a vertex id ends the number", {"0", "0.5", "bad/v_nul_after_id.tsv", "bad/e_empty.tsv"},
       count("BASELINE", 0), 0},
      {"empty line of a CRLF file (vertices)", {"0", "0.5", "bad/v_crlf_blank.tsv", "bad/e_empty.tsv"}, kVertices, 2},
      {"vertex line of spaces", {"0", "0.5", "bad/v_spaces_only.tsv", "bad/e_empty.tsv"}, kVertices, 2},
      {"byte-order mark before the first id", {"0", "0.5", "bad/v_bom.tsv", "bad/e_empty.tsv"}, kVertices, 2},
      {"header line in the vertex file", {"0", "0.5", "bad/v_header.tsv", "bad/e_empty.tsv"}, kVertices, 2},
      {"comment line in the vertex file", {"0", "0.5", "bad/v_comment.tsv", "bad/e_empty.tsv"}, kVertices, 2},
      {"decimal vertex id 1.9 reads as 1", {"0", "0.5", "bad/v_decimal_id.tsv", "bad/e_empty.tsv"},
       count("BASELINE", 0), 0},
      {"hexadecimal vertex id 0x10 reads as 0", {"0", "0.5", "bad/v_hex_id.tsv", "bad/e_empty.tsv"},
       count("BASELINE", 0), 0},
      {"vertex ids 2^31 - 1 and -2^31", {"1", "0", "bad/v_id_limits.tsv", "bad/e_id_limits.tsv"},
       count("VORNA-VP", 0), 0},
      {"vertex id 2^31", {"0", "0.5", "bad/v_id_over.tsv", "bad/e_empty.tsv"}, kVertices, 2},
      {"vertex id -2^31 - 1", {"0", "0.5", "bad/v_id_under.tsv", "bad/e_empty.tsv"}, kVertices, 2},
      {"empty vertex file, empty edge file", {"0", "0.5", "bad/v_empty.tsv", "bad/e_empty.tsv"},
       count("BASELINE", 0), 0},
      {"empty vertex file, edges naming vertices", {"1", "0", "bad/v_empty.tsv", "bad/e_decimal_comma.tsv"}, kEdges, 4},
      {"vertex file is a directory", {"0", "0.5", "bad", "bad/e_empty.tsv"}, kVertices, 2},
      {"vertex file named by an empty argument", {"0", "0.5", "", "bad/e_empty.tsv"}, kVertices, 2},
      // edge files
      {"edge file of binary garbage", {"1", "0.5", "bad/vertices.tsv", "bad/e_binary.bin"}, kEdges, 4},
      {"edge line holding only a NUL byte", {"1", "0.5", "bad/vertices.tsv", "bad/e_nul_line.tsv"}, kEdges, 4},
      {"NUL byte after a probability ends the number",
       {"1", "0.0625", "bad/vertices.tsv", "bad/e_nul_after_prob.tsv"}, count("VORNA-VP", 1), 0},
      {"empty line of a CRLF file (edges)", {"1", "0.5", "bad/vertices.tsv", "bad/e_crlf_blank.tsv"}, kEdges, 4},
      {"header line in the edge file", {"2", "0.5", "bad/vertices.tsv", "bad/e_header.tsv"}, kEdges, 4},
      {"fields separated by spaces", {"1", "0.5", "bad/vertices.tsv", "bad/e_spaces.tsv"}, kEdges, 4},
      {"fields separated by commas", {"1", "0.5", "bad/vertices.tsv", "bad/e_commas.tsv"}, kEdges, 4},
      {"decimal comma: 0,5 reads as 0, counted at t = 0", {"1", "0", "bad/vertices.tsv", "bad/e_decimal_comma.tsv"},
       count("VORNA-VP", 1), 0},
      {"decimal comma: 0,5 reads as 0, not counted above", {"1", "0.0625", "bad/vertices.tsv", "bad/e_decimal_comma.tsv"},
       count("VORNA-VP", 0), 0},
      {"probability field empty", {"0", "0.5", "bad/vertices.tsv", "bad/e_prob_missing.tsv"}, "BASELINE\n" + kEdges, 4},
      {"probability 1e-400 reads as 0", {"0", "0.0625", "bad/vertices.tsv", "bad/e_prob_tiny.tsv"},
       count("BASELINE", 0), 0},
      {"probability 1e-400 reads as 0, counted at t = 0", {"0", "0", "bad/vertices.tsv", "bad/e_prob_tiny.tsv"},
       count("BASELINE", 1), 0},
      {"probability -inf accepted, its butterfly not counted", {"2", "0", "bad/vertices.tsv", "bad/e_prob_neg_inf.tsv"},
       count("VORNA-EP", 0), 0},
      {"probability -1e999 overflows", {"1", "0", "bad/vertices.tsv", "bad/e_prob_neg_overflow.tsv"}, kEdges, 4},
      {"probability nan: never counted, mode 0", {"0", "0.0625", "bad/vertices_0to4.tsv", "bad/e_prob_nan.tsv"},
       count("BASELINE", 1), 0},
      {"probability nan: never counted, mode 1", {"1", "0.0625", "bad/vertices_0to4.tsv", "bad/e_prob_nan.tsv"},
       count("VORNA-VP", 1), 0},
      {"probability nan: never counted, mode 2", {"2", "0.0625", "bad/vertices_0to4.tsv", "bad/e_prob_nan.tsv"},
       count("VORNA-EP", 1), 0},
      {"probability nan: never counted, mode 2 at t = 0", {"2", "0", "bad/vertices_0to4.tsv", "bad/e_prob_nan.tsv"},
       count("VORNA-EP", 1), 0},
      {"probability above 1 stored as read", {"1", "1", "bad/vertices.tsv", "bad/e_prob_above_one.tsv"},
       count("VORNA-VP", 1), 0},
      {"edge id 2^31", {"1", "0.5", "bad/vertices.tsv", "bad/e_id_over.tsv"}, kEdges, 4},
      {"edge file is a directory", {"1", "0.5", "bad/vertices.tsv", "bad"}, "Edges File DNE\n", 3},
      {"edge file named by an empty argument", {"0", "0.5", "bad/vertices.tsv", ""}, "BASELINE\nEdges File DNE\n", 3},
      // an empty edge file in every mode
      {"no edges, mode 0", {"0", "0", "bad/vertices.tsv", "bad/e_empty.tsv"}, count("BASELINE", 0), 0},
      {"no edges, mode 1", {"1", "0", "bad/vertices.tsv", "bad/e_empty.tsv"}, count("VORNA-VP", 0), 0},
      {"no edges, mode 2", {"2", "0", "bad/vertices.tsv", "bad/e_empty.tsv"}, count("VORNA-EP", 0), 0},
      {"no edges, mode 3", {"3", "0", "bad/vertices.tsv", "bad/e_empty.tsv", "1"}, estimate("UBS-V"), 0},
      {"no edges, mode 4", {"4", "0", "bad/vertices.tsv", "bad/e_empty.tsv", "1"}, kTooLarge, 1},
      {"no edges, mode 4, sample 0", {"4", "0", "bad/vertices.tsv", "bad/e_empty.tsv", "0"}, estimate("UBS-E"), 0},
      {"no edges, mode 5", {"5", "0", "bad/vertices.tsv", "bad/e_empty.tsv", "1"}, "Alpha: 0\n" + estimate("PES-V"), 0},
      {"no edges, mode 6", {"6", "0", "bad/vertices.tsv", "bad/e_empty.tsv", "1"}, kTooLarge, 1},
      {"no edges, mode 13", {"13", "0", "bad/vertices.tsv", "bad/e_empty.tsv", "1", "R"}, sampleLines(500) + kRuntime, 0},
      {"no edges, mode 14", {"14", "0", "bad/vertices.tsv", "bad/e_empty.tsv", "1"}, kTooLarge, 1},
      {"no edges, mode 14, sample 0", {"14", "0", "bad/vertices.tsv", "bad/e_empty.tsv", "0"}, sampleLines(500) + kRuntime, 0},
      {"no edges, mode 15", {"15", "0", "bad/vertices.tsv", "bad/e_empty.tsv", "1"}, "Alpha: 0\n" + sampleLines(500) + kRuntime, 0},
      {"no edges, mode 16", {"16", "0", "bad/vertices.tsv", "bad/e_empty.tsv", "1"}, kTooLarge, 1},
      // command lines
      {"no arguments", {}, "Insufficient Args\n", 1},
      {"mode empty", {"", "0.5", "bad/vertices.tsv", "bad/e_empty.tsv"}, "Wrong Proc\n", 1},
      {"mode -1", {"-1", "0.5", "bad/vertices.tsv", "bad/e_empty.tsv"}, "Wrong Proc\n", 1},
      {"mode 2^31 - 1", {"2147483647", "0.5", "bad/vertices.tsv", "bad/e_empty.tsv"}, "Wrong Proc\n", 1},
      {"mode -2^31 - 1", {"-2147483649", "0.5", "bad/vertices.tsv", "bad/e_empty.tsv"}, "Wrong Proc\n", 1},
      {"mode 1e1 reads as 1", {"1e1", "0", "bad/vertices.tsv", "bad/e_decimal_comma.tsv"}, count("VORNA-VP", 1), 0},
      {"mode 0x2 reads as 0", {"0x2", "0", "bad/vertices.tsv", "bad/e_decimal_comma.tsv"}, count("BASELINE", 1), 0},
      {"mode with a leading blank", {" 2", "0", "bad/vertices.tsv", "bad/e_decimal_comma.tsv"}, count("VORNA-EP", 1), 0},
      {"threshold empty", {"0", "", "bad/vertices.tsv", "bad/e_empty.tsv"}, "Incorrect Threshold\n", 1},
      {"threshold inf", {"0", "inf", "bad/vertices.tsv", "bad/e_empty.tsv"}, "Incorrect Threshold\n", 1},
      {"threshold -inf", {"0", "-inf", "bad/vertices.tsv", "bad/e_empty.tsv"}, "Incorrect Threshold\n", 1},
      {"threshold -0 is 0", {"0", "-0", "bad/vertices.tsv", "bad/e_decimal_comma.tsv"}, count("BASELINE", 1), 0},
      {"threshold 1e-400 reads as 0", {"0", "1e-400", "bad/vertices.tsv", "bad/e_decimal_comma.tsv"}, count("BASELINE", 1), 0},
      {"threshold 0x1p-4 is 0.0625", {"0", "0x1p-4", "bad/vertices.tsv", "bad/e_nul_after_prob.tsv"}, count("BASELINE", 1), 0},
      {"threshold 1.00000000000000001 rounds to 1", {"0", "1.00000000000000001", "bad/vertices.tsv", "bad/e_prob_above_one.tsv"},
       count("BASELINE", 1), 0},
      {"threshold 0,5 reads as 0", {"0", "0,5", "bad/vertices.tsv", "bad/e_decimal_comma.tsv"}, count("BASELINE", 1), 0},
      {"threshold -nan counts nothing", {"0", "-nan", "bad/vertices.tsv", "bad/e_decimal_comma.tsv"}, count("BASELINE", 0), 0},
      {"results file named by an empty argument", {"0", "0.5", "bad/vertices.tsv", "bad/e_empty.tsv", "5", ""},
       "Invalid File (results)\n", 5},
      {"results file on a full device, mode 0", {"0", "0.5", "bad/vertices.tsv", "bad/e_empty.tsv", "5", "/dev/full"},
       count("BASELINE", 0) + "Invalid File (results)\n", 5},
      {"results file on a full device, mode 13", {"13", "0.5", "bad/vertices.tsv", "bad/e_empty.tsv", "1", "/dev/full"},
       "Sample: 1\nInvalid File (results)\n", 5},
  };
  return rows;
}

TEST(BadInputs, LinesAndStatuses) {
  // One directory serves all rows. Only the mode 13 row uses "R", so it finds no results file left
  // by another row; a second such row would share the same path.
  TempDir dir;
  for (const BadRow& row : badRows()) {
    std::vector<std::string> args;
    for (const std::string& a : row.args) {
      // rfind with position 0 is a starts-with test. It also matches the bare "bad", which is how
      // the rows pass a directory as a file. Any other argument, the empty one included, goes
      // through unchanged.
      if (a.rfind("bad", 0) == 0) args.push_back(std::string(TEST_DATA_DIR) + "/" + a);
      else if (a == "R") args.push_back(dir.join("results.csv"));
      else args.push_back(a);
    }
    CliRun got = runUbcount(args);
    // Expectations, not assertions, so one bad row does not hide the rest. The times are masked
    // first because they differ from run to run.
    EXPECT_EQ(maskTimes(got.out), row.out) << row.name;
    EXPECT_EQ(got.status, row.status) << row.name;
  }
}

// Lines far longer than the reader's largest block (4 MiB) are read whole, in both files.
TEST(BadInputs, LinesLongerThanABlock) {
  TempDir dir;
  // 5 MiB of zeros, 5,242,880 characters. Leading zeros leave a number's value as it is, so the
  // padded fields still read as 1 and 0.5 if the line is taken whole.
  const std::string pad(5u << 20, '0');
  std::string v = dir.file("v.tsv", pad + "1\n2\n3\n4\n");  // the first id with five million leading zeros
  // The first edge has its bulk in a fourth field, which must be ignored, and the third has it
  // inside the probability. All four edges must survive as 0.5 for the product to be 0.0625;
  // losing or misreading one would change the count.
  std::string e = dir.file("e.tsv", "1\t3\t0.5\t" + std::string(5u << 20, 'x') + "\n1\t4\t0.5\n2\t3\t" + pad +
                                        "0.5\n2\t4\t0.5\n");
  for (const char* mode : {"0", "1", "2"}) {
    CliRun got = runUbcount({mode, "0.0625", v, e});
    EXPECT_EQ(got.status, 0) << mode;
    // Only the count line is searched for, since the banner differs between the three modes and
    // the times vary.
    EXPECT_NE(got.out.find("UBF Count: 1\n"), std::string::npos) << mode << ": " << got.out;
  }
}

// A vertex file that never ends a line (a character device) must end in the reader's failure line once
// memory runs short, not in an abort. The run gets 128 MiB of address space.
TEST(BadInputs, EndlessVertexLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the address and thread sanitizers cannot run under an address-space limit";
#else
  // Carries the child's standard output to the parent, which needs the exact text.
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // After the copy to descriptor 1 both original ends are closed, so the new program keeps just
    // the one write end and the pipe closes when it exits.
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    close(pipefd[1]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    // 134,217,728 bytes as both soft and hard limit. It is set in the child, so the test program
    // keeps its own limits, and it stays in force across execv.
    rlimit lim{128u << 20, 128u << 20};
    setrlimit(RLIMIT_AS, &lim);
    // Named strings, because execv takes pointers to non-const characters. /dev/zero supplies NUL
    // bytes without end and never a newline, so the first vertex line keeps growing.
    std::string bin = UBCOUNT_BIN, mode = "0", th = "0.5", v = "/dev/zero", e = "/dev/null";
    char* argv[] = {bin.data(), mode.data(), th.data(), v.data(), e.data(), nullptr};
    execv(argv[0], argv);
    // If execv fails, status 127 is told apart from the expected 2.
    _exit(127);
  }
  // The parent's own write end has to go before reading: while it is open, read() would never
  // report end of file and the loop would hang.
  close(pipefd[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  // The output is drained before the wait, so a child with much to print can't block on a full
  // pipe while the parent waits for it.
  close(pipefd[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_EQ(out, kVertices);
  // WIFEXITED is false for a process ended by a signal, so an abort on a failed allocation fails
  // here even if the expected line had been printed.
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 2) << "status " << st;
#endif
}

}  // namespace
