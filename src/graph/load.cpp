// The readers of the vertex file and the edge file (graph/load.h).
#include "graph/load.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "graph/layout.h"
#include "graph/repeats.h"
#include "graph/shares.h"
#include "messages/messages.h"
#include "parallel/parallel.h"
#include "text/fields.h"
#include "text/lines.h"
#include "text/numbers.h"

void (*loadProgress)(uint64_t, uint64_t) = nullptr;

namespace {

// Records why line r.line cannot be read; returns false, to stop the reading.
bool refuse(ReadResult& r, LineFault fault, int field = 0, std::string text = {}) {
  r.status = fault == LineFault::UnknownVertex ? ReadStatus::UnknownVertex : ReadStatus::BadLine;
  r.fault = fault;
  r.field = field;
  r.text = std::move(text);
  return false;
}

// Field `field` of line r.line, [s, e), read as an id or a probability: refuses the line when it holds no
// such number, and notes text after the number.
template <class T>
bool readField(ReadResult& r, int field, const char* s, const char* e, T& out) {
  const char* stop = nullptr;
  Num n;
  if constexpr (std::is_same_v<T, double>) n = parseProb(s, e, out, stop);
  else n = parseId(s, e, out, stop);
  if (n != Num::Ok) {
    LineFault f = n == Num::NoNumber ? LineFault::NoNumber
                  : std::is_same_v<T, double> ? LineFault::ProbRange
                                              : LineFault::IdRange;
    return refuse(r, f, field, quoteText(s, e));
  }
  if (stop != e) r.warnings.trailingText.note(r.line, "field " + std::to_string(field) + ", " + quoteText(s, e));
  return true;
}


// A line with fewer than `need` fields.
bool refuseShort(ReadResult& r, const char* b, const char* e, int found) {
  return b == e ? refuse(r, LineFault::Empty) : refuse(r, LineFault::TooFewFields, found);
}

// ---------------------------------------------------------------------------------------------------
// Vertex table.

ReadResult finishVertices(Graph& g, ReadResult r) {
  if (r.status != ReadStatus::Ok) return r;
  NodeMap& nodeMap = g.nodeMap;
  std::vector<VertexIndex>& vID = g.vID;
  nodeMap.ids = vID;
  if (!std::is_sorted(nodeMap.ids.begin(), nodeMap.ids.end())) std::sort(nodeMap.ids.begin(), nodeMap.ids.end());
  nodeMap.ids.erase(std::unique(nodeMap.ids.begin(), nodeMap.ids.end()), nodeMap.ids.end());
  // Vertex indices are 32-bit: 2^31 distinct ids or more (a file of over 20 GB) cannot be stored.
  if (nodeMap.ids.size() > static_cast<size_t>(INT32_MAX)) {
    refuse(r, LineFault::TooManyVertices);
    return r;
  }
  if (nodeMap.ids.size() < vID.size()) r.warnings.repeatedIds = findRepeatedIds(vID);
  buildLookup(nodeMap);
  for (int32_t& id : vID) id = nodeMap.find(id);
  nodeMap.offsets.assign(nodeMap.ids.size() + 1, 0);
  nodeMap.adj.clear();
  return r;
}

// Appends each line's id to vID, or records the failure in r.
struct VertexLines {
  ReadResult& r;
  std::vector<VertexIndex>& vID;  // ids until finishVertices turns them into indices

  Step quick(const char* b, const char* e) {
    int32_t id = 0;
    if (fastId(b, e, id) != e) return Step::No;
    ++r.line;
    vID.push_back(id);
    return Step::Done;
  }
  bool line(const char* b, const char* e) {
    ++r.line;
    const char* f[1][2];
    int32_t id;
    if (splitFields(b, e, 1, f) < 1) return refuseShort(r, b, e, 0);
    if (!readField(r, 1, f[0][0], f[0][1], id)) return false;
    vID.push_back(id);
    return true;
  }
};

// ---------------------------------------------------------------------------------------------------
// Edges. Lines are read into allEdges; the neighbour lists are built from it once at the end.

// Reads each edge line and hands its ids and probability to sink(r, id1, id2, p), which returns false to
// stop; a line that cannot be read is recorded in r.
template <class Sink>
struct EdgeLines {
  ReadResult& r;
  Sink& sink;

