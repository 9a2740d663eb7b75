// The files a run is given, end to end: an output (ubcount's results file, ublocal's -o) that names an
// input is refused before anything is written; ublocal's -o file is replaced only by a complete table (a
// run that fails or is killed leaves it as it was, and no temporary file behind); one stream given as both
// inputs is refused; and the warnings and hints of the command line and the edge file's fields.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli.h"

namespace {

namespace fs = std::filesystem;

// The butterfly 1-3-2-4, every edge at 0.5 (probability 0.0625).
const char* kVertices = "1\n2\n3\n4\n";
const char* kEdges = "1\t3\t0.5\n1\t4\t0.5\n2\t3\t0.5\n2\t4\t0.5\n";
const std::string kTable = "1\t1\n2\t1\n3\t1\n4\t1\n";  // ublocal at t = 0.0625

// The names in `dir` other than `keep`: what a run left behind.
std::vector<std::string> leftBehind(const TempDir& dir, const std::vector<std::string>& keep) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path)) {
    const std::string name = entry.path().filename().string();
    if (std::find(keep.begin(), keep.end(), name) == keep.end()) names.push_back(name);
  }
  return names;
}

int lineCount(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// An output named as an input, by the same path, through a symbolic link or through a hard link: refused
// with the output's own failure line (status 5), before the input is touched.
TEST(CliFiles, OutputThatIsAnInputIsRefused) {
  TempDir dir;
  const std::string v = dir.file("v.tsv", kVertices), e = dir.file("e.tsv", kEdges);
  fs::create_symlink(e, dir.join("link.tsv"));
  fs::create_hard_link(v, dir.join("hard.tsv"));
  struct Case {
    const char* name;
    std::string output;
    const char* role;  // the input it names
    std::string input;
  };
  const std::vector<Case> cases = {{"the edge file", e, "edge", e},
                                   {"the vertex file", v, "vertex", v},
                                   {"a symbolic link to the edge file", dir.join("link.tsv"), "edge", e},
                                   {"a hard link of the vertex file", dir.join("hard.tsv"), "vertex", v}};
  for (const Case& c : cases) {
    for (const char* mode : {"1", "13"}) {
      const CliRun r = runUbcount({mode, "0.0625", v, e, "2", c.output});
      EXPECT_EQ(r.out, "Invalid File (results)\n") << c.name << ", mode " << mode;
      EXPECT_EQ(r.err, "ubcount: the results file " + c.output + " is the " + c.role + " file " + c.input +
                           ": it would write into an input\n")
          << c.name;
      EXPECT_EQ(r.status, 5) << c.name;
    }
    for (const auto& [tool, bin] : {std::pair{"ublocal", UBLOCAL_BIN}, std::pair{"ubpeel", UBPEEL_BIN}}) {
      const CliRun l = runBinary(bin, {"-o", c.output, "0.0625", v, e});
      EXPECT_EQ(l.out, "Invalid File (output)\n") << tool << ", " << c.name;
      EXPECT_EQ(l.err, std::string(tool) + ": the output file " + c.output + " is the " + c.role + " file " +
                           c.input + ": it would write into an input\n")
          << tool << ", " << c.name;
      EXPECT_EQ(l.status, 5) << tool << ", " << c.name;
    }
    EXPECT_EQ(readFile(v), kVertices) << c.name;
    EXPECT_EQ(readFile(e), kEdges) << c.name;
  }
  // Another file, a device, and a results file not made yet are written as before.
  const std::string results = dir.join("results.txt");
  EXPECT_EQ(runUbcount({"13", "0.0625", v, e, "2", results}).status, 0);
  EXPECT_EQ(lineCount(readFile(results)), 501);
  EXPECT_EQ(runUbcount({"1", "0.0625", v, e, "2", "/dev/null"}).status, 0);
  EXPECT_EQ(runBinary(UBLOCAL_BIN, {"-o", "/dev/null", "0.0625", v, e}).status, 0);
  EXPECT_EQ(runBinary(UBPEEL_BIN, {"-o", "/dev/null", "0.0625", v, e}).status, 0);
}

// ublocal -o FILE: a run that fails leaves FILE as it was; one that succeeds replaces it whole, with FILE's
// mode; no temporary file stays beside it; a symbolic link stays a link to the file it names.
TEST(CliFiles, LocalOutputReplacedOnlyWhenComplete) {
  TempDir dir;
  const std::string v = dir.file("v.tsv", kVertices), e = dir.file("e.tsv", kEdges);
  const std::string bad = dir.file("bad.tsv", "1\t3\t0.5\n9\t3\t0.5\n");
  const std::string out = dir.file("out.tsv", "the previous table\n");
  chmod(out.c_str(), 0640);
  const std::vector<std::string> inputs = {"v.tsv", "e.tsv", "bad.tsv", "out.tsv"};
  struct Failing {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  for (const Failing& f : std::vector<Failing>{{"vertex file missing", {dir.join("none"), e}, 2},
                                               {"edge file missing", {v, dir.join("none")}, 3},
                                               {"edge file with an unknown vertex", {v, bad}, 4}}) {
    std::vector<std::string> args = {"-o", out, "0.0625"};
    args.insert(args.end(), f.args.begin(), f.args.end());
    const CliRun r = runBinary(UBLOCAL_BIN, args);
    EXPECT_EQ(r.status, f.status) << f.name;
    EXPECT_EQ(readFile(out), "the previous table\n") << f.name;
    EXPECT_EQ(leftBehind(dir, inputs), std::vector<std::string>{}) << f.name;
  }
  const CliRun ok = runBinary(UBLOCAL_BIN, {"-o", out, "0.0625", v, e});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(readFile(out), kTable);
  struct stat st {};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(leftBehind(dir, inputs), std::vector<std::string>{});

  // Through a symbolic link: the file it names gets the table, in place; the link stays.
  const std::string link = dir.join("link.tsv");
  fs::create_symlink(out, link);
  dir.file("out.tsv", "older\n");
  EXPECT_EQ(runBinary(UBLOCAL_BIN, {"-o", link, "0.0625", v, e}).status, 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readFile(out), kTable);
}

// A run killed while it reads (the edge file a FIFO whose writer waits) leaves the -o file as it was and no
// temporary file beside it.
TEST(CliFiles, KilledLocalRunLeavesOutputAsItWas) {
  TempDir dir;
  const std::string v = dir.file("v.tsv", kVertices);
  const std::string out = dir.file("out.tsv", "the previous table\n");
  const std::string fifo = dir.join("e.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (int sig : {SIGTERM, SIGINT}) {
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execl(UBLOCAL_BIN, UBLOCAL_BIN, "-o", out.c_str(), "0.0625", v.c_str(), fifo.c_str(), nullptr);
      _exit(127);
    }
    // The run holds the FIFO open for reading once this open returns; a first line, and the run waits for
    // the rest. By then its output is open: the signal comes while the temporary file exists.
    int w = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(w, 0);
    ASSERT_EQ(write(w, "1\t3\t0.5\n", 8), 8);
    bool temporarySeen = false;
    for (int i = 0; i < 500 && !temporarySeen; ++i) {
      temporarySeen = !leftBehind(dir, {"v.tsv", "out.tsv", "e.fifo"}).empty();
      if (!temporarySeen) usleep(10000);
    }
    EXPECT_TRUE(temporarySeen) << "the output is made beside FILE before the input is read";
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    close(w);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "signal " << sig;
    EXPECT_EQ(readFile(out), "the previous table\n");
    EXPECT_EQ(leftBehind(dir, {"v.tsv", "out.tsv", "e.fifo"}), std::vector<std::string>{}) << "signal " << sig;
  }
}

// Both inputs one stream (a pipe on /dev/stdin, one FIFO): refused before either is opened, status 1.
TEST(CliFiles, OneStreamAsBothInputsIsRefused) {
  TempDir dir;
  const std::string fifo = dir.join("both.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto stdinPipe = [] {
    int p[2];
    if (pipe(p) != 0) _exit(126);
    if (write(p[1], "1\n2\n", 4) != 4) _exit(126);
    close(p[1]);
    dup2(p[0], 0);
    close(p[0]);
  };
  struct Case {
    const char* name;
    std::string vertices, edges;
  };
  for (const Case& c : std::vector<Case>{{"/dev/stdin twice", "/dev/stdin", "/dev/stdin"},
                                         {"/dev/stdin and /proc/self/fd/0", "/dev/stdin", "/proc/self/fd/0"},
                                         {"one FIFO twice", fifo, fifo}}) {
    const std::string detail = "the vertex file " + c.vertices + " and the edge file " + c.edges +
                               " are one stream (a pipe, a FIFO or a device), which only one of them can read\n";
    for (const char* mode : {"0", "1", "4"}) {
      const CliRun r = runUbcount({mode, "0.5", c.vertices, c.edges, "1"}, {}, stdinPipe, 20);
      EXPECT_EQ(r.out, "Same Input Twice\n") << c.name << ", mode " << mode;
      EXPECT_EQ(r.err, "ubcount: " + detail) << c.name;
      EXPECT_EQ(r.status, 1) << c.name;
    }
    const CliRun l = runBinary(UBLOCAL_BIN, {"0.5", c.vertices, c.edges}, {}, stdinPipe, 20);
    EXPECT_EQ(l.out, "Same Input Twice\n") << c.name;
    EXPECT_EQ(l.err, "ublocal: " + detail) << c.name;
    EXPECT_EQ(l.status, 1) << c.name;
  }
  // One regular file given twice is read twice, as before: vertex 1 (with text after it), and a loop at 1.
  const std::string both = dir.file("both.tsv", "1\t1\t0.5\n");
  const CliRun same = runUbcount({"1", "0.5", both, both});
  EXPECT_EQ(maskTimes(same.out), "VORNA-VP\nUBF Count: 0\nTotal Runtime: <ms>\n");
  EXPECT_EQ(same.status, 0);
}

// The sample size is the number at its start, as before; text after it gets a warning, as a field of a
// file does.
TEST(CliFiles, SampleSizeWithTextAfterItWarns) {
  CliFiles f({{"V", kVertices}, {"E", kEdges}});
  struct Case {
    const char* size;
    const char* readAs;
    std::string out;  // with the estimate masked
    int status;
  };
  const std::string estimate = "UBS-E\nUBF Estimation: <x>\nSample Time: <ms>\nTotal Runtime: <ms>\n";
  for (const Case& c : std::vector<Case>{{"1e3", "1", estimate, 0},
                                         {"0x10", "0", estimate, 0},
                                         {"4x", "4", estimate, 0},
                                         {"3 ", "3", estimate, 0},
                                         {"5x", "5", "Sample Size Too Large\n", 1}}) {
    const CliRun r = f.run({"4", "0", "V", "E", c.size}, {"UBCOUNT_SEED=3"});
    const std::string warning = std::string("ubcount: warning: argument 5 (sample size): number with text after it, \"") +
                                c.size + "\", read as " + c.readAs + "\n";
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), warning) << c.size;
    EXPECT_EQ(std::regex_replace(maskTimes(r.out), std::regex("Estimation: [0-9.e+]+"), "Estimation: <x>"), c.out)
        << c.size;
    EXPECT_EQ(r.status, c.status) << c.size;
  }
  // A sample size without text after it: no warning.
  EXPECT_EQ(f.run({"4", "0", "V", "E", "4"}).err, "");
}

