// The text layer on its own: lines whatever their ends, the block reader over files read in reads of every
// size (a line, a CRLF, a last line without a line end cut anywhere), pipes, and the line starts that the
// edge reader cuts its blocks at; the digits of the environment's values.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "../fuzz/harnesses.h"
#include "cli.h"
#include "text/lines.h"
#include "text/numbers.h"

namespace {

using fuzzcheck::refLines;  // the lines of a text by the rules, written plainly

// A line handler that keeps every line; quick() takes the text between two line feeds as one line when
// `quick` is set and the text holds no carriage return (as the readers' quick paths do), else leaves it to
// line().
struct Collect {
  bool quick = false;
  std::vector<std::string> lines;
  Step quickStep(const char* b, const char* e) {
    if (!quick || std::string(b, e).find('\r') != std::string::npos) return Step::No;
    lines.emplace_back(b, e);
    return Step::Done;
  }
};
struct Handler {
  Collect& c;
  Step quick(const char* b, const char* e) { return c.quickStep(b, e); }
  bool line(const char* b, const char* e) {
    c.lines.emplace_back(b, e);
    return true;
  }
};

const std::vector<std::string> kTexts = {
    "",
    "a",
    "a\n",
    "a\nbb\nccc",
    "a\r\nbb\r\nccc\r\n",
    "a\rbb\rccc",
    "a\r\rb\r\r\n",
    "\n\n\r\n\r",
    "one\ttwo\r\nthree\rfour\nfive\r",
    "\r",
    "x\r\n\r\ny\n",
    "long line " + std::string(300, 'z') + "\r\nshort\r",
};

TEST(TextLines, EveryLineEndInMemory) {
  for (const std::string& text : kTexts) {
    for (bool quick : {false, true}) {
      Collect c{quick, {}};
      Handler h{c};
      EXPECT_TRUE(forEachTextLine(text.data(), text.data() + text.size(), h));
      EXPECT_EQ(c.lines, refLines(text)) << '"' << text << "\" quick " << quick;
    }
  }
}

// A file read in reads of every size from 1 byte up: every stretch handed over begins at a line start and
// ends at a line end or at the end of the file, and the lines are those of the text whatever the size.
TEST(TextLines, FileReadInReadsOfEverySize) {
  TempDir dir;
  for (size_t k = 0; k < kTexts.size(); ++k) {
    const std::string& text = kTexts[k];
    const std::string path = dir.file(std::to_string(k) + ".txt", text);
    for (size_t readBytes = 1; readBytes <= text.size() + 2; ++readBytes) {
      Collect c{true, {}};
      Handler h{c};
      std::string stretches;
      int error = 0;
      const ReadStatus s = forEachFileStretch(
          path.c_str(), readBytes,
          [&](const char* b, const char* e) {
            stretches.append(b, e);
            const std::string stretch(b, e);
            const bool endsFile = text.size() >= stretch.size() &&
                                  text.compare(text.size() - stretch.size(), stretch.size(), stretch) == 0;
            if (e[-1] != '\n' && e[-1] != '\r' && !endsFile) ADD_FAILURE() << "stretch cut mid-line";
            return forEachTextLine(b, e, h);
          },
          error);
      ASSERT_EQ(s, ReadStatus::Ok);
      EXPECT_EQ(c.lines, refLines(text)) << "text " << k << ", reads of " << readBytes;
      // The stretches are the file, less at most the LF of a CRLF cut between two reads.
      EXPECT_LE(stretches.size(), text.size());
    }
  }
}

// A Hand that hands every buffer on whole (as the edge reader's reader of a pipe does) and leaves the rest
// of the last line read at the front of a fresh one: the same stretches, so the same lines, at every read
// size; the handed buffers stay valid and unchanged while later ones are read. The fresh buffer is of the
// first read's size when the rest fits in it (smaller than the buffer just handed, after a long line).
struct HandOn {
  std::vector<std::unique_ptr<char[]>> kept;
  std::vector<std::pair<const char*, const char*>> stretches;
  size_t first = 0;
  bool ready(int) { return true; }
  bool hand(std::unique_ptr<char[]>& buf, size_t& cap, const char* b, const char* e, const char* end, bool last) {
    if (!first) first = cap;
    const size_t tail = static_cast<size_t>(end - e);
    std::unique_ptr<char[]> fresh;
    size_t freshCap = tail < first ? first : cap;
    if (!last) {
      fresh.reset(new char[freshCap]);
      memcpy(fresh.get(), e, tail);
    }
    stretches.emplace_back(b, e);
    kept.push_back(std::move(buf));
    buf = std::move(fresh);
    cap = last ? 0 : freshCap;
    return true;
  }
};

TEST(TextLines, BuffersHandedOnWholeAtEveryReadSize) {
  TempDir dir;
  for (size_t k = 0; k < kTexts.size(); ++k) {
    const std::string& text = kTexts[k];
    const std::string path = dir.file(std::to_string(k) + ".txt", text);
    for (size_t readBytes = 1; readBytes <= text.size() + 2; ++readBytes) {
      int fd;
      struct stat st {};
      int error = 0;
      ASSERT_EQ(openInput(path.c_str(), fd, st, error), ReadStatus::Ok);
      struct stat unsized = st;
      unsized.st_mode = (st.st_mode & ~S_IFMT) | S_IFIFO;  // read as a pipe is: to its end, size unknown
      HandOn hand;
      const ReadStatus s = readStretches(fd, unsized, readBytes, hand, error);
      ::close(fd);
      ASSERT_EQ(s, ReadStatus::Ok);
      Collect c{true, {}};
      Handler h{c};
      for (const auto& [b, e] : hand.stretches) EXPECT_TRUE(forEachTextLine(b, e, h));
      EXPECT_EQ(c.lines, refLines(text)) << "text " << k << ", reads of " << readBytes;
    }
  }
}

// A handler that stops ends the reading: the stretch loop reports no more lines.
TEST(TextLines, StopEndsTheReading) {
  TempDir dir;
  const std::string path = dir.file("t", "a\nb\nc\nd\n");
  for (size_t readBytes : {1, 2, 3, 64}) {
    std::vector<std::string> seen;
    int error = 0;
    forEachFileStretch(
        path.c_str(), readBytes,
        [&](const char* b, const char* e) {
          for (const std::string& l : refLines(std::string(b, e))) {
            seen.push_back(l);
            if (l == "b") return false;
          }
          return true;
        },
        error);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"})) << readBytes;
  }
}

// A pipe is read once, as a file is, with the progress told on the way (its size unknown: 0).
TEST(TextLines, PipeReadOnceWithProgress) {
  TempDir dir;
  const std::string text = "1\t2\r\n3\t4\r5\n6";
  const std::string path = dir.join("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::thread writer([&] { std::ofstream(path, std::ios::binary) << text; });
  static uint64_t lastDone, lastTotal;
  lastDone = lastTotal = 99;
  Collect c{false, {}};
  Handler h{c};
  int error = 0;
  const ReadStatus s = forEachFileLine(path.c_str(), h, error, [](uint64_t done, uint64_t total) {
    lastDone = done;
    lastTotal = total;
  });
  writer.join();
  EXPECT_EQ(s, ReadStatus::Ok);
  EXPECT_EQ(c.lines, refLines(text));
  EXPECT_EQ(lastDone, text.size());
  EXPECT_EQ(lastTotal, 0u);
}

TEST(TextLines, MissingFileAndDirectory) {
  int error = 0;
  auto take = [](const char*, const char*) { return true; };
  EXPECT_EQ(forEachFileStretch("/nonexistent/file", 64, take, error), ReadStatus::CannotOpen);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(forEachFileStretch("/", 64, take, error), ReadStatus::CannotOpen);
  EXPECT_EQ(error, EISDIR);
}

// lineStartFrom(q, e) is the first line start at or after q: nothing between q and it starts a line, and
// it starts one (or is the end).
TEST(TextLines, LineStartFromEveryPosition) {
  for (const std::string& text : kTexts) {
    if (text.empty()) continue;
    const char* b = text.data();
    const char* e = b + text.size();
    auto startsLine = [&](const char* p) {
      return p == e || p[-1] == '\n' || (p[-1] == '\r' && *p != '\n');
    };
    for (const char* q = b + 1; q <= e; ++q) {
      const char* r = lineStartFrom(q, e);
      ASSERT_GE(r, q);
      ASSERT_TRUE(startsLine(r)) << '"' << text << "\" from " << (q - b);
      for (const char* p = q; p < r; ++p) ASSERT_FALSE(startsLine(p)) << '"' << text << "\" at " << (p - b);
    }
  }
}

// The digits of UBCOUNT_SEED and UBCOUNT_THREADS: digits only, within the bound.
TEST(TextNumbers, DigitsOnly) {
  struct Case {
    const char* text;
    uint64_t max;
    bool ok;
    uint64_t value;
  };
  for (const Case& c : std::vector<Case>{{"0", 10, true, 0},
                                         {"007", 10, true, 7},
                                         {"4294967295", 4294967295u, true, 4294967295u},
                                         {"4294967296", 4294967295u, false, 0},
                                         {"99999999999999999999999", UINT64_MAX, false, 0},
                                         {"", 10, false, 0},
                                         {"-1", 10, false, 0},
                                         {"+1", 10, false, 0},
                                         {" 1", 10, false, 0},
                                         {"1 ", 10, false, 0},
                                         {"1x", 10, false, 0}}) {
    uint64_t got = 12345;
    EXPECT_EQ(parseDigits(c.text, c.max, got), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(got, c.ok ? c.value : 12345u) << '"' << c.text << '"';
  }
  uint64_t got;
  EXPECT_FALSE(parseDigits(nullptr, 10, got));
}

}  // namespace
