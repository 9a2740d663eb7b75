// The worker count end to end: UBCOUNT_THREADS refused before any file is touched, and the same output,
// byte for byte apart from times, at every worker count.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <fcntl.h>

#include "cli.h"
#include "graph_fixtures.h"

namespace {

// Sets (or, given nullptr, unsets) an environment variable for one scope; ubcount inherits it.
struct EnvVar {
  std::string name;
  std::optional<std::string> saved;
  EnvVar(const char* n, const char* value) : name(n) {
    if (const char* old = std::getenv(n)) saved = old;
    if (value) setenv(n, value, 1);
    else unsetenv(n);
  }
  ~EnvVar() {
    if (saved) setenv(name.c_str(), saved->c_str(), 1);
    else unsetenv(name.c_str());
  }
};

// The child's standard error: captured by the runner when it does so, else the file it was pointed at.
template <class R>
std::string errorStream(const R& r, const std::string& path) {
  if constexpr (requires { r.err; }) return r.err;
  else return readFile(path);
}

// Runs ubcount with UBCOUNT_THREADS = threads (unset for nullptr); its standard error goes to *err. (The
// test's own standard error is pointed at a file while it runs, unless the runner captures the child's
// standard error itself.)
CliRun runWithThreads(const char* threads, const std::vector<std::string>& args, std::string* err = nullptr) {
  EnvVar env("UBCOUNT_THREADS", threads);
  TempDir dir;
  const std::string errPath = dir.join("stderr.txt");
  int saved = dup(2);
  int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd, 2);
  close(fd);
  CliRun r = runUbcount(args);
  dup2(saved, 2);
  close(saved);
  if (err) *err = errorStream(r, errPath);
  return r;
}

TEST(CliThreads, RefusedBeforeAnyFile) {
  TempDir dir;
  const std::string v = dir.file("v.tsv", "1\n2\n3\n4\n");
  const std::string e = dir.file("e.tsv", "1\t3\t0.5\n1\t4\t0.5\n2\t3\t0.5\n2\t4\t0.5\n");
  const std::string results = dir.join("results.txt");
  for (const char* bad : {"", "0", "-1", "+2", " 2", "2 ", "two", "1.5", "2147483648", "0x4", "4\n"}) {
    for (const char* mode : {"0", "1", "2", "3", "6", "13"}) {
      std::string err;
      CliRun r = runWithThreads(bad, {mode, "0.5", dir.join("missing.tsv"), e, "1", results}, &err);
      EXPECT_EQ(r.out, "Incorrect Thread Count\n") << '"' << bad << "\" mode " << mode;
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(err.rfind("ubcount: ", 0), 0u) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_FALSE(std::filesystem::exists(results)) << "the results file is not even created";
    }
  }
  // The checks of the command line come first.
  EXPECT_EQ(runWithThreads("x", {"0", "2", v, e}).out, "Incorrect Threshold\n");
  EXPECT_EQ(runWithThreads("x", {"x", "0.5", v, e}).out, "Wrong Proc\n");
  EXPECT_EQ(runWithThreads("x", {"0", "0.5", v}).out, "Insufficient Args\n");
  // Good values, and no value at all, run; nothing appears on standard error.
  for (const char* good : {"1", "2", "3", "8", "08", "1000", static_cast<const char*>(nullptr)}) {
    std::string err;
    CliRun r = runWithThreads(good, {"1", "0", v, e}, &err);
    EXPECT_EQ(maskTimes(r.out), "VORNA-VP\nUBF Count: 1\nTotal Runtime: <ms>\n") << (good ? good : "unset");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(err, "");
  }
}

// Modes 0 to 2 on small random graphs, repeated edges and loops among them: every worker count prints
// the same lines and appends the same results-file line as one worker.
TEST(CliThreads, ExactModesSameAtEveryWorkerCount) {
  std::srand(1601);
  TempDir dir;
  for (int round = 0; round < 6; ++round) {
    TestGraph g = randomGraph(9 + round * 3);
    std::string edges = g.edgeText(true);
    if (!g.edge.empty()) edges += edges.substr(0, edges.find('\n') + 1);  // one edge twice
    const std::string v = dir.file("v.tsv", g.vertexText()), e = dir.file("e.tsv", edges);
    for (const char* mode : {"0", "1", "2"}) {
      for (const char* th : {"0", "0.0625", "0.3"}) {
        const std::string r1 = dir.join("r1.txt");
        std::filesystem::remove(r1);
        CliRun one = runWithThreads("1", {mode, th, v, e, "1", r1});
        ASSERT_EQ(one.status, 0);
        for (const char* threads : {"2", "3", "8"}) {
          const std::string rn = dir.join("rn.txt");
          std::filesystem::remove(rn);
          CliRun many = runWithThreads(threads, {mode, th, v, e, "1", rn});
          EXPECT_EQ(many.status, 0);
          EXPECT_EQ(maskTimes(many.out), maskTimes(one.out)) << "mode " << mode << " t " << th;
          EXPECT_EQ(maskTimes(readFile(rn)), maskTimes(readFile(r1)));
        }
      }
    }
  }
}

}  // namespace
