// What ubcount does when its output cannot be written or its memory runs out: standard output that fails,
// a results file that fills up, hits a size limit or is a pipe, memory exhaustion. In every case the exit
// status says so, no line is half-written, and no empty results file is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include "cli.h"

namespace {

struct Outcome {
  int status = -1;  // exit status, 128 + signal, or -2 when it had to be stopped after the time limit
  std::string out, err;
};

// Runs ubcount with `args`; `inChild` runs in the child before the program starts (to set a limit or put
// something else on standard output). Standard output and standard error are captured unless inChild
// replaces them. A run still going after `seconds` is killed and reported as status -2.
Outcome runWith(const std::vector<std::string>& args, const std::function<void()>& inChild = [] {},
                int seconds = 60) {
  // Everything that allocates is done before fork: a test may have a second thread running.
  std::vector<std::string> all = {UBCOUNT_BIN};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    inChild();
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  Outcome o;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* into[2] = {&o.out, &o.err};
  int open = 2;
  bool late = false;
  while (open > 0 && !(late = std::chrono::steady_clock::now() > deadline)) {
    if (poll(fds, 2, 100) <= 0) continue;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !fds[k].revents) continue;
      char buf[4096];
      ssize_t n = read(fds[k].fd, buf, sizeof buf);
      if (n > 0) {
        into[k]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[k].fd);
        fds[k].fd = -1;
        --open;
      }
    }
  }
  if (late) kill(pid, SIGKILL);
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int st = 0;
  waitpid(pid, &st, 0);
  o.status = late ? -2 : WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return o;
}

void limit(int resource, rlim_t bytes) {
  rlimit rl{bytes, bytes};
  setrlimit(resource, &rl);
}

