// Running the real ubcount binary from tests, and small temporary files for it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "driver/driver.h"

struct CliRun {
  int status = -1;  // exit status
  std::string out;  // everything printed on standard output
  std::string err;  // everything printed on standard error
};

// Runs the program `bin` with the given arguments (no shell involved) and captures its standard output and
// its standard error (through a file, so that neither stream can block the other). `env` entries
// "NAME=value" are added to the environment, "NAME" alone removes NAME from it. `inChild`, when given, runs
// in the child before the program starts (to set up its standard input, say). With `timeoutSeconds` the
// program is killed by SIGALRM after that long (status 128 + 14), so that a run that hangs fails instead of
// blocking the suite.
inline CliRun runBinary(const std::string& bin, const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {}, const std::function<void()>& inChild = {},
                        unsigned timeoutSeconds = 0) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return {};
  FILE* errFile = std::tmpfile();
  if (!errFile) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    dup2(fileno(errFile), 2);
    close(pipefd[0]);
    close(pipefd[1]);
    if (inChild) inChild();
    if (timeoutSeconds) alarm(timeoutSeconds);  // a pending alarm survives exec
    unsetenv("UBCOUNT_SEED");
    for (const std::string& e : env) {
      size_t eq = e.find('=');
      if (eq == std::string::npos) unsetenv(e.c_str());
      else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    std::vector<char*> argv;
    std::string name = bin;
    argv.push_back(name.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  close(pipefd[1]);
  CliRun r;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  std::rewind(errFile);
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, errFile)) > 0) r.err.append(buf, got);
  std::fclose(errFile);
  return r;
}

// Runs ubcount (runBinary).
inline CliRun runUbcount(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                         const std::function<void()>& inChild = {}, unsigned timeoutSeconds = 0) {
  return runBinary(UBCOUNT_BIN, args, env, inChild, timeoutSeconds);
}

// Replaces the milliseconds after "Total Runtime: " and "Sample Time: " with "<ms>".
inline std::string maskTimes(const std::string& out) {
  static const std::regex ms("(Total Runtime: |Sample Time: )-?[0-9]+");
  return std::regex_replace(out, ms, "$1<ms>");
}

// A fresh directory for one test's files, removed with the object.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char tmpl[] = "/tmp/ubcount-test-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  // Writes `content` to a file in the directory and returns its path.
  std::string file(const std::string& name, const std::string& content) const {
    std::ofstream(path / name, std::ios::binary) << content;
    return (path / name).string();
  }
  std::string join(const std::string& name) const { return (path / name).string(); }
};

// A bipartite graph of 120 + 120 vertices (ids 0 to 239) and 5760 edges, probabilities 0.5 to 0.99: large
// enough that mode 13 with a sample of 10 vertices takes a few tenths of a second (a progress line redrawn
// by the clock, a run killed part way, a results file outgrowing a size limit). Writes DIR/v.tsv and
// DIR/e.tsv and returns their paths.
inline std::pair<std::string, std::string> writeGridGraph(const TempDir& dir) {
  std::string v, e;
  const int side = 120;
  for (int i = 0; i < 2 * side; ++i) v += std::to_string(i) + "\n";
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j)
      if ((i * 31 + j * 17) % 5 < 2) {
        char line[64];
        std::snprintf(line, sizeof line, "%d\t%d\t%.2f\n", i, side + j, 0.5 + ((i * 7 + j) % 50) / 100.0);
        e += line;
      }
  return {dir.file("v.tsv", v), dir.file("e.tsv", e)};
}

// The warning a tool gives on standard error when UBCOUNT_THREADS asks for more workers than this machine's
// hardware threads, or "" when `threads` is not above them here.
inline std::string threadWarning(const std::string& tool, const std::string& threads) {
  const unsigned hardware = std::thread::hardware_concurrency();
  if (hardware == 0 || std::stoull(threads) <= hardware) return "";
  return tool + ": warning: UBCOUNT_THREADS=" + std::to_string(std::stoull(threads)) + " is more than the " +
         std::to_string(hardware) + " hardware threads: the workers beyond them gain nothing, and each holds " +
         "scratch memory of its own\n";
}

inline std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// How a run gets a file's text: a regular file, a named pipe written by another process, its standard
// input as /dev/stdin (a pipe), or a pipe it inherits, named /dev/fd/N (as a shell's process substitution
// <(...) names it).
enum class Feed { File, Fifo, Stdin, FdPipe };

inline const char* feedName(Feed f) {
  switch (f) {
    case Feed::File: return "regular file";
    case Feed::Fifo: return "named pipe";
    case Feed::Stdin: return "/dev/stdin";
    case Feed::FdPipe: return "/dev/fd/N";
  }
  return "";
}

