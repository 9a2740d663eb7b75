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

}  // namespace