std::string lastLine(const std::string& out) {
  if (out.empty()) return "";
  size_t end = out.size() - (out.back() == '\n' ? 1 : 0);
  size_t start = out.rfind('\n', end - 1);
  return out.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// A small graph (the shipped example) and the grid graph, whose 500 runs in mode 13 take a little while.
struct Graphs {
  TempDir dir;
  std::string v = std::string(EXAMPLES_DIR) + "/vertices.tsv", e = std::string(EXAMPLES_DIR) + "/edges.tsv";
  std::string bigV, bigE;
  Graphs() { std::tie(bigV, bigE) = writeGridGraph(dir); }
};

// Every line of a results file after `before` is whole: a run line "run,estimate,ms" (runs 1, 2, ... in
// turn) or, last, "Total Runtime: ms". Returns what is wrong, or "".
std::string wholeLines(const std::string& content, const std::string& before, int* runs = nullptr) {
  if (content.compare(0, before.size(), before) != 0) return "earlier content changed";
  std::string rest = content.substr(before.size());
  if (!rest.empty() && rest.back() != '\n') return "last line cut: '" + rest.substr(rest.rfind('\n') + 1) + "'";
  static const std::regex run("^([0-9]+),-?[0-9]+\\.[0-9]{6},[0-9]+$"), total("^Total Runtime: [0-9]+$");
  int expected = 1;
  bool ended = false;
  for (size_t p = 0; p < rest.size();) {
    size_t nl = rest.find('\n', p);
    std::string l = rest.substr(p, nl - p);
    std::smatch m;
    if (ended) return "a line after the total: '" + l + "'";
    if (std::regex_match(l, total)) ended = true;
    else if (!std::regex_match(l, m, run) || std::stoi(m[1]) != expected++) return "not the next run line: '" + l + "'";
    p = nl + 1;
  }
  if (runs) *runs = expected - 1;
  return "";
}

// ---- standard output ----------------------------------------------------------------------------------

// Standard output that cannot be written: status 6 and the reason on standard error, whatever the run
// would have ended with; never a signal, never success.
TEST(StandardOutputFaults, ReasonOnStandardErrorAndStatus6) {
  Graphs g;
  const std::string results = g.dir.join("results.csv");
  auto toDevFull = [] {
    int f = open("/dev/full", O_WRONLY);
    dup2(f, 1);
    close(f);
  };
  auto closed = [] { close(1); };
  auto readerGone = [] {
    int p[2];
    if (pipe(p) != 0) _exit(120);
    dup2(p[1], 1);
    close(p[0]);
    close(p[1]);
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void()> fault;
    const char* reason;
  } cases[] = {
      {"exact count to a full device", {"1", "0.3", g.v, g.e}, toDevFull, "No space left on device"},
      {"exact count to a closed descriptor", {"1", "0.3", g.v, g.e}, closed, "Bad file descriptor"},
      {"exact count to a pipe nobody reads", {"1", "0.3", g.v, g.e}, readerGone, "Broken pipe"},
      {"repeated runs to a full device", {"13", "0.3", g.v, g.e, "3"}, toDevFull, "No space left on device"},
      {"repeated runs to a pipe nobody reads", {"14", "0.3", g.v, g.e, "3"}, readerGone, "Broken pipe"},
      {"failure message to a full device", {"1", "0.3", g.v, g.dir.join("missing")}, toDevFull,
       "No space left on device"},
      {"failure message to a pipe nobody reads", {"7", "0.3", g.v, g.e}, readerGone, "Broken pipe"},
      {"repeated runs with a results file, to a full device", {"13", "0.3", g.v, g.e, "3", results}, toDevFull,
       "No space left on device"},
  };
  g.dir.file("results.csv", "earlier\n");
  for (const Case& c : cases) {
    Outcome o = runWith(c.args, c.fault);
    EXPECT_EQ(o.status, 6) << c.name;
    // After the failure's own detail lines, if any, the reason standard output failed.
    const std::string last = std::string("ubcount: standard output: ") + c.reason + "\n";
    EXPECT_TRUE(o.err.size() >= last.size() && o.err.compare(o.err.size() - last.size(), last.size(), last) == 0)
        << c.name << ": " << o.err;
  }
  // The last case: every standard-output line is written through before the run goes on, so standard output
  // is found to fail at its first line ("Sample: 1"), before the first run: no results line follows it, and
  // the file keeps what it held before, whole.
  int runs = -1;
  EXPECT_EQ(wholeLines(readFile(results), "earlier\n", &runs), "");
  EXPECT_EQ(runs, 0);
}

// ---- the results file ---------------------------------------------------------------------------------

// A file-size limit stops the run part way: status 5, "Invalid File (results)" last on standard output,
// and the file holds whole lines only, the earlier content untouched; a file already over the limit is
// left exactly as it was; the detail is the system's reason, "File too large", whether the limit falls
// inside a line or between two. (ulimit -f in a shell does the same.)
TEST(ResultsFileFaults, SizeLimitLeavesOnlyWholeLines) {
  Graphs g;
  struct Case {
    const char* name;
    std::string before;  // "" and `fresh`: no file before the run
    bool fresh;
    rlim_t limit;
  } cases[] = {
      {"new file", "", true, 1000},
      {"new file, limit inside the first line", "", true, 5},
      {"file with earlier lines", "earlier\n1,2.000000,3\nTotal Runtime: 4\n", false, 1000},
      {"empty file", "", false, 700},
      {"file already over the limit", std::string(1500, 'x') + "\n", false, 1000},
  };
  for (const Case& c : cases) {
    const std::string path = g.dir.join("sized.csv");
    std::filesystem::remove(path);
    if (!c.fresh) g.dir.file("sized.csv", c.before);
    Outcome o = runWith({"14", "0.3", g.bigV, g.bigE, "100", path}, [&] { limit(RLIMIT_FSIZE, c.limit); });
    EXPECT_EQ(o.status, 5) << c.name;
    EXPECT_EQ(lastLine(o.out), "Invalid File (results)") << c.name;
    EXPECT_EQ(o.err, "ubcount: " + path + ": File too large\n") << c.name << ": the system's reason";
    const bool exists = std::filesystem::exists(path);
    EXPECT_EQ(exists, !c.fresh || c.limit > 100) << c.name << ": a file this run made is removed only when it got no line";
    if (!exists) continue;
    std::string content = readFile(path);
    int runs = 0;
    EXPECT_EQ(wholeLines(content, c.before, &runs), "") << c.name;
    EXPECT_LE(content.size(), std::max<size_t>(c.limit, c.before.size())) << c.name;
    if (c.before.size() + 40 < c.limit) {
      EXPECT_GT(runs, 0) << c.name;
    }
  }
}

// A named pipe as the results file: a reader gets all 501 lines of mode 13, and a reader that leaves makes
// the run fail with status 5 instead of a signal or a hang.
TEST(ResultsFileFaults, NamedPipe) {
  Graphs g;
  const std::string fifo = g.dir.join("results.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  // A reader that stays: everything arrives, in whole lines.
  pid_t reader = fork();
  if (reader == 0) {
    int in = open(fifo.c_str(), O_RDONLY);
    int out = open(g.dir.join("got.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char buf[4096];
    ssize_t n;
    while ((n = read(in, buf, sizeof buf)) > 0) (void)!write(out, buf, static_cast<size_t>(n));
    _exit(0);
  }
  Outcome o = runWith({"13", "0.3", g.v, g.e, "3", fifo}, [] {}, 30);
  if (o.status == -2) kill(reader, SIGKILL);
  waitpid(reader, nullptr, 0);
  EXPECT_EQ(o.status, 0) << "-2: it hung";
  int runs = 0;
  std::string got = readFile(g.dir.join("got.txt"));
  EXPECT_EQ(wholeLines(got, "", &runs), "");
  EXPECT_EQ(runs, 500);
  EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 501);

  // A reader that leaves before the first line. The vertex file is a pipe too, so that the reader can be
  // gone for sure before the run gets to write: ubcount opens the results pipe first, then waits for
  // its vertex file.
  const std::string vfifo = g.dir.join("vertices.fifo");
  ASSERT_EQ(mkfifo(vfifo.c_str(), 0600), 0);
  int rd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // the results pipe's only reader
  ASSERT_GE(rd, 0);
  const std::string vertices = readFile(g.v);
  std::thread feeder([&] {
    int vw = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((vw = open(vfifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && std::chrono::steady_clock::now() < deadline)
      usleep(1000);  // until ubcount has opened its vertex file, and so its results file
    close(rd);       // the reader leaves
    fcntl(vw, F_SETFL, 0);
    (void)!write(vw, vertices.data(), vertices.size());
    close(vw);
  });
  Outcome gone = runWith({"13", "0.3", vfifo, g.e, "3", fifo}, [] {}, 30);
  feeder.join();
  EXPECT_EQ(gone.status, 5) << "-2: it hung; 141: SIGPIPE";
  EXPECT_EQ(gone.out, "Sample: 1\nInvalid File (results)\n");
}

// A results file this run made and wrote no line to is removed when the run fails; one that was there
// before is kept as it was, even when empty.
TEST(ResultsFileFaults, FailedRunLeavesNoFileItMade) {
  Graphs g;
  struct Case {
    const char* name;
    std::vector<std::string> args;  // the results file is added last
    int status;
  } cases[] = {
      {"missing vertex file", {"1", "0.3", g.dir.join("missing"), g.e, "5"}, 2},
      {"missing edge file", {"0", "0.3", g.v, g.dir.join("missing"), "5"}, 3},
      {"mode not in the table", {"7", "0.3", g.v, g.e, "5"}, 1},
      {"sample too large", {"13", "0.3", g.v, g.e, "100000"}, 1},
  };
  for (const Case& c : cases) {
    for (bool existed : {false, true}) {
      const std::string path = g.dir.join("r.csv");
      std::filesystem::remove(path);
      if (existed) g.dir.file("r.csv", "");
      std::vector<std::string> args = c.args;
      args.push_back(path);
      Outcome o = runWith(args);
      EXPECT_EQ(o.status, c.status) << c.name;
      EXPECT_EQ(std::filesystem::exists(path), existed) << c.name << (existed ? ": an earlier file" : ": a new file");
    }
  }
}

// A run ended by a signal before its first results line (it waits for its vertex file, a named pipe that
// is opened but never written) leaves no results file it made, and an earlier file as it was.
TEST(ResultsFileFaults, EndedBySignalLeavesNoFileItMade) {
  Graphs g;
  const std::string vfifo = g.dir.join("vertices.fifo"), path = g.dir.join("r.csv");
  ASSERT_EQ(mkfifo(vfifo.c_str(), 0600), 0);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (bool existed : {false, true}) {
      std::filesystem::remove(path);
      if (existed) g.dir.file("r.csv", "1,2.000000,3\n");
      std::vector<std::string> all = {UBCOUNT_BIN, "13", "0.3", vfifo, g.e, "3", path};
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      pid_t pid = fork();
      if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execv(argv[0], argv.data());
        _exit(127);
      }
      int writer = -1;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while ((writer = open(vfifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
             std::chrono::steady_clock::now() < deadline)
        usleep(1000);  // until ubcount has opened its vertex file, and so made its results file
      kill(pid, sig);
      int st = 0;
      waitpid(pid, &st, 0);
      close(writer);
      EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << sig << ": status " << st;
      EXPECT_EQ(std::filesystem::exists(path), existed) << sig;
      if (existed) {
        EXPECT_EQ(readFile(path), "1,2.000000,3\n") << sig;
      }
    }
  }
}

// ---- memory -------------------------------------------------------------------------------------------

// Memory exhaustion (here an address-space limit of 16 MB against inputs that need more) prints
// "Out Of Memory" and what was being built, exits 7, and appends nothing to the results file.
TEST(MemoryFaults, OutOfMemoryIsReported) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need far more address space than the limit";
#endif
  Graphs g;
  std::string manyV, manyE;
  for (int i = 0; i < 1000000; ++i) manyV += std::to_string(7 * i) + "\n";
  for (int i = 0; i < 1000; ++i)
    for (int j = 0; j < 600; ++j) manyE += std::to_string(i) + "\t" + std::to_string(1000 + j) + "\t0.5\n";
  std::string smallV;
  for (int i = 0; i < 1600; ++i) smallV += std::to_string(i) + "\n";
  const std::string bigVertices = g.dir.file("many-v.tsv", manyV), bigEdges = g.dir.file("many-e.tsv", manyE);
  const std::string vertices = g.dir.file("small-v.tsv", smallV);
  const std::string before = "1,2.000000,3\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;  // "" for a run that succeeds
    const char* building;
  } cases[] = {
      {"the shipped example fits", {"1", "0.3", g.v, g.e, "5"}, "", ""},
      {"large vertex file", {"1", "0.3", bigVertices, g.e, "5"}, "Out Of Memory\n", "the vertex table"},
      {"large edge file, exact count", {"0", "0.3", vertices, bigEdges, "5"}, "BASELINE\nOut Of Memory\n",
       "the edge list"},
      {"large edge file, repeated runs", {"13", "0.3", vertices, bigEdges, "5"}, "Out Of Memory\n", "the edge list"},
  };
  for (const Case& c : cases) {
    for (bool existed : {false, true}) {
      const std::string path = g.dir.join("r.csv");
      std::filesystem::remove(path);
      if (existed) g.dir.file("r.csv", before);
      std::vector<std::string> args = c.args;
      args.push_back(path);
      Outcome o = runWith(args, [] { limit(RLIMIT_AS, rlim_t(16) << 20); });
      if (c.out.empty()) {
        EXPECT_EQ(o.status, 0) << c.name << o.err;
        continue;
      }
      EXPECT_EQ(o.status, 7) << c.name;
      EXPECT_EQ(o.out, c.out) << c.name;
      EXPECT_EQ(o.err.rfind(std::string("ubcount: out of memory while building ") + c.building, 0), 0u)
          << c.name << ": " << o.err;
      EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.name << ": " << o.err;
      EXPECT_EQ(std::filesystem::exists(path), existed) << c.name;
      if (existed) {
        EXPECT_EQ(readFile(path), before) << c.name;
      }
    }
  }
}

}  // namespace