// Runs ubcount with args[fed] standing for a file of `text` given the way `feed` says (args[fed] is
// replaced by the path the run sees); the text is written by a process of its own, which gives up after
// the timeout. The tool is killed after `timeoutSeconds` (see runUbcount). `path` is set to the path given.
inline CliRun runFed(std::vector<std::string> args, size_t fed, Feed feed, const std::string& text, const TempDir& dir,
                     std::string& path, const std::vector<std::string>& env = {}, unsigned timeoutSeconds = 20) {
  // The writer: opens `target` (a FIFO) or writes to `fd`, then leaves.
  auto writer = [&](int fd, const std::string& target) -> pid_t {
    pid_t pid = fork();
    if (pid != 0) return pid;
    alarm(timeoutSeconds);
    if (fd < 0) fd = open(target.c_str(), O_WRONLY);
    size_t done = 0;
    while (fd >= 0 && done < text.size()) {
      ssize_t n = write(fd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    _exit(0);
  };
  constexpr int kFd = 7;  // the descriptor of a /dev/fd/N path
  std::function<void()> inChild;
  pid_t feeder = -1;
  int p[2] = {-1, -1};
  switch (feed) {
    case Feed::File: path = dir.file("fed-" + std::to_string(fed), text); break;
    case Feed::Fifo: {
      static int made = 0;  // a fresh name for each: a FIFO is read once
      path = (dir.path / ("fed-" + std::to_string(fed) + "-" + std::to_string(++made) + ".fifo")).string();
      if (mkfifo(path.c_str(), 0600) != 0) return {};
      feeder = writer(-1, path);
      break;
    }
    case Feed::Stdin:
    case Feed::FdPipe:
      if (pipe(p) != 0) return {};
      feeder = writer(p[1], "");
      close(p[1]);
      path = feed == Feed::Stdin ? "/dev/stdin" : "/dev/fd/" + std::to_string(kFd);
      inChild = [p, feed] {
        dup2(p[0], feed == Feed::Stdin ? 0 : kFd);
        if (p[0] != (feed == Feed::Stdin ? 0 : kFd)) close(p[0]);
      };
      break;
  }
  args[fed] = path;
  CliRun r = runUbcount(args, env, inChild, timeoutSeconds);
  if (p[0] >= 0) close(p[0]);
  if (feeder > 0) {
    if (r.status != 0) kill(feeder, SIGKILL);  // a FIFO the run never opened keeps its writer waiting
    waitpid(feeder, nullptr, 0);
  }
  return r;
}

// One run of a table of end-to-end cases: the environment ("NAME=value" added, "NAME" removed), the
// arguments (names of the table's files standing for their paths, see CliFiles), and what the run must give:
// standard output with its times masked, standard error when `err` is set (there {NAME} stands for the path
// of NAME and {USAGE} for the usage text), and the exit status.
struct CliRow {
  const char* name;
  std::vector<std::string> env;
  std::vector<std::string> args;
  std::string out;
  std::optional<std::string> err;
  int status;
};

// The files of a table of runs, made on use in a fresh directory: in a row's arguments each name of
// `contents` stands for the path of a file with that content; MISSING for a file that does not exist, DIR for
// the directory itself, R for a results file not made yet and NODIR/R for one in a missing directory. Any
// other argument is passed as it is.
struct CliFiles {
  TempDir dir;
  std::map<std::string, std::string> contents;
  std::string bin = UBCOUNT_BIN;  // the program that run() runs

  explicit CliFiles(std::map<std::string, std::string> files) : contents(std::move(files)) {}

  std::string path(const std::string& a) const {
    auto it = contents.find(a);
    if (it != contents.end()) return dir.file(a, it->second);
    if (a == "MISSING") return dir.join("missing.tsv");
    if (a == "DIR") return dir.path.string();
    if (a == "NODIR/R") return dir.join("no/such/dir/results.txt");
    if (a == "R") return dir.join("results.txt");
    return a;
  }
  CliRun run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const {
    std::vector<std::string> real;
    for (const std::string& a : args) real.push_back(path(a));
    return runBinary(bin, real, env);
  }
  // Replaces {NAME} with NAME's path and {USAGE} with the usage text.
  std::string expand(std::string s) const {
    size_t open;
    while ((open = s.find('{')) != std::string::npos) {
      size_t close = s.find('}', open);
      std::string name = s.substr(open + 1, close - open - 1);
      s.replace(open, close - open + 1, name == "USAGE" ? usageText() : path(name));
    }
    return s;
  }
  // Runs every row and compares what it gives with what the row expects.
  void check(const std::vector<CliRow>& rows) const {
    for (const CliRow& r : rows) {
      CliRun got = run(r.args, r.env);
      EXPECT_EQ(maskTimes(got.out), r.out) << r.name;
      if (r.err) {
        EXPECT_EQ(got.err, expand(*r.err)) << r.name;
      }
      EXPECT_EQ(got.status, r.status) << r.name;
    }
  }
};
