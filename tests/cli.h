// Running the real ubcount binary from tests, and small temporary files for it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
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
// "NAME=value" are added to the environment, "NAME" alone removes NAME from it.
inline CliRun runBinary(const std::string& bin, const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {}) {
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
inline CliRun runUbcount(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  return runBinary(UBCOUNT_BIN, args, env);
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

inline std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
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
