// Running ubcount on a pseudo-terminal of a given width, and a small model of the screen that shows what a
// user would be left looking at.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

// The screen of a terminal `cols` columns wide with unlimited scrollback, fed the bytes a program wrote.
// It knows what ubcount may write: printable ASCII, carriage return, line feed and "ESC [ K" (erase to
// the end of the row); anything else is recorded in `error`. Like common terminals it wraps a row that
// runs past the last column (the wrap happens when the next character comes, so a carriage return right
// after the last column does not wrap).
struct Screen {
  explicit Screen(int c) : cols(c) {}
  int cols;
  std::vector<std::string> rows{""};
  size_t row = 0;
  int col = 0;
  bool pendingWrap = false;
  int wraps = 0;       // rows that overflowed into the next
  std::string error;   // the first byte sequence the model does not know

  void feed(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      char c = bytes[i];
      if (c == '\r') {
        col = 0;
        pendingWrap = false;
      } else if (c == '\n') {
        newRow();
      } else if (c == '\033') {
        if (bytes.compare(i, 3, "\033[K") != 0) {
          if (error.empty()) error = "unknown escape sequence at byte " + std::to_string(i);
          continue;
        }
        rows[row].resize(std::min(rows[row].size(), static_cast<size_t>(col)));
        i += 2;
      } else if (c >= 0x20 && c < 0x7f) {
        if (pendingWrap) {
          ++wraps;
          newRow();
          col = 0;
          pendingWrap = false;
        }
        std::string& r = rows[row];
        if (r.size() <= static_cast<size_t>(col)) r.resize(static_cast<size_t>(col) + 1, ' ');
        r[static_cast<size_t>(col)] = c;
        if (col == cols - 1) pendingWrap = true;
        else ++col;
      } else if (error.empty()) {
        error = "unknown byte " + std::to_string(static_cast<unsigned char>(c)) + " at byte " + std::to_string(i);
      }
    }
  }

  // The rows holding anything, in order, trailing spaces removed; empty rows inside are kept.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (std::string r : rows) {
      r.erase(r.find_last_not_of(' ') + 1);
      out.push_back(r);
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  }

 private:
  void newRow() {
    pendingWrap = false;
    if (++row == rows.size()) rows.emplace_back();
  }
};

struct TtyRun {
  int status = -1;    // exit status, or 128 + signal
  std::string shown;  // every byte the terminal received
};

// Runs ubcount with `args` on a new pseudo-terminal `cols` columns wide, standard output and standard
// error both on it (the terminal turns each line feed into CR LF, as a real one does), unless `stdoutPath`
// names a file for standard output. `whileRunning`, when given, is called with the process id once the
// program has started.
inline TtyRun runOnTerminal(const std::vector<std::string>& args, int cols, const std::string& stdoutPath = "",
                            const std::function<void(pid_t)>& whileRunning = nullptr) {
  TtyRun r;
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_row = 24;
  ws.ws_col = static_cast<unsigned short>(cols);
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (!stdoutPath.empty()) {
      int f = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(f, 1);
    }
    close(master);
    std::vector<std::string> all = {UBCOUNT_BIN};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(slave);
  if (whileRunning) whileRunning(pid);
  char buf[4096];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) r.shown.append(buf, static_cast<size_t>(n));
    else if (n < 0 && errno == EINTR) continue;
    else break;  // EIO once the program and its terminal are gone
  }
  close(master);
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}
