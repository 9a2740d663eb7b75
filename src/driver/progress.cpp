#include "driver/progress.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Seconds on a monotonic clock. The coarse clock is read in a few nanoseconds, so the hooks may report
// every sample or every wedge list without slowing the work down.
double now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

constexpr double kRedrawSeconds = 0.2;

// Whether the line is on the screen, for a signal handler.
volatile std::sig_atomic_t onScreen = 0;
// Set by SIGWINCH (the terminal was resized): the ticker draws the line again at once, at the new width. A
// lock-free atomic: the handler may run on any thread, and the ticker reads it on its own.
std::atomic<bool> resized{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The line's state. The driver's thread changes it; a ticker thread redraws the line every 200 ms while
// work is under way, so that the time shown goes on even when the share does not move (a hub's walk can
// take many seconds). Drawing and the state it reads are under `lock`; the share and the time of the last
// drawing are atomics, so that the hooks, called for every sample, need no lock until a redraw is due.
struct Line {
  bool shown = false;         // standard error is a terminal
  bool sameTerminal = false;  // and standard output goes to that same terminal
  std::mutex lock;
  bool active = false;   // a piece of work is under way
  bool visible = false;  // the line is on the screen now
  bool hidden = false;   // erased for a standard-output line, to be drawn again after it
  bool ticking = false;  // the ticker thread runs
  std::string what;
  double begin = 0;
  std::atomic<double> share{0}, lastDraw{0};
};

bool sameDevice(int a, int b) {
  struct stat sa {}, sb {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

// Never destroyed: the ticker may still be asleep while the process exits.
Line& line() {
  static Line* l = [] {
    Line* x = new Line;
    x->shown = isatty(STDERR_FILENO) == 1;
    x->sameTerminal = x->shown && isatty(STDOUT_FILENO) == 1 && sameDevice(STDOUT_FILENO, STDERR_FILENO);
    return x;
  }();
  return *l;
}

// Writes all of s to standard error; a failure loses the line and nothing else.
void put(const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(STDERR_FILENO, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

int terminalWidth() {
  winsize ws{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

// The line is drawn from the first column, and the cursor is left at the first column again, not after the
// text. A terminal that is narrowed below the line's width reflows it into two rows (tmux and most emulators
// do) and keeps the cursor at its place within the line: at the line's start, so the next drawing or erasing
// begins there and "erase to the end of the screen" takes both rows. A terminal that does not reflow just
// cuts the row, and the same sequence erases it. Nothing is ever below the line.
constexpr const char* kErase = "\r\033[J";
// Autowrap off ("ESC [ ? 7 l") while the text is written, on again ("ESC [ ? 7 h") after it. A drawing is
// cut to the width read just before it, but the terminal may take it in after it was narrowed: the user
// resized between the reading and the writing, or while the bytes still waited in the terminal's queue.
// Wrapped, such a drawing would leave its first row above the cursor, out of reach of every later erase;
// with autowrap off the terminal cuts it at its right edge instead, in its one row, and the drawing that
// the resize brings covers it.
constexpr const char* kNoWrap = "\033[?7l";
constexpr const char* kWrap = "\033[?7h";
// Erasing from a signal handler also turns autowrap on again: the handler may have cut a drawing short.
constexpr char kEraseInSignal[] = "\r\033[J\033[?7h";

// Both with l.lock held.
void draw(Line& l, double t) {
  l.lastDraw = t;
  onScreen = 1;  // before the writing, which a signal may cut short with autowrap off
  put(progressDrawing(progressText(l.what, l.share, t - l.begin, terminalWidth())));
  l.visible = true;
}

void erase(Line& l) {
  if (l.visible) put(kErase);
  l.visible = false;
  onScreen = 0;
}

void drawIfDue(Line& l) {
  double t = now();
  const bool resize = resized.exchange(false);
  if (l.active && !l.hidden && (resize || t - l.lastDraw >= kRedrawSeconds)) draw(l, t);
}

void onResize(int) { resized = true; }

// Every 50 ms: a resize is followed at once, the clock every 200 ms.
void tick() {
  Line& l = line();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> g(l.lock);
    drawIfDue(l);
  }
}

// "0.4 s", "12 s", "3 min 05 s", "2 h 07 min".
std::string duration(double s) {
  char buf[32];
  if (s < 10) std::snprintf(buf, sizeof buf, "%.1f s", s);
  else if (s < 60) std::snprintf(buf, sizeof buf, "%.0f s", s);
  else if (s < 3600) std::snprintf(buf, sizeof buf, "%d min %02d s", int(s) / 60, int(s) % 60);
  else std::snprintf(buf, sizeof buf, "%d h %02d min", int(s) / 3600, int(s) / 60 % 60);
  return buf;
}

}  // namespace

std::string progressText(const std::string& what, double share, double seconds, int width) {
  std::string text = what;
  if (share >= 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "  %.1f%%", 100 * (share > 1 ? 1 : share));
    text += buf;
  }
  text += "  " + duration(seconds);
  // The time left, once there is enough behind to extrapolate from.
  if (share > 0.001 && share < 1 && seconds >= 1) text += ", " + duration(seconds * (1 - share) / share) + " left";
  size_t room = width > 1 ? static_cast<size_t>(width - 1) : 0;
  if (text.size() > room) text.resize(room);
  return text;
}

std::string progressDrawing(const std::string& text) {
  // "ESC [ J" clears what a longer earlier line left, in its row and any row it was reflowed into.
  return std::string("\r") + kNoWrap + text + "\033[J\r" + kWrap;
}

std::string progressErasing() { return kErase; }

bool progressShown() { return line().shown; }

void progressStart(const std::string& what, bool measured) {
  Line& l = line();
  if (!l.shown) return;
  std::lock_guard<std::mutex> g(l.lock);
  l.active = true;
  l.what = what;
  l.share = measured ? 0 : -1;
  l.begin = now();
  draw(l, l.begin);
  if (!l.ticking) {
    l.ticking = true;
    struct sigaction sa {};
    sa.sa_handler = onResize;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, nullptr);
    try {
      std::thread(tick).detach();
    } catch (const std::system_error&) {
      // no thread to be had: the line is redrawn by the hooks alone
    }
  }
}

void progressShare(double share) {
  Line& l = line();
  if (!l.shown) return;
  l.share = share;
  if (now() - l.lastDraw < kRedrawSeconds) return;
  std::lock_guard<std::mutex> g(l.lock);
  drawIfDue(l);
}

void progressCount(uint64_t done, uint64_t total) {
  progressShare(total ? static_cast<double>(done) / static_cast<double>(total) : -1.0);
}

void progressRename(const std::string& what) {
  Line& l = line();
  if (!l.shown) return;
  std::lock_guard<std::mutex> g(l.lock);
  l.what = what;
  drawIfDue(l);
}

void progressEnd() {
  Line& l = line();
  if (!l.shown) return;
  std::lock_guard<std::mutex> g(l.lock);
  erase(l);
  l.active = false;
  l.hidden = false;
}

void progressEraseInSignal() {
  if (onScreen) (void)!::write(STDERR_FILENO, kEraseInSignal, sizeof kEraseInSignal - 1);
}

void progressHide() {
  Line& l = line();
  if (!l.sameTerminal) return;
  std::lock_guard<std::mutex> g(l.lock);
  if (!l.visible) return;
  erase(l);
  l.hidden = true;
}

void progressRedraw() {
  Line& l = line();
  if (!l.sameTerminal) return;
  std::lock_guard<std::mutex> g(l.lock);
  if (l.hidden && l.active) draw(l, now());
  l.hidden = false;
}
