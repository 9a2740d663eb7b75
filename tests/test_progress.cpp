// The progress line: its text, and what a user's terminal shows once a run is over.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <regex>

#include "cli.h"
#include "driver/progress.h"
#include "terminal.h"

namespace {

TEST(ProgressText, ShareTimeAndTimeLeftCutToTheWidth) {
  struct Case {
    const char* what;
    double share, seconds;
    int width;
    const char* text;
  } cases[] = {
      {"runs", 0.5, 2.0, 80, "runs  50.0%  2.0 s, 2.0 s left"},
      {"runs", 0.5, 0.5, 80, "runs  50.0%  0.5 s"},  // too soon to say what is left
      {"runs", 0.0005, 30, 80, "runs  0.1%  30 s"},  // too little done to say
      {"counting", 0.25, 90, 80, "counting  25.0%  1 min 30 s, 4 min 30 s left"},
      {"counting", 1.0, 7300, 80, "counting  100.0%  2 h 01 min"},
      {"counting", 1.5, 2, 80, "counting  100.0%  2.0 s"},  // a share past the end shows as done
      {"loading edges", -1, 3.5, 80, "loading edges  3.5 s"},  // size unknown: no share
      {"counting", 0.25, 90, 20, "counting  25.0%  1 "},      // 19 of 20 columns
      {"counting", 0.25, 90, 1, ""},
      {"counting", 0.25, 90, 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(progressText(c.what, c.share, c.seconds, c.width), c.text) << c.what << " " << c.share << " " << c.width;
}

TEST(Screen, ModelWrapsErasesAndRefusesWhatItDoesNotKnow) {
  Screen s(5);
  s.feed("abcde\r\033[Kxy\r\nabcdefg\r\n\r\nz\033[2J");
  EXPECT_EQ(s.lines(), (std::vector<std::string>{"xy", "abcde", "fg", "", "z[2J"}));
  EXPECT_EQ(s.wraps, 1);
  EXPECT_NE(s.error, "");
  Screen t(5);
  t.feed("abc\r\033[K");
  EXPECT_TRUE(t.lines().empty());
  EXPECT_EQ(t.error, "");
}

// Narrowed, a terminal cuts each line again at the new width, the cursor staying at its place in its line;
// widened, it joins the rows of a line again. "ESC [ J" erases to the end of the screen.
TEST(Screen, ModelReflowsOnResizeAndErasesToTheEnd) {
  Screen s(10);
  s.feed("12345678\r\nabcdefgh");
  s.resize(5);
  EXPECT_EQ(s.lines(), (std::vector<std::string>{"12345", "678", "abcde", "fgh"}));
  s.feed("\r\033[K");  // the cursor was after "h": only the last row is erased
  EXPECT_EQ(s.lines(), (std::vector<std::string>{"12345", "678", "abcde"}));
  s.resize(10);
  EXPECT_EQ(s.lines(), (std::vector<std::string>{"12345678", "abcde"}));
  Screen t(10);
  t.feed("12345678\r\nabcdefgh\r");  // the cursor at the start of the line
  t.resize(4);
  t.feed("\033[J");
  EXPECT_EQ(t.lines(), (std::vector<std::string>{"1234", "5678"}));
  EXPECT_EQ(t.wraps, 0);
  EXPECT_EQ(t.error, "");
}

// With autowrap off ("ESC [ ? 7 l") a row does not wrap: what runs past the last column overwrites it.
TEST(Screen, ModelCutsAtTheLastColumnWhileAutowrapIsOff) {
  Screen s(5);
  s.feed("\033[?7labcdefg\r\nxy\033[?7h\r\nabcdefg");
  EXPECT_EQ(s.lines(), (std::vector<std::string>{"abcdg", "xy", "abcde", "fg"}));
  EXPECT_EQ(s.cut, 2);
  EXPECT_EQ(s.wraps, 1);
  EXPECT_EQ(s.error, "");
}

// A drawing is cut to the width read just before it is written, but the terminal may take it in after it
// was narrowed: the user resized between the reading and the writing, or while the bytes waited in the
// terminal's queue. The screen must still end holding the standard-output lines only: the late drawing
// stays in its one row (cut at the edge, not wrapped into a row above the cursor that no erase reaches) and
// the drawing the resize brings covers it. Narrowed below half the line's width, the line drawn before was
// reflowed into more rows, which "erase to the end of the screen" takes.
TEST(ProgressDrawing, MadeAtTheOldWidthAndTakenInAfterANarrowing) {
  for (int narrow : {20, 22, 12}) {
    Screen s(40);
    s.feed("Sample: 1\r\n");
    const std::string wide = progressText("runs", 0.004, 1.1, 40);
    ASSERT_GT(wide.size(), static_cast<size_t>(narrow)) << wide;
    s.feed(progressDrawing(wide));
    s.resize(narrow);
    s.feed(progressDrawing(wide));  // made before the resize
    s.feed(progressDrawing(progressText("runs", 0.004, 1.1, narrow)));
    s.feed(progressErasing() + "Sample: 2\r\n");
    EXPECT_EQ(s.lines(), (std::vector<std::string>{"Sample: 1", "Sample: 2"})) << narrow;
    EXPECT_EQ(s.wraps, 0) << narrow;
    EXPECT_EQ(s.error, "") << narrow;
    EXPECT_TRUE(s.autowrap) << narrow;
  }
}

// The texts of the progress line's drawings in `bytes`, in order (a drawing cut by the end of `bytes` or
// begun before them is left out).
std::vector<std::string> drawnTexts(const std::string& bytes) {
  const std::string marker = "\x01", framed = progressDrawing(marker);
  const std::string head = framed.substr(0, framed.find(marker)), tail = framed.substr(framed.find(marker) + 1);
  std::vector<std::string> texts;
  for (size_t p = bytes.find(head); p != std::string::npos; p = bytes.find(head, p + 1)) {
    const size_t end = bytes.find(tail, p + head.size());
    if (end == std::string::npos) break;
    texts.push_back(bytes.substr(p + head.size(), end - p - head.size()));
  }
  return texts;
}

// The grid graph: mode 13 with a sample of 10 vertices takes long enough for the progress line to be
// redrawn by the clock as well as around each line.
struct Graph {
  TempDir dir;
  std::string v, e;
  Graph() { std::tie(v, e) = writeGridGraph(dir); }
};

std::vector<std::string> splitLines(const std::string& s) {
  std::vector<std::string> out;
  size_t p = 0;
  while (p < s.size()) {
    size_t nl = s.find('\n', p);
    out.push_back(s.substr(p, nl - p));
    p = nl == std::string::npos ? s.size() : nl + 1;
  }
  return out;
}

// Times, alpha and estimates masked: they differ from run to run.
std::vector<std::string> masked(std::vector<std::string> lines) {
  static const std::regex drawn("^(Alpha|UBF Estimation): .*");
  for (auto& l : lines) l = std::regex_replace(maskTimes(l), drawn, "$1: <x>");
  return lines;
}

// After each run the terminal shows exactly the lines the same run prints on standard output when that is
// a pipe (times masked), though the progress line was drawn and redrawn among them; and it never wrapped.
TEST(ProgressOnTerminal, ScreenHoldsExactlyTheStandardOutputLines) {
  Graph g;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int cols;
    const char* label;  // a word the progress line must have shown
  } cases[] = {
      {"repeated runs, 40 columns", {"13", "0.3", g.v, g.e, "10"}, 40, "runs"},
      {"repeated runs, 20 columns", {"13", "0.3", g.v, g.e, "10"}, 20, "runs"},
      {"exact count", {"0", "0.3", g.v, g.e}, 40, "counting"},
      {"pruned exact count", {"1", "0.5", g.v, g.e}, 40, "counting"},
      {"one estimate", {"3", "0.3", g.v, g.e, "240"}, 40, "estimating"},
      {"alpha and one estimate", {"5", "0.3", g.v, g.e, "240"}, 40, "estimating"},
      {"loading", {"4", "0.3", g.v, g.e, "1"}, 40, "loading edges"},
      {"failure after some lines", {"13", "0.3", g.v, g.e, "10", "/dev/full"}, 80, "runs"},  // its detail line fits
  };
  for (const Case& c : cases) {
    CliRun plain = runUbcount(c.args);
    TtyRun tty = runOnTerminal(c.args, c.cols);
    ASSERT_GE(tty.status, 0) << c.name << ": no pseudo-terminal";
    EXPECT_EQ(tty.status, plain.status) << c.name;
    Screen screen(c.cols);
    screen.feed(tty.shown);
    EXPECT_EQ(screen.error, "") << c.name;
    EXPECT_EQ(screen.wraps, 0) << c.name;
    // The screen holds the standard-output lines, then a failure's detail lines from standard error.
    std::vector<std::string> expected = splitLines(plain.out);
    for (const std::string& line : splitLines(plain.err)) expected.push_back(line);
    EXPECT_EQ(masked(screen.lines()), masked(expected)) << c.name;
    EXPECT_NE(tty.shown.find(c.label), std::string::npos) << c.name << ": the progress line was not drawn";
  }
}

// The terminal resized while the line shows: narrowed below the line's width (a terminal that reflows its
// text, as tmux and most emulators do, turns the line into two rows), then widened. The line follows the new
// width, and the screen still ends holding exactly the standard-output lines, nothing of the line left
// between them. The run is held stopped for a second first, so that the line is long (it shows the time left).
TEST(ProgressOnTerminal, FollowsAResizedTerminal) {
  Graph g;
  const std::vector<std::string> args = {"13", "0.3", g.v, g.e, "10"};
  CliRun plain = runUbcount(args);
  struct Case {
    const char* name;
    int cols;
    std::vector<Resize> resizes;
  } cases[] = {
      {"40 columns, then 20", 40, {{"Sample: 2", 40, 1.1}, {" left", 20}}},
      {"40 columns, then 20, then 40", 40, {{"Sample: 2", 40, 1.1}, {" left", 20}, {"Sample: 200", 40}}},
      {"32 columns, then 22", 32, {{"Sample: 2", 32, 1.1}, {" left", 22}}},
  };
  for (const Case& c : cases) {
    TtyRun tty = runOnTerminal(args, c.cols, "", nullptr, c.resizes);
    ASSERT_GE(tty.status, 0) << c.name << ": no pseudo-terminal";
    EXPECT_EQ(tty.status, 0) << c.name;
    ASSERT_EQ(tty.resizes.size(), c.resizes.size()) << c.name << ": the run ended before every resize";
    const int narrow = c.resizes[1].cols;
    // The line was drawn wider than the narrow terminal before, and never after.
    const std::string before = tty.shown.substr(0, tty.resizes[1].first);
    EXPECT_NE(before.find(" left"), std::string::npos) << c.name;
    // After each resize the line is drawn at the new width, cut one column short of it. Only the first
    // drawing may be wider: the program may have read the old width just before the resize, and written the
    // drawing after it.
    int width = c.cols;
    for (size_t k = 0; k < tty.resizes.size(); ++k) {
      const size_t from = tty.resizes[k].first;
      const size_t to = k + 1 < tty.resizes.size() ? tty.resizes[k + 1].first : tty.shown.size();
      const std::vector<std::string> texts = drawnTexts(tty.shown.substr(from, to - from));
      const int oldWidth = width;
      width = tty.resizes[k].second;
      EXPECT_FALSE(texts.empty()) << c.name << ": not drawn after resize " << k;
      for (size_t j = 0; j < texts.size(); ++j)
        EXPECT_LT(texts[j].size(), static_cast<size_t>(j == 0 ? std::max(oldWidth, width) : width))
            << c.name << ": drawing " << j << " after resize " << k << " to " << width << ": " << texts[j];
    }
    Screen screen = screenOf(tty, c.cols);
    EXPECT_EQ(screen.error, "") << c.name;
    EXPECT_EQ(screen.wraps, 0) << c.name << ": a line was drawn wider than the terminal";
    EXPECT_TRUE(screen.autowrap) << c.name;
    EXPECT_EQ(masked(screen.lines()), masked(splitLines(plain.out))) << c.name << ", narrowed to " << narrow;
  }
}

// Standard output in a file, standard error on the terminal: the file gets the lines, the screen ends
// empty.
TEST(ProgressOnTerminal, OnlyStandardErrorOnTheTerminal) {
  Graph g;
  const std::vector<std::string> args = {"13", "0.3", g.v, g.e, "10"};
  CliRun plain = runUbcount(args);
  const std::string outPath = g.dir.join("out.txt");
  TtyRun tty = runOnTerminal(args, 40, outPath);
  ASSERT_EQ(tty.status, 0);
  EXPECT_EQ(maskTimes(readFile(outPath)), maskTimes(plain.out));
  Screen screen(40);
  screen.feed(tty.shown);
  EXPECT_EQ(screen.error, "");
  EXPECT_TRUE(screen.lines().empty()) << screen.lines()[0];
  EXPECT_NE(tty.shown.find("runs"), std::string::npos);
}

// A run ended by SIGINT (Ctrl-C) or SIGTERM while its progress line shows: the line is erased, and the
// signal ends the run. The vertex file is a named pipe that is opened but never written, so the run waits
// in its loading step for as long as the test likes.
TEST(ProgressOnTerminal, ErasedWhenASignalEndsTheRun) {
  Graph g;
  const std::string vfifo = g.dir.join("vertices.fifo");
  ASSERT_EQ(mkfifo(vfifo.c_str(), 0600), 0);
  for (int sig : {SIGINT, SIGTERM}) {
    int writer = -1;
    TtyRun tty = runOnTerminal({"13", "0.3", vfifo, g.e, "30"}, 40, "", [&](pid_t pid) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while ((writer = open(vfifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
             std::chrono::steady_clock::now() < deadline)
        usleep(1000);  // until ubcount opens its vertex file
      usleep(100000);
      kill(pid, sig);
    });
    close(writer);
    EXPECT_EQ(tty.status, 128 + sig) << sig;
    Screen screen(40);
    screen.feed(tty.shown);
    EXPECT_EQ(screen.error, "") << sig;
    EXPECT_TRUE(screen.lines().empty()) << sig << ": " << screen.lines()[0];
    EXPECT_NE(tty.shown.find("loading vertices"), std::string::npos) << sig;
  }
}

// Standard error not a terminal: nothing on it, and standard output the same.
TEST(ProgressOnTerminal, NothingWhenStandardErrorIsNotATerminal) {
  Graph g;
  TempDir dir;
  for (const char* mode : {"1", "13"}) {
    const std::string err = dir.join("err.txt"), out = dir.join("out.txt");
    std::string cmd = std::string(UBCOUNT_BIN) + " " + mode + " 0.3 " + g.v + " " + g.e + " 5 >" + out + " 2>" + err;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(readFile(err), "") << mode;
    EXPECT_EQ(maskTimes(readFile(out)), maskTimes(runUbcount({mode, "0.3", g.v, g.e, "5"}).out)) << mode;
  }
}

}  // namespace
