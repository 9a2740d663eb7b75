// Running the real ubcount binary from tests, and small temporary files for it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

struct CliRun {
  int status = -1;  // exit status
  std::string out;  // everything printed on standard output
  std::string err;  // everything printed on standard error
};

// Runs ubcount with the given arguments (no shell involved) and captures its standard output and its
// standard error (through a file, so that neither stream can block the other). `env` entries
// "NAME=value" are added to the environment, "NAME" alone removes NAME from it.
inline CliRun runUbcount(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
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
    std::string bin = UBCOUNT_BIN;
    argv.push_back(bin.data());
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

inline std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