  // Most lines are "id TAB id TAB decimal"; any other shape is read field by field.
  Step quick(const char* b, const char* e) {
    int32_t id1, id2;
    double p;
    const char* q = fastId(b, e, id1);
    if (!(q && q < e && *q == '\t' && (q = fastId(q + 1, e, id2)) && q < e && *q == '\t' &&
          (q = fastProb(q + 1, e, p))))
      return Step::No;
    if (q != e && (*q != '\t' || memchr(q, '\r', e - q))) return Step::No;
    ++r.line;
    return sink(r, id1, id2, p) ? Step::Done : Step::Stop;
  }
  bool line(const char* b, const char* e) {
    ++r.line;
    const char* f[3][2];
    int found = splitFields(b, e, 3, f);
    if (found < 3) return refuseShort(r, b, e, found);
    int32_t id1, id2;
    double p;
    if (!readField(r, 1, f[0][0], f[0][1], id1) || !readField(r, 2, f[1][0], f[1][1], id2) ||
        !readField(r, 3, f[2][0], f[2][1], p))
      return false;
    return sink(r, id1, id2, p);
  }
};

// What one block of edge lines gives: its edges in line order, and what the join needs to put them in
// their place in the file. Line numbers and edge positions count from the block's start. Each block
// stands on cache lines of its own: a worker writes its block's line count, edge array and maxT at every
// line, and when two workers parsed neighbouring blocks (one's maxT on the line of the other's edge array)
// parsing took 1.7 times the processor time at 2 workers that it took at 1 (gen-10m, perf cpu-clock).
struct alignas(64) EdgeBlock {
  std::vector<Edge> edges;
  ReadResult r;                     // r.line: the lines read (up to and with a failing one); warnings
  std::vector<SkippedRun> skipped;  // runs of lines skipped below t, each before a stored edge
  uint64_t skippedAtEnd = 0;        // lines skipped after the last stored edge
  double maxT = 0;                  // the largest probability stored (0 for none)
};

// Stores each line's edge in a block (modes 1 and 2: when its probability is at least t), or refuses a
// line that names a vertex missing from the vertex table. Notes loops, and in `skipped` the lines left
// out below t, for the line numbers of warnings. Inlined into the line loop; the rare cases are calls.
struct StoreEdges {
  bool prune;
  double t;
  const NodeMap& nodeMap;
  EdgeBlock& out;
  uint64_t pending = 0;  // lines skipped since the last stored edge

  [[gnu::always_inline]] bool operator()(ReadResult& r, int32_t id1, int32_t id2, double p) {
    if (prune && p < t) {
      ++pending;
      return true;
    }
    if (pending) [[unlikely]] noteSkipped();
    int32_t i1 = nodeMap.find(id1);
    if (i1 < 0) [[unlikely]] return unknown(r, 1, id1);
    int32_t i2 = nodeMap.find(id2);
    if (i2 < 0) [[unlikely]] return unknown(r, 2, id2);
    if (i1 == i2) [[unlikely]] noteLoop(r, id1);
    out.edges.push_back(Edge{i1, i2, p});
    if (p > out.maxT) out.maxT = p;
    return true;
  }
  [[gnu::noinline]] void noteSkipped() {
    out.skipped.push_back({out.edges.size(), pending});
    pending = 0;
  }
  [[gnu::noinline]] static bool unknown(ReadResult& r, int field, int32_t id) {
    return refuse(r, LineFault::UnknownVertex, field, std::to_string(id));
  }
  [[gnu::noinline]] static void noteLoop(ReadResult& r, int32_t id) {
    r.warnings.loops.note(r.line, "vertex " + std::to_string(id));
  }
};

// Reads the edge lines [b, e) into `out`, which it empties first (keeping its memory). [b, e) begins at
// a line start and ends at a line end or at the end of the input.
void parseEdgeBlock(const char* b, const char* e, bool prune, double t, const NodeMap& nodes, EdgeBlock& out) {
  out.edges.clear();
  out.skipped.clear();
  out.r = ReadResult();
  out.maxT = 0;
  StoreEdges store{prune, t, nodes, out};
  EdgeLines<StoreEdges> lines{out.r, store};
  forEachTextLine(b, e, lines);
  out.skippedAtEnd = store.pending;
}

// Empties what the edge readers fill but the edge list: maxT, the neighbour lists and their facts.
void startLists(Graph& g) {
  NodeMap& nodeMap = g.nodeMap;
  g.maxT = 0;
  nodeMap.adj.clear();
  nodeMap.offsets.assign(nodeMap.ids.size() + 1, 0);
  nodeMap.neighbourDegrees.clear();
  nodeMap.simple = true;
  nodeMap.unitProbabilities = true;
}

void startEdges(Graph& g) {
  startLists(g);
  g.allEdges.clear();
}

// The outcome of a file that could not be read to its end: a read error, a line too long to hold (the
// line after the last one read), or a regular file that shrank as it was read.
ReadResult sourceFailure(const ReadResult& r, ReadStatus source) {
  ReadResult f;
  f.status = source;
  if (source == ReadStatus::BadLine) {
    f.line = r.line + 1;
    f.fault = LineFault::TooLong;
  } else if (source == ReadStatus::Shrank) {
    f.fault = LineFault::Shrank;
    f.shrank = r.shrank;
  } else {
    f.fault = LineFault::SystemError;
    f.error = r.error;
  }
  return f;
}

// The sizes of the edge reader's reads (0: the default) and of its smallest blocks (see
// setEdgeBlockSizes).
size_t edgeReadBytes = 0;
size_t edgeMinBlockBytes = size_t(1) << 16;
constexpr size_t kBlocksPerWorker = 4;

size_t edgeReadSize() {
  return edgeReadBytes ? edgeReadBytes : std::max(size_t(1) << 22, static_cast<size_t>(threadCount()) << 20);
}

// The bytes of a round of a regular file (EdgeLoader::readFile): 4 MiB per worker, no more than 64 MiB (a
// round's edges are held twice until they are joined). Rounds of 1 MiB per worker took 1.28 times as long
// on a 10^8-edge file at 8 workers: every round ends with the workers waiting for the slowest block.
size_t fileRoundSize() {
  if (edgeReadBytes) return edgeReadBytes;
  return std::clamp(static_cast<size_t>(threadCount()) << 22, size_t(1) << 22, size_t(1) << 26);
}

// How a worker's reading of one block of a sized edge file went (EdgeLoader::readFile).
struct BlockRead {
  ReadStatus source = ReadStatus::Ok;  // else CannotOpen (errno in error), Shrank, or BadLine (a line
                                       // too long to hold: the block holds the lines before it)
  int error = 0;
  FileShrink shrank;
  bool empty = false;  // no line starts in the block: the one before it reads on to the next that does
  uint64_t stop = 0;   // where the block ends in the file, when it is not empty
};

// The bytes [base, base + held) of a file, as a worker holds them.
struct FileWindow {
  std::vector<char, UninitAllocator<char>> bytes;
  uint64_t base = 0;
  size_t held = 0;

