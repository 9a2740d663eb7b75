// Running ubcount on a pseudo-terminal of a given width, and a small model of the screen that shows what a
// user would be left looking at.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The screen of a terminal `cols` columns wide with unlimited scrollback, fed the bytes a program wrote.
// It knows what ubcount may write: printable ASCII, carriage return, line feed, "ESC [ K" (erase to the end
// of the row), "ESC [ J" (erase to the end of the screen) and "ESC [ ? 7 l" / "ESC [ ? 7 h" (autowrap off /
// on); anything else is recorded in `error`. Like common terminals it wraps a row that runs past the last
// column (the wrap happens when the next character comes, so a carriage return right after the last column
// does not wrap); with autowrap off such a character overwrites the last column instead (counted in `cut`).
// A resize reflows the text as tmux and most terminal emulators do: rows that wrapped are joined into their
// line again and the lines cut at the new width, the cursor keeping its place within its line.
struct Screen {
  explicit Screen(int c) : cols(c) {}
  int cols;
  std::vector<std::string> rows{""};
  std::vector<bool> continued{false};  // the row wrapped into the next one
  size_t row = 0;
  int col = 0;
  bool pendingWrap = false;
  bool autowrap = true;
  int wraps = 0;       // rows that overflowed into the next
  int cut = 0;         // characters that ran past the last column with autowrap off
  std::string error;   // the first byte sequence the model does not know

  void feed(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      char c = bytes[i];
      if (c == '\r') {
        col = 0;
        pendingWrap = false;
      } else if (c == '\n') {
        newRow();
      } else if (c == '\033' && (bytes.compare(i, 5, "\033[?7l") == 0 || bytes.compare(i, 5, "\033[?7h") == 0)) {
        autowrap = bytes[i + 4] == 'h';
        i += 4;
      } else if (c == '\033') {
        const bool toRowEnd = bytes.compare(i, 3, "\033[K") == 0, toScreenEnd = bytes.compare(i, 3, "\033[J") == 0;
        if (!toRowEnd && !toScreenEnd) {
          if (error.empty()) error = "unknown escape sequence at byte " + std::to_string(i);
          continue;
        }
        rows[row].resize(std::min(rows[row].size(), static_cast<size_t>(col)));
        continued[row] = false;
        if (toScreenEnd) {
          rows.resize(row + 1);
          continued.resize(row + 1);
        }
        i += 2;
      } else if (c >= 0x20 && c < 0x7f) {
        if (pendingWrap && !autowrap) {
          ++cut;
          pendingWrap = false;
        } else if (pendingWrap) {
          ++wraps;
          continued[row] = true;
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

  // The terminal becomes `newCols` wide: every line (rows joined where they wrapped) is cut again at the new
  // width, and the cursor stays at its offset within its line.
  void resize(int newCols) {
    std::vector<std::string> newRows;
    std::vector<bool> newContinued;
    size_t newRow = 0;
    int newCol = 0;
    for (size_t r = 0; r < rows.size();) {
      // One line: rows r .. last, where every row but the last wrapped.
      std::string text;
      size_t cursorAt = std::string::npos;
      for (;; ++r) {
        std::string part = rows[r];
        if (continued[r]) part.resize(static_cast<size_t>(cols), ' ');
        if (r == row) cursorAt = text.size() + static_cast<size_t>(col) + (pendingWrap && autowrap ? 1 : 0);
        text += part;
        if (!continued[r] || r + 1 == rows.size()) {
          ++r;
          break;
        }
      }
      const size_t first = newRows.size(), width = static_cast<size_t>(newCols);
      for (size_t p = 0; p == 0 || p < text.size(); p += width) {
        newRows.push_back(text.substr(p, width));
        newContinued.push_back(p + width < text.size());
      }
      if (cursorAt != std::string::npos) {
        newRow = first + cursorAt / width;
        newCol = static_cast<int>(cursorAt % width);
        while (newRows.size() <= newRow) {
          newContinued.back() = true;
          newRows.emplace_back();
          newContinued.push_back(false);
        }
      }
    }
    rows = newRows;
    continued = newContinued;
    row = newRow;
    col = newCol;
    cols = newCols;
    pendingWrap = false;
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
    if (++row == rows.size()) {
      rows.emplace_back();
      continued.push_back(false);
    }
  }
};

struct TtyRun {
  int status = -1;    // exit status, or 128 + signal
  std::string shown;  // every byte the terminal received
  // Where the terminal was resized: the bytes received before it (shown[0, at) came at the old width) and
  // the new width. Empty when it was not.
  std::vector<std::pair<size_t, int>> resizes;
};

// A resize of the terminal in the middle of a run: once the bytes received contain `after`, the program is
// stopped (for `stoppedSeconds`, during which its clock goes on), every byte it wrote is read, the terminal
// is made `cols` wide (the program gets SIGWINCH when that is a change) and the program goes on.
struct Resize {
  std::string after;
  int cols;
  double stoppedSeconds = 0;
};

// Runs ubcount with `args` on a new pseudo-terminal `cols` columns wide, standard output and standard
// error both on it (the terminal turns each line feed into CR LF, as a real one does), unless `stdoutPath`
// names a file for standard output. `whileRunning`, when given, is called with the process id once the
// program has started; `resizes` are made in turn while it runs. `bin`: another of the tools instead.
inline TtyRun runOnTerminal(const std::vector<std::string>& args, int cols, const std::string& stdoutPath = "",
                            const std::function<void(pid_t)>& whileRunning = nullptr,
                            const std::vector<Resize>& resizes = {}, const std::string& bin = UBCOUNT_BIN) {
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
    std::vector<std::string> all = {bin};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(slave);
  if (whileRunning) whileRunning(pid);
  size_t next = 0;  // the next resize
  char buf[4096];
  for (;;) {
    if (next < resizes.size() && r.shown.find(resizes[next].after) != std::string::npos) {
      kill(pid, SIGSTOP);
      int st = 0;
      waitpid(pid, &st, WUNTRACED);  // stopped: whatever it wrote is in the terminal now
      const int flags = fcntl(master, F_GETFL);
      fcntl(master, F_SETFL, flags | O_NONBLOCK);
      ssize_t n;
      while ((n = read(master, buf, sizeof buf)) > 0) r.shown.append(buf, static_cast<size_t>(n));
      fcntl(master, F_SETFL, flags);
      usleep(static_cast<useconds_t>(resizes[next].stoppedSeconds * 1e6));
      ws.ws_col = static_cast<unsigned short>(resizes[next].cols);
      ioctl(master, TIOCSWINSZ, &ws);
      r.resizes.emplace_back(r.shown.size(), resizes[next].cols);
      ++next;
      kill(pid, SIGCONT);
    }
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

// The screen a run leaves: its bytes fed to a terminal `cols` wide, resized where the run's terminal was.
inline Screen screenOf(const TtyRun& run, int cols) {
  Screen s(cols);
  size_t from = 0;
  for (const auto& [at, width] : run.resizes) {
    s.feed(run.shown.substr(from, at - from));
    s.resize(width);
    from = at;
  }
  s.feed(run.shown.substr(from));
  return s;
}
