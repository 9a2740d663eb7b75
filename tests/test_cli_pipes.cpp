// Input files that are not regular files, end to end: a named pipe, /dev/stdin on a pipe, and a pipe named
// /dev/fd/N (a shell's process substitution), as the vertex file or as the edge file, in every single-run
// mode. Each can be read once only, so the run must find everything it reports (the first repeated edge
// and its line, the first repeated vertex line) while loading; a run that opened one a second time would
// hang (killed by the harness's timeout) or report a wrong line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli.h"

namespace {

// Line 2 (below 0.5) is dropped by the thresholded reader of modes 1 and 2: for them the first repeated
// edge is 3-1 at line 6; for the full reader it is 1-4 at line 5, and line 6 is a second one.
const std::string kVertices = "1\n2\n3\n4\n2\n";
const std::string kEdges = "1\t3\t1\n1\t4\t0.1\n2\t3\t1\n2\t4\t1\n1\t4\t1\n3\t1\t1\n";

std::string edgeWarning(int mode, const std::string& path) {
  const bool thresholded = mode == 1 || mode == 2;
  return "ubcount: warning: " + path + ": " +
         (thresholded ? "1 repeated edge, the first at line 6 (vertices 3 and 1)"
                      : "2 repeated edges, the first at line 5 (vertices 1 and 4)") +
         "\n";
}

std::string vertexWarning(const std::string& path) {
  return "ubcount: warning: " + path + ": 1 repeated vertex id, the first at line 5 (vertex 2)\n";
}

TEST(CliPipes, EveryModeReadsPipesOnceWithTheRightLines) {
  TempDir dir;
  const std::string v = dir.file("v.tsv", kVertices), e = dir.file("e.tsv", kEdges);
  const std::vector<std::string> env = {"UBCOUNT_SEED=1", "UBCOUNT_THREADS=2"};
  for (int mode = 0; mode <= 6; ++mode) {
    std::vector<std::string> args = {std::to_string(mode), "0.5", v, e};
    if (mode >= 3) args.push_back("4");
    // The same run on regular files gives the lines every fed run must give.
    const CliRun plain = runUbcount(args, env, {}, 20);
    ASSERT_EQ(plain.status, 0) << "mode " << mode << "\n" << plain.err;
    ASSERT_EQ(plain.err, vertexWarning(v) + edgeWarning(mode, e)) << "mode " << mode;
    for (Feed feed : {Feed::Fifo, Feed::Stdin, Feed::FdPipe}) {
      for (size_t fed : {size_t(2), size_t(3)}) {
        std::string path;
        const CliRun got = runFed(args, fed, feed, fed == 2 ? kVertices : kEdges, dir, path, env);
        const std::string what = "mode " + std::to_string(mode) + ", " + (fed == 2 ? "vertex" : "edge") +
                                 " file as " + feedName(feed);
        EXPECT_EQ(got.status, 0) << what << "\n" << got.err;
        EXPECT_EQ(maskTimes(got.out), maskTimes(plain.out)) << what;
        EXPECT_EQ(got.err, vertexWarning(fed == 2 ? path : v) + edgeWarning(mode, fed == 3 ? path : e)) << what;
      }
    }
  }
}

// The repeated-run modes read a pipe too (a results file as well: one line per run).
TEST(CliPipes, RepeatedModesReadAPipedEdgeFile) {
  TempDir dir;
  const std::string v = dir.file("v.tsv", kVertices);
  for (int mode : {13, 14, 15, 16}) {
    const std::string results = dir.join(std::to_string(mode) + ".csv");
    std::string path;
    const CliRun got = runFed({std::to_string(mode), "0.5", v, "", "2", results}, 3, Feed::FdPipe, kEdges, dir, path,
                              {"UBCOUNT_SEED=1"});
    EXPECT_EQ(got.status, 0) << "mode " << mode << "\n" << got.err;
    EXPECT_EQ(got.err, vertexWarning(v) + edgeWarning(mode, path)) << "mode " << mode;
    const std::string lines = readFile(results);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 501) << "mode " << mode;
  }
}