  // Reads on to byte `to` of the file (excluded); false, saying why in rd, when the file cannot be read
  // or ends before it (it was bigger at open: it shrank).
  bool fill(int fd, uint64_t to, uint64_t sizeAtOpen, BlockRead& rd) {
    const size_t want = static_cast<size_t>(to - base);
    if (bytes.size() < want) bytes.resize(std::max(want, bytes.size() * 2));
    while (held < want) {
      const ssize_t got = pread(fd, bytes.data() + held, want - held, static_cast<off_t>(base + held));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        rd.source = ReadStatus::CannotOpen;
        rd.error = errno;
        return false;
      }
      if (got == 0) {
        rd.source = ReadStatus::Shrank;
        rd.shrank = shrinkOf(fd, base + held, sizeAtOpen);
        return false;
      }
      held += static_cast<size_t>(got);
    }
    return true;
  }
  char at(uint64_t pos) const { return bytes[static_cast<size_t>(pos - base)]; }
  const char* ptr(uint64_t pos) const { return bytes.data() + (pos - base); }
};

// The first line start at or after byte i + 1 of a file whose bytes w holds, reading on as needed, when
// byte i is a line end (a line feed, or a carriage return that no line feed follows) or the CR of a
// CRLF; 0 when byte i is neither. `end` is where the file's text ends.
uint64_t lineStartAfter(int fd, FileWindow& w, uint64_t i, uint64_t end, uint64_t sizeAtOpen, BlockRead& rd) {
  const char c = w.at(i);
  if (c == '\n') return i + 1;
  if (c != '\r') return 0;
  if (i + 1 == end) return end;
  if (i + 1 >= w.base + w.held && !w.fill(fd, i + 2, sizeAtOpen, rd)) return end;
  return w.at(i + 1) == '\n' ? i + 2 : i + 1;
}