// A line without a tab gets a hint about the format; the other short lines keep their detail as it was.
TEST(CliFiles, EdgeLineWithoutTabsGetsAHint) {
  CliFiles f({{"V", kVertices},
              {"E_SPACES", "1 3 0.5\n1 4 0.5\n"},
              {"E_OUT", "% bip unweighted\n1 3\n"},
              {"E_TWO", "1\t3\n"}});
  const std::string hint = " (fields are separated by tabs; ubconvert converts other formats)\n";
  f.check({
      {"split by spaces", {}, {"1", "0.5", "V", "E_SPACES"}, "Incorrect Edge File\n",
       "ubcount: {E_SPACES}:1: fewer than 3 fields (1)" + hint, 4},
      {"an out.NAME download", {}, {"0", "0.5", "V", "E_OUT"}, "BASELINE\nIncorrect Edge File\n",
       "ubcount: {E_OUT}:1: fewer than 3 fields (1)" + hint, 4},
      {"two fields: no hint", {}, {"1", "0.5", "V", "E_TWO"}, "Incorrect Edge File\n",
       "ubcount: {E_TWO}:1: fewer than 3 fields (2)\n", 4},
  });
}

// UBCOUNT_THREADS above the hardware threads is kept, with a warning.
TEST(CliFiles, WorkerCountAboveTheHardwareWarns) {
  CliFiles f({{"V", kVertices}, {"E", kEdges}});
  const CliRun r = f.run({"1", "0.0625", "V", "E"}, {"UBCOUNT_THREADS=2147483647"});
  EXPECT_EQ(maskTimes(r.out), "VORNA-VP\nUBF Count: 1\nTotal Runtime: <ms>\n");
  EXPECT_EQ(r.err, threadWarning("ubcount", "2147483647"));
  EXPECT_NE(r.err, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