// Every odd edge file, fed through a pipe (as /dev/stdin, or as a named pipe), gives what the same text in
// a regular file gives, at 1, 2, 3 and 8 workers: standard output, standard error (the path aside) and the
// exit status. A pipe is read by a thread of its own while the workers parse what it read before, a
// regular file by the workers at their offsets; the line numbers of failures and warnings must not
// depend on it. The large rows span two of a pipe's reads (4 MiB) at up to 4 workers.
TEST(CliPipes, EdgeFileThroughAPipeAsInARegularFile) {
  std::string vertices;
  for (int i = 0; i < 20; ++i) vertices += std::to_string(i) + "\n";
  // Lines naming vertices 0 to 19 (probabilities 0.5 to 0.9, so that the thresholded reader keeps them):
  // line k of `count`, with line `bad` (1-based) replaced by `badLine`.
  auto lines = [](int count, const char* end, int bad = 0, const std::string& badLine = "") {
    std::string s;
    for (int k = 1; k <= count; ++k) {
      s += k == bad ? badLine : std::to_string(k % 20) + "\t" + std::to_string((k * 7 + 3) % 20) + "\t0." +
                                    std::to_string(5 + k % 5);
      s += end;
    }
    return s;
  };
  struct Row {
    const char* name;
    std::string edges;
    bool large;  // loaded only (mode 4 with a sample of 0), else counted (mode 1 at t = 0.5)
  };
  const std::string longField(5u << 20, 'x');
  const Row rows[] = {
      {"LF", lines(200, "\n"), false},
      {"CRLF", lines(200, "\r\n"), false},
      {"lone CR", lines(200, "\r"), false},
      {"no line end after the last line", lines(200, "\n") + "3\t4\t0.75", false},
      {"a last line end of CR alone", lines(200, "\n") + "3\t4\t0.75\r", false},
      {"empty input", "", false},
      {"one line end only", "\n", false},
      {"an empty line", lines(150, "\n", 77, ""), false},
      {"a blank line at the end", lines(150, "\n") + "\n", false},
      {"an empty line of a CRLF file", lines(150, "\r\n", 150, ""), false},
      {"a line of two fields", lines(150, "\n", 120, "1\t2"), false},
      {"an unknown vertex", lines(150, "\n", 149, "3\t99\t0.5"), false},
      {"no number", lines(150, "\r\n", 33, "1\tx\t0.5"), false},
      {"an id beyond 32 bits", lines(150, "\n", 2, "4294967298\t1\t0.5"), false},
      {"a probability that overflows", lines(150, "\n", 150, "1\t2\t1e999"), false},
      {"text after a number, a loop, lines below t", lines(150, "\n", 40, "4\t4\t0.5 x") + "1\t2\t0.25\n", false},
      {"a line longer than a read", lines(30, "\n") + "1\t3\t0.5\t" + longField + "\n" + lines(30, "\n"), false},
      {"many reads", lines(450000, "\n", 354321, "7\t7\t0.5 x"), true},
      {"many reads, a bad line near the end", lines(450000, "\r\n", 449001, "7\t99\t0.5"), true},
  };
  TempDir dir;
  const std::string v = dir.file("v.tsv", vertices);
  // The run's standard error with the path of its edge file written as {E}.
  auto withoutPath = [](std::string err, const std::string& path) {
    for (size_t at; (at = err.find(path)) != std::string::npos;) err.replace(at, path.size(), "{E}");
    return err;
  };
  for (const Row& row : rows) {
    const std::vector<std::string> args =
        row.large ? std::vector<std::string>{"4", "0.5", v, "", "0"} : std::vector<std::string>{"1", "0.5", v, ""};
    for (const char* threads : {"1", "2", "3", "8"}) {
      const std::vector<std::string> env = {std::string("UBCOUNT_THREADS=") + threads};
      std::string filePath;
      const CliRun plain = runFed(args, 3, Feed::File, row.edges, dir, filePath, env);
      for (Feed feed : {Feed::Stdin, Feed::Fifo}) {
        std::string path;
        const CliRun got = runFed(args, 3, feed, row.edges, dir, path, env);
        const std::string what = std::string(row.name) + ", " + feedName(feed) + ", " + threads + " workers";
        EXPECT_EQ(maskTimes(got.out), maskTimes(plain.out)) << what;
        EXPECT_EQ(withoutPath(got.err, path), withoutPath(plain.err, filePath)) << what;
        EXPECT_EQ(got.status, plain.status) << what;
      }
    }
  }
}

}  // namespace