// Reads block [first line start at or after a, first line start at or after b) of the sized file fd,
// whose text ends at `end`, into w, and parses it into out (a block in which no line starts is empty).
// `atLineStart`: a is a line start (the first block of a round). The blocks of a round so meet at line
// starts wherever a and b fall, as lineStartAt finds them.
void readBlock(int fd, uint64_t a, uint64_t b, bool atLineStart, uint64_t end, uint64_t sizeAtOpen, bool prune,
               double t, const NodeMap& nodes, FileWindow& w, EdgeBlock& out, BlockRead& rd) {
  rd = BlockRead();
  auto nothing = [&] { parseEdgeBlock(nullptr, nullptr, prune, t, nodes, out); };
  w.base = atLineStart ? a : a - 1;
  w.held = 0;
  if (!w.fill(fd, b, sizeAtOpen, rd)) return nothing();
  uint64_t start = a;
  if (!atLineStart) {
    start = b;
    for (uint64_t i = a - 1; i + 1 < b; ++i)
      if (const uint64_t s = lineStartAfter(fd, w, i, end, sizeAtOpen, rd)) {
        start = s;
        break;
      }
    if (start >= b) {
      rd.empty = true;
      return nothing();
    }
  }
  uint64_t stop = end;
  if (b < end) {
    // The block's last line runs on past b to the next line start; one of kMaxLine bytes or more is
    // refused, as the stretch reader refuses it, after the lines before it.
    uint64_t last = start;
    for (uint64_t j = b - 1; j-- > start;)
      if (const uint64_t s = lineStartAfter(fd, w, j, end, sizeAtOpen, rd); s && s < b) {
        last = s;
        break;
      }
    for (uint64_t i = b - 1; i < end; ++i) {
      if (i >= w.base + w.held) {
        if (i - last >= kMaxLine) {
          rd.source = ReadStatus::BadLine;
          stop = last;
          break;
        }
        // A few KiB past b hold the end of a line of common length; a longer one, twice as much each time.
        if (!w.fill(fd, std::min(end, i + std::max<uint64_t>(i - b, 1 << 12)), sizeAtOpen, rd))
          return nothing();
      }
      if (const uint64_t s = lineStartAfter(fd, w, i, end, sizeAtOpen, rd)) {
        stop = s;
        break;
      }
    }
  }
  if (rd.source == ReadStatus::Shrank || rd.source == ReadStatus::CannotOpen) return nothing();
  rd.stop = stop;
  parseEdgeBlock(w.ptr(start), w.ptr(start) + (stop - start), prune, t, nodes, out);
}

// Reads an edge file, or edge text in memory, stretch by stretch: each stretch of whole lines is cut at
// line starts into blocks, which the workers parse at once, each into its own EdgeBlock; then the blocks
// are joined in file order onto what is read so far: line numbers, warnings, skipped runs, maxT, and the
// edges, which the workers copy into allEdges. So the store, and the first failure, are exactly those of
// reading the lines one by one. With one worker the blocks are parsed in order on the calling thread.
class EdgeLoader {
 public:
  EdgeLoader(Graph& g, bool prune, double t) : g_(g), prune_(prune), t_(t) {}

  // One stretch of whole lines; false once a line failed (r() then tells which).
  bool take(const char* b, const char* e) {
    const size_t bytes = static_cast<size_t>(e - b);
    const size_t workers = static_cast<size_t>(threadCount());
    const size_t n = std::clamp<size_t>(bytes / std::max<size_t>(edgeMinBlockBytes, 1), 1, workers * kBlocksPerWorker);
    if (blocks_.size() < n) blocks_.resize(n);
    std::vector<const char*> at(n + 1, e);
    at[0] = b;
    for (size_t k = 1; k < n; ++k) {
      const char* target = b + bytes / n * k;
      at[k] = target <= at[k - 1] ? at[k - 1] : lineStartFrom(target, e);
    }
    parallelFor(equalPlan(n, static_cast<int>(std::min(n, workers))), [] { return 0; }, [&](int&, size_t lo, size_t hi) {
      for (size_t k = lo; k < hi; ++k) parseEdgeBlock(at[k], at[k + 1], prune_, t_, g_.nodeMap, blocks_[k]);
    });
    return join(n);
  }

  // Reads the bytes [from, end) of the sized file fd (from a line start to the end of its text or a line
  // start; its size at open is sizeAtOpen) round by round: each round of fileRoundSize() bytes is cut into
  // blocks that the workers read themselves, at their offsets, and parse at once, then joined as take()
  // joins its blocks. Returns what forEachFdStretch would: Ok (also when a line failed: r() tells),
  // CannotOpen, Shrank or BadLine (a line too long), each after the lines before it.
  ReadStatus readFile(int fd, uint64_t from, uint64_t end, uint64_t sizeAtOpen) {
    for (uint64_t pos = from; pos < end;) {
      const uint64_t roundEnd = std::min<uint64_t>(end, pos + fileRoundSize());
      const uint64_t bytes = roundEnd - pos;
      const size_t workers = static_cast<size_t>(threadCount());
      const size_t n = static_cast<size_t>(
          std::clamp<uint64_t>(bytes / std::max<size_t>(edgeMinBlockBytes, 1), 1, workers * kBlocksPerWorker));
      if (blocks_.size() < n) blocks_.resize(n);
      if (reads_.size() < n) reads_.resize(n);
      auto nominal = [&](size_t k) { return k == n ? roundEnd : pos + bytes / n * k; };
      StepPlan plan{std::vector<size_t>(n + 1), static_cast<int>(std::min(n, workers)), {}};
      for (size_t k = 0; k <= n; ++k) plan.bounds[k] = k;
      parallelFor(plan, windows_, [&](FileWindow& w, size_t lo, size_t hi) {
        for (size_t k = lo; k < hi; ++k)
          readBlock(fd, nominal(k), nominal(k + 1), k == 0, end, sizeAtOpen, prune_, t_, g_.nodeMap, w, blocks_[k],
                    reads_[k]);
      });
      // The blocks up to the first that could not be read (with it, when it holds the lines before a line
      // too long); the round ends where its last block that is not empty ends.
      size_t failed = n;
      for (size_t k = 0; k < n && failed == n; ++k)
        if (reads_[k].source != ReadStatus::Ok) failed = k;
      const bool withFailed = failed < n && reads_[failed].source == ReadStatus::BadLine;
      if (!join(failed < n ? failed + (withFailed ? 1 : 0) : n)) return ReadStatus::Ok;
      if (failed < n) {
        r_.error = reads_[failed].error;
        r_.shrank = reads_[failed].shrank;
        return reads_[failed].source;
      }
      for (size_t k = n; k-- > 0;)
        if (!reads_[k].empty) {
          pos = reads_[k].stop;
          break;
        }
      if (loadProgress) loadProgress(pos - from, end - from);
    }
    return ReadStatus::Ok;
  }

  // The outcome once the input has been read: `source` is what the file reader returned.
  ReadResult finish(ReadStatus source, EdgeLists lists) {
    if (source != ReadStatus::Ok) return sourceFailure(r_, source);
    if (!skipped_.empty() && skipped_.back().edgesBefore == g_.allEdges.size()) skipped_.pop_back();
    if (lists == EdgeLists::Deferred) {
      r_.skipped = std::move(skipped_);
      return r_;
    }
    return finishEdges(g_, r_, skipped_);
  }

  // The outcome of reading one share of a file, to be joined with the others (joinEdgeShares): the lines
  // skipped after its last edge are kept, as the next share may go on skipping.
  EdgeShare share(ReadStatus source) {
    return EdgeShare{source != ReadStatus::Ok ? sourceFailure(r_, source) : r_, std::move(skipped_), g_.maxT,
                     g_.allEdges.size()};
  }

  // Joins one share read elsewhere after the shares joined so far; its edges are in allEdges from `at` on.
  // False, keeping its failure, when it failed.
  bool joinShare(const EdgeShare& s, size_t at) { return joinPiece(s.r, s.skipped, 0, s.maxT, at); }

  int& error() { return r_.error; }

 private:
  // Joins what a piece of the input gave (a block, or a share) after the pieces joined so far: its
  // warnings, its skipped runs (edge positions from `at`), maxT and its lines. False, keeping its
  // failure, when it failed.
  bool joinPiece(const ReadResult& r, const std::vector<SkippedRun>& skipped, uint64_t skippedAtEnd, double pieceMaxT,
                 size_t at, size_t edges = 0) {
    addWarnings(r.warnings);
    for (const SkippedRun& run : skipped) addSkipped(at + run.edgesBefore, run.lines);
    if (skippedAtEnd) addSkipped(at + edges, skippedAtEnd);
    if (pieceMaxT > g_.maxT) g_.maxT = pieceMaxT;
    if (r.status != ReadStatus::Ok) {
      // A read error or a shrunk file has no line number; every other failure is a line of the piece.
      const bool ofTheFile = r.fault == LineFault::SystemError || r.fault == LineFault::Shrank;
      const uint64_t line = ofTheFile ? 0 : r_.line + r.line;
      ReadWarnings warnings = std::move(r_.warnings);
      r_ = r;
      r_.line = line;
      r_.warnings = std::move(warnings);
      return false;
    }
    r_.line += r.line;
    return true;
  }

  // Joins blocks 0 .. n - 1 in order, up to the first one that failed.
  bool join(size_t n) {
    const size_t stored = g_.allEdges.size();
    std::vector<size_t> to(n + 1, stored);  // where each block's edges go in allEdges
    size_t used = n;                        // blocks whose edges are stored
    for (size_t k = 0; k < n; ++k) {
      EdgeBlock& bk = blocks_[k];
      to[k + 1] = to[k] + bk.edges.size();
      if (!joinPiece(bk.r, bk.skipped, bk.skippedAtEnd, bk.maxT, to[k], bk.edges.size())) {
        used = k + 1;
        break;
      }
    }
    if (to[used] > g_.allEdges.capacity()) growStore(std::max(to[used], 2 * g_.allEdges.capacity()));
    g_.allEdges.resize(to[used]);
    Edge* dest = g_.allEdges.data();
    parallelFor(equalPlan(used, static_cast<int>(std::min<size_t>(used, static_cast<size_t>(threadCount())))),
                [] { return 0; }, [&](int&, size_t lo, size_t hi) {
                  for (size_t k = lo; k < hi; ++k)
                    std::copy(blocks_[k].edges.begin(), blocks_[k].edges.end(), dest + to[k]);
                });
    return r_.status == ReadStatus::Ok;
  }

  // Moves the store's edges to a block of `cap` edges (the input has no size to reserve for: a pipe), the
  // workers copying a share each, so that each first touches the pages it fills: the vector's own
  // reallocation copies on the calling thread alone, and with the zeroing of its fresh pages that took
  // half of a pipe's reading at 4 workers.
  void growStore(size_t cap) {
    std::vector<Edge, UninitAllocator<Edge>> bigger;
    bigger.reserve(cap);
    bigger.resize(g_.allEdges.size());  // left uninitialised
    const Edge* from = g_.allEdges.data();
    Edge* to = bigger.data();
    const size_t workers = std::clamp<size_t>(bigger.size() >> 16, 1, static_cast<size_t>(threadCount()));
    parallelFor(equalPlan(bigger.size(), static_cast<int>(workers)), [] { return 0; },
                [&](int&, size_t lo, size_t hi) { std::copy(from + lo, from + hi, to + lo); });
    g_.allEdges.swap(bigger);
  }

  // A block's warnings, their line numbers counted from its start, after those of the lines before it.
  void addWarnings(const ReadWarnings& w) {
    const uint64_t before = r_.line;
    auto add = [before](WarningCount& to, const WarningCount& from) {
      if (from.count == 0) return;
      if (to.count == 0) {
        to.firstLine = before + from.firstLine;
        to.detail = from.detail;
      }
      to.count += from.count;
    };
    add(r_.warnings.repeatedIds, w.repeatedIds);
    add(r_.warnings.repeatedEdges, w.repeatedEdges);
    add(r_.warnings.loops, w.loops);
    add(r_.warnings.trailingText, w.trailingText);
  }

  // Lines skipped below t before the edge at position `edgesBefore`: one run per position, as the lines
  // read one by one give it. A run after the last edge of the input is dropped at the end.
  void addSkipped(size_t edgesBefore, uint64_t lines) {
    if (!skipped_.empty() && skipped_.back().edgesBefore == edgesBefore) skipped_.back().lines += lines;
    else skipped_.push_back({edgesBefore, lines});
  }

  Graph& g_;
  bool prune_;
  double t_;
  ReadResult r_;
  std::vector<SkippedRun> skipped_;
  std::vector<EdgeBlock> blocks_;
  std::vector<BlockRead> reads_;    // how the blocks of a file's round were read
  PerWorker<FileWindow> windows_;  // each worker's bytes of the file, kept from round to round
};

// Empties the store's edges for an edge file and returns the file's size (0 when it is not a regular
// file). The shortest edge line has 6 bytes; reserving for that many edges costs address space only, and
// spares the copies (and the doubled memory) of a growing array.
uint64_t startEdgeFile(Graph& g, const char* filename) {
  startEdges(g);
  struct stat st {};
  const bool regular = stat(filename, &st) == 0 && S_ISREG(st.st_mode);
  if (regular) g.allEdges.reserve(std::min<uint64_t>(static_cast<uint64_t>(st.st_size) / 6 + 1, uint64_t(1) << 29));
  return regular ? static_cast<uint64_t>(st.st_size) : 0;
}

// The stretches of a pipe's text on their way from the thread that reads it (readStretches, with this as
// its Hand) to the caller, which parses each on the workers while the next ones are read. Each buffer is
// handed on whole, in file order, and read into again once given back: no more than kStretchesAhead
// stretches wait or are being parsed while the reader fills the next, so the memory held is bounded.
// stop() ends the reading at once, even while the reader waits on the pipe (it waits on the pipe and on
// an eventfd together): a line that fails ends the run without waiting for a writer that may never close.
class PipeStretches {
 public:
  struct Stretch {
    std::unique_ptr<char[]> buf;
    size_t cap = 0;
    const char* b = nullptr;  // the whole lines [b, e) of buf
    const char* e = nullptr;
  };
  static constexpr size_t kStretchesAhead = 2;

  PipeStretches() : wake_(eventfd(0, EFD_CLOEXEC)) {}
  ~PipeStretches() {
    if (wake_ >= 0) ::close(wake_);
  }
  PipeStretches(const PipeStretches&) = delete;
  PipeStretches& operator=(const PipeStretches&) = delete;

  // The reader's side (readStretches' Hand). Without an eventfd (no descriptor left) a stop is seen
  // between reads only.
  bool ready(int fd) {
    if (wake_ < 0) return !stopped();
    pollfd wait[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
    while (poll(wait, 2, -1) < 0 && errno == EINTR) {
    }
    return (wait[1].revents & POLLIN) == 0;  // a failed poll leaves the failure to the read
  }
  bool hand(std::unique_ptr<char[]>& buf, size_t& cap, const char* b, const char* e, const char* end, bool last) {
    const size_t tail = static_cast<size_t>(end - e);
    std::unique_ptr<char[]> fresh;
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (!base_) base_ = cap;
      room_.wait(hold, [&] { return stop_ || out_ < kStretchesAhead; });
      if (stop_) return false;
      if (!last && tail < base_ && !spare_.empty()) {
        fresh = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    // The rest of the last line read goes to the front of a buffer of the first one's size (or, after a
    // line longer than that, of this one's).
    const size_t freshCap = last ? 0 : tail < base_ ? base_ : cap;
    if (!last && !fresh) fresh.reset(new char[freshCap]);
    if (tail) memcpy(fresh.get(), e, tail);
    {
      std::lock_guard<std::mutex> hold(lock_);
      queue_.push_back(Stretch{std::move(buf), cap, b, e});
      ++out_;
    }
    ready_.notify_one();
    buf = std::move(fresh);
    cap = freshCap;
    return true;
  }
  // The reader is done: once the stretches handed are taken, next() says so.
  void close() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  // The parser's side: the next stretch in file order (waiting for it), none once the reader is done.
  std::optional<Stretch> next() {
    std::unique_lock<std::mutex> hold(lock_);
    ready_.wait(hold, [&] { return !queue_.empty() || closed_; });
    if (queue_.empty()) return std::nullopt;
    Stretch s = std::move(queue_.front());
    queue_.pop_front();
    return s;
  }
  // A stretch parsed: its buffer may be read into again.
  void giveBack(Stretch s) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      --out_;
      if (s.cap == base_ && spare_.size() < kStretchesAhead) spare_.push_back(std::move(s.buf));
    }
    room_.notify_one();
  }
  // No more stretches are wanted: the reader ends at once.
  void stop() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    room_.notify_all();
    if (wake_ >= 0) {
      const uint64_t one = 1;
      (void)!::write(wake_, &one, sizeof one);
    }
  }

 private:
  bool stopped() {
    std::lock_guard<std::mutex> hold(lock_);
    return stop_;
  }

  const int wake_;  // readable once stop() is called
  std::mutex lock_;
  std::condition_variable ready_;  // a stretch handed, or the reader done: for the parser
  std::condition_variable room_;   // a stretch given back, or a stop: for the reader
  std::deque<Stretch> queue_;      // handed, not yet taken
  std::vector<std::unique_ptr<char[]>> spare_;  // given back, of base_ bytes
  size_t base_ = 0;                              // the first buffer's size
  size_t out_ = 0;                               // stretches handed and not given back
  bool closed_ = false;
  bool stop_ = false;
};

// Reads the input without a size (a pipe, a FIFO, a terminal, a character device) open on fd into
// `loader`, front to back, once: a thread beside the workers reads it stretch by stretch (readStretches)
// while the caller has the workers parse and join the stretches read before (EdgeLoader::take), in file
// order. So the outcome is that of reading and parsing each stretch in turn: a line that fails is the
// outcome, whatever the reader found after it. Returns what forEachFdStretch would. Where no thread can
// be started, it reads in turn, as that does.
ReadStatus readPipe(int fd, const struct stat& st, EdgeLoader& loader, uint64_t from, uint64_t length) {
  auto take = [&](const char* b, const char* e) { return loader.take(b, e); };
  const size_t readBytes = edgeReadSize();
  void (*const progress)(uint64_t, uint64_t) = loadProgress;
  PipeStretches stretches;
  ReadStatus source = ReadStatus::Ok;
  int error = 0;
  std::exception_ptr failure;  // of the reader: memory running out
  std::thread reader;
  try {
    reader = startBeside([&] {
      try {
        source = readStretches(fd, st, readBytes, stretches, error, progress, from, length);
      } catch (...) {
        failure = std::current_exception();
      }
      stretches.close();
    });
  } catch (const std::system_error&) {
    return forEachFdStretch(fd, st, readBytes, take, loader.error(), progress, from, length);
  }
  bool taken = true;  // every stretch so far joined, no line failed
  try {
    while (std::optional<PipeStretches::Stretch> s = stretches.next()) {
      taken = take(s->b, s->e);
      stretches.giveBack(std::move(*s));
      if (!taken) break;
    }
  } catch (...) {
    stretches.stop();
    reader.join();
    throw;
  }
  stretches.stop();
  reader.join();
  if (!taken) return ReadStatus::Ok;
  if (failure) std::rethrow_exception(failure);
  loader.error() = error;
  return source;
}

// Reads the bytes [from, from + length) of an edge file (the whole file by default) into `loader`: a sized
// file by the workers at their offsets (EdgeLoader::readFile), anything else (a pipe) once, front to
// back, by a thread beside the workers that parse it (readPipe).
ReadStatus readEdgeBytes(const char* filename, EdgeLoader& loader, uint64_t from = 0, uint64_t length = UINT64_MAX) {
  int fd;
  struct stat st {};
  if (openInput(filename, fd, st, loader.error()) != ReadStatus::Ok) return ReadStatus::CannotOpen;
  ReadStatus source;
  if (sizedFile(st)) {
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const uint64_t begin = std::min(from, size);
    source = loader.readFile(fd, begin, begin + std::min(length, size - begin), size);
  } else {
    source = readPipe(fd, st, loader, from, length);
  }
  ::close(fd);
  return source;
}

ReadResult readEdgeFile(Graph& g, const char* filename, bool prune, double t, EdgeLists lists) {
  startEdgeFile(g, filename);
  EdgeLoader loader(g, prune, t);
  return loader.finish(readEdgeBytes(filename, loader), lists);
}

// The first line start at or after byte `pos` of the file (its size when there is none): the position
// after a line feed, or after a carriage return that no line feed follows. The file's size when it cannot
// be read.
uint64_t lineStartAt(int fd, uint64_t pos, uint64_t size) {
  if (pos == 0 || pos >= size) return std::min(pos, size);
  char buf[1 << 16];
  bool cr = false;  // the byte before those read is a carriage return
  for (uint64_t at = pos - 1; at < size;) {
    const ssize_t got = pread(fd, buf, sizeof buf, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return size;
    for (ssize_t k = 0; k < got; ++k) {
      const uint64_t here = at + static_cast<uint64_t>(k);
      if (cr) return buf[k] == '\n' ? here + 1 : here;  // a lone CR's line starts here
      if (buf[k] == '\n' && here + 1 >= pos) return here + 1;
      cr = buf[k] == '\r';
    }
    at += static_cast<uint64_t>(got);
  }
  return size;
}

}  // namespace

EdgeShare readEdgeShare(Graph& g, const char* filename, bool prune, double t, int part, int parts) {
  const uint64_t size = startEdgeFile(g, filename);
  uint64_t from = 0, length = UINT64_MAX;  // the whole file, as it is not cut
  if (size && parts > 1) {
    const int fd = ::open(filename, O_RDONLY);
    if (fd >= 0) {
      auto cut = [&](int k) {
        return lineStartAt(fd, size / static_cast<uint64_t>(parts) * static_cast<uint64_t>(k), size);
      };
      from = cut(part);
      length = (part + 1 == parts ? size : cut(part + 1)) - from;
      ::close(fd);
    }  // else every part fails to open it, and the first one's failure is the file's
  } else if (part > 0) {
    length = 0;  // a pipe, or one part: the first part reads it all
  }
  EdgeLoader loader(g, prune, t);
  ReadStatus source = ReadStatus::Ok;
  if (length) source = readEdgeBytes(filename, loader, from, length);
  return loader.share(source);
}

ReadResult joinEdgeShares(Graph& g, const std::vector<EdgeShare>& shares, EdgeLists lists) {
  startLists(g);
  EdgeLoader loader(g, false, 0);
  size_t at = 0;
  for (const EdgeShare& s : shares) {
    if (!loader.joinShare(s, at)) break;
    at += s.edges;
  }
  return loader.finish(ReadStatus::Ok, lists);
}

ReadResult initialiseID(Graph& g, const char* filename) {
  ReadResult r;
  g = Graph();
  struct stat st {};
  if (stat(filename, &st) == 0 && S_ISREG(st.st_mode))  // the shortest vertex line has 2 bytes
    g.vID.reserve(std::min<uint64_t>(static_cast<uint64_t>(st.st_size) / 2 + 1, uint64_t(1) << 30));
  VertexLines lines{r, g.vID};
  ReadStatus source = forEachFileLine(filename, lines, r.error, loadProgress, &r.shrank);
  if (source != ReadStatus::Ok) return sourceFailure(r, source);
  return finishVertices(g, r);
}

ReadResult initialiseEdge(Graph& g, const char* filename, EdgeLists lists) {
  return readEdgeFile(g, filename, false, 0, lists);
}

ReadResult initialiseEdgePrune(Graph& g, const char* filename, double t, EdgeLists lists) {
  return readEdgeFile(g, filename, true, t, lists);
}

ReadResult readVertices(Graph& g, const char* text, size_t size) {
  ReadResult r;
  g = Graph();
  VertexLines lines{r, g.vID};
  forEachTextLine(text, text + size, lines);
  return finishVertices(g, r);
}

ReadResult readVertexIds(Graph& g, std::vector<VertexId> ids) {
  g = Graph();
  g.vID = std::move(ids);
  return finishVertices(g, ReadResult());
}

ReadResult readEdges(Graph& g, const char* text, size_t size, bool prune, double t, EdgeLists lists) {
  startEdges(g);
  EdgeLoader loader(g, prune, t);
  if (size) loader.take(text, text + size);
  return loader.finish(ReadStatus::Ok, lists);
}

void setEdgeBlockSizes(size_t readBytes, size_t minBlockBytes) {
  edgeReadBytes = readBytes;
  edgeMinBlockBytes = minBlockBytes ? minBlockBytes : size_t(1) << 16;
}
