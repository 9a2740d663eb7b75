#include "graph/graph.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>

#include "graph/diagnostics.h"
#include "graph/parallel.h"
#include "graph/shares.h"

std::vector<int32_t> vID;
NodeMap nodeMap;
RankedGraph rankedGraph;
std::vector<Edge, UninitAllocator<Edge>> allEdges;
double t = 0;
double maxT = 0;
void (*loadProgress)(uint64_t, uint64_t) = nullptr;

namespace {

// ---------------------------------------------------------------------------------------------------
// Lines. A line ends at a line feed (LF), at a carriage return followed by a line feed (CRLF, one line
// end) or at a carriage return followed by anything else (a lone CR, as "text (Mac)" exports end their
// lines); the line end is not part of the line. The text after the last line end, when there is any, is
// a line too. Lines may be of any length.
//
// A line handler H has two calls:
//   Step quick(b, e)  reads [b, e), the text between two line feeds, when it has the common form (which
//                     leaves no byte unread, so no carriage return can hide in it): Done or Stop (a
//                     failure) when it took the text as one line, No when the text needs line().
//   bool line(b, e)   reads one whole line (no line end in it); false stops the reading.
// The block loop splits at line feeds only, which is all a clean file needs; text that quick() does not
// take is split at its carriage returns before line() sees it. So an LF file costs nothing for the
// other two line ends.
enum class Step { No, Done, Stop };

// Hands the lines of [b, e) to h.line: text that ends at a line end or at the end of the input, with
// carriage returns in it. A carriage return at e - 1 is the CR of a CRLF, or the input's last line end.
template <class H>
bool splitAtCR(H& h, const char* b, const char* e) {
  for (;;) {
    const char* cr = static_cast<const char*>(memchr(b, '\r', e - b));
    if (!cr) return h.line(b, e);
    if (!h.line(b, cr)) return false;
    b = cr + 1;
    if (b == e) return true;
  }
}

// Text between two line feeds (or between a line feed and the end of the input).
template <class H>
bool takeText(H& h, const char* b, const char* e) {
  Step s = h.quick(b, e);
  if (s != Step::No) return s == Step::Done;
  return splitAtCR(h, b, e);
}

// A line longer than this (or one that no longer fits in memory) cannot be a record of either file; it
// is refused like any other line that cannot be read, instead of exhausting memory (think of /dev/zero).
constexpr size_t kMaxLine = size_t(1) << 30;

// Hands every line of the text [b, e) to h: text that begins at a line start and ends at a line end or
// at the end of the input (where a last line needs no line end). False when h stopped the reading.
template <class H>
bool forEachTextLine(const char* b, const char* e, H& h) {
  while (b < e) {
    const char* nl = static_cast<const char*>(memchr(b, '\n', e - b));
    if (!nl) return takeText(h, b, e);
    if (!takeText(h, b, nl)) return false;
    b = nl + 1;
  }
  return true;
}

// Reads a file in reads of `readBytes` (fewer when the file is smaller) and hands take(b, e) each stretch
// of whole lines read: text that begins at a line start and ends at a line end, or at the end of the
// file; take returns false to stop. Returns CannotOpen (errno in `error`) when the file cannot be opened
// or read, BadLine when a line is too long to hold (the line after the last one taken), Ok otherwise. A
// pipe or a terminal is read until the buffer is full, as a file is, so that every stretch is long.
// `from` and `length` limit the reading to the bytes [from, from + length) of a regular file, which it
// then takes for the whole file (so they must begin at a line start).
template <class Take>
ReadStatus forEachFileStretch(const char* filename, size_t readBytes, Take take, int& error, uint64_t from = 0,
                              uint64_t length = UINT64_MAX) {
  int fd = ::open(filename, O_RDONLY);
  if (fd < 0) {
    error = errno;
    return ReadStatus::CannotOpen;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (from && lseek(fd, static_cast<off_t>(from), SEEK_SET) < 0)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return ReadStatus::CannotOpen;
  }
  const uint64_t size =
      S_ISREG(st.st_mode) ? std::min(static_cast<uint64_t>(st.st_size) - std::min<uint64_t>(from, st.st_size), length) : 0;
  uint64_t left = length;  // bytes still to read
  readBytes = std::max<size_t>(readBytes, 1);
  // No larger than the file needs; left uninitialised, as reads fill it.
  size_t cap = S_ISREG(st.st_mode) ? std::clamp<size_t>(static_cast<size_t>(size) + 1,
                                                        std::min<size_t>(readBytes, size_t(1) << 16), readBytes)
                                   : readBytes;
  std::unique_ptr<char[]> buf(new char[cap]);
  size_t held = 0;         // bytes of an unfinished line kept at the front of buf (no line end in them)
  bool pendingCR = false;  // the last byte taken was a carriage return that ended a line: a line feed
                           // right after it belongs to it
  uint64_t read = 0;
  ReadStatus status = ReadStatus::Ok;
  for (;;) {
    if (held == cap) {  // one line longer than the buffer
      std::unique_ptr<char[]> bigger(cap < kMaxLine ? new (std::nothrow) char[cap * 2] : nullptr);
      if (!bigger) {
        status = ReadStatus::BadLine;
        break;
      }
      memcpy(bigger.get(), buf.get(), held);
      buf = std::move(bigger);
      cap *= 2;
    }
    size_t filled = held;
    bool atEnd = false;
    while (filled < cap) {
      ssize_t got = left ? ::read(fd, buf.get() + filled, std::min<uint64_t>(cap - filled, left)) : 0;
      if (got < 0) {
        if (errno == EINTR) continue;
        error = errno;
        status = ReadStatus::CannotOpen;
        break;
      }
      filled += static_cast<size_t>(got);
      read += static_cast<uint64_t>(got);
      left -= static_cast<uint64_t>(got);
      if (loadProgress) loadProgress(read, size);
      if (got == 0) {
        atEnd = true;
        break;
      }
    }
    if (status != ReadStatus::Ok) break;
    const char* p = buf.get();
    const char* const end = p + filled;
    const char* fresh = p + held;  // the held bytes have no line end: search only what is new
    if (pendingCR && fresh < end) {
      pendingCR = false;
      if (*fresh == '\n') p = ++fresh;  // held is 0 after a line end
    }
    if (atEnd) {  // the rest is whole: a last line without a line end is still a line
      if (p != end) take(p, end);
      break;
    }
    // The whole lines end at the last line feed or, after it, at the last carriage return.
    const char* nl = static_cast<const char*>(memrchr(fresh, '\n', end - fresh));
    const char* from = nl ? nl + 1 : fresh;
    const char* cr = static_cast<const char*>(memrchr(from, '\r', end - from));
    const char* stop = cr ? cr + 1 : nl ? nl + 1 : p;
    if (stop != p) {
      if (!take(p, stop)) break;
      pendingCR = cr && stop == end;
      p = stop;
    }
    held = static_cast<size_t>(end - p);
    if (held && p != buf.get()) memmove(buf.get(), p, held);
  }
  ::close(fd);
  return status;
}

// Feeds every line of a file to h (see forEachFileStretch).
template <class H>
ReadStatus forEachFileLine(const char* filename, H& h, int& error) {
  return forEachFileStretch(filename, size_t(1) << 22, [&](const char* b, const char* e) { return forEachTextLine(b, e, h); },
                            error);
}

// ---------------------------------------------------------------------------------------------------
// Fields. Fields are separated by tabs; a run of tabs is one separator and tabs at the start of a line
// are skipped, so no field is empty. Finds the next field at or after p; false when the line has none.
bool nextField(const char*& p, const char* end, const char*& fieldEnd) {
  while (p < end && *p == '\t') ++p;
  if (p == end) return false;
  fieldEnd = static_cast<const char*>(memchr(p, '\t', end - p));
  if (!fieldEnd) fieldEnd = end;
  return true;
}

// The common forms of numbers, read by std::from_chars (exact, and as fast as a hand-written loop). Each
// returns the position after the number, or nullptr for the forms from_chars does not read as strtol /
// strtod do: leading white space, a '+', a value out of range (strtol's overflow, strtod's underflow
// to a subnormal or zero), and for probabilities hexadecimal and the inf / nan spellings. The caller then
// falls back to the C functions.

// An optional '-' and decimal digits whose value fits in 32 bits.
const char* fastId(const char* p, const char* e, int32_t& out) {
  const std::from_chars_result r = std::from_chars(p, e, out, 10);
  return r.ec == std::errc() ? r.ptr : nullptr;
}

// An optional '-', digits with an optional fraction and an exponent; a value that from_chars finds out
// of range goes to strtod.
const char* fastProb(const char* p, const char* e, double& out) {
  const char* digit = p < e && *p == '-' ? p + 1 : p;
  if (digit == e || !((*digit >= '0' && *digit <= '9') || *digit == '.')) return nullptr;  // inf, nan, '+', ...
  double v;
  const std::from_chars_result r = std::from_chars(p, e, v);
  if (r.ec != std::errc() || (r.ptr < e && (*r.ptr == 'x' || *r.ptr == 'X'))) return nullptr;  // 0x...: hexadecimal
  out = v;
  return r.ptr;
}

enum class Num { Ok, NoNumber, Range };

// Reads an id as strtol with base 10 does (leading white space, an optional sign, digits). Sets `stop`
// to the position after the number. NoNumber when the field has no number at its start, Range when the
// value does not fit in 32 bits.
Num parseId(const char* s, const char* e, int32_t& out, const char*& stop) {
  if ((stop = fastId(s, e, out))) return Num::Ok;
  std::string field(s, e);
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(field.c_str(), &end, 10);
  if (end == field.c_str()) return Num::NoNumber;
  if (errno == ERANGE || v > INT32_MAX || v < INT32_MIN) return Num::Range;
  stop = s + (end - field.c_str());
  out = static_cast<int32_t>(v);
  return Num::Ok;
}

// Reads a probability as strtod in the POSIX locale does (exponents, hexadecimal, inf and nan too).
// NoNumber when the field has no number at its start, Range when the value overflows a double.
Num parseProb(const char* s, const char* e, double& out, const char*& stop) {
  if ((stop = fastProb(s, e, out))) return Num::Ok;
  std::string field(s, e);
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(field.c_str(), &end);
  if (end == field.c_str()) return Num::NoNumber;
  if (errno == ERANGE && std::isinf(v)) return Num::Range;
  stop = s + (end - field.c_str());
  out = v;
  return Num::Ok;
}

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

// The first `n` fields of the line [b, e) into f (begin and end of each); the number found, at most n.
int splitFields(const char* b, const char* e, int n, const char* (*f)[2]) {
  int found = 0;
  const char* fe;
  while (found < n && nextField(b, e, fe)) {
    f[found][0] = b;
    f[found][1] = b = fe;
    ++found;
  }
  return found;
}

// A line with fewer than `need` fields.
bool refuseShort(ReadResult& r, const char* b, const char* e, int found) {
  return b == e ? refuse(r, LineFault::Empty) : refuse(r, LineFault::TooFewFields, found);
}

// Asks the kernel to back a large array with huge pages: far fewer page faults while it is filled and
// far fewer TLB misses when it is written at random. Call before the memory is touched.
template <class V>
void preferHugePages(V& v) {
  adviseHugePages(v.data(), v.capacity() * sizeof(*v.data()));
}

// ---------------------------------------------------------------------------------------------------
// Vertex table.

void buildLookup(NodeMap& m) {
  m.direct.clear();
  m.hashed.clear();
  m.identity = false;
  if (m.ids.empty()) return;
  int64_t n = static_cast<int64_t>(m.ids.size());
  int64_t span = int64_t(m.ids.back()) - m.ids.front() + 1;
  m.lo = m.ids.front();
  m.identity = span == n;  // ids lo .. lo + n - 1, all present: index = id - lo
  if (m.identity) return;
  if (span <= 4 * n + 1024) {
    m.direct.assign(static_cast<size_t>(span), -1);
    for (int32_t i = 0; i < n; ++i) m.direct[static_cast<size_t>(int64_t(m.ids[i]) - m.lo)] = i;
    return;
  }
  size_t cap = 16;
  while (cap < static_cast<size_t>(2 * n)) cap <<= 1;
  m.hashed.assign(cap, NodeMap::kEmpty);
  for (int32_t i = 0; i < n; ++i) {
    uint32_t key = static_cast<uint32_t>(m.ids[i]);
    size_t h = (key * 0x9E3779B97F4A7C15ull >> 20) & (cap - 1);
    while (m.hashed[h] != NodeMap::kEmpty) h = (h + 1) & (cap - 1);
    m.hashed[h] = (uint64_t(i) << 32) | key;
  }
}

ReadResult finishVertices(ReadResult r) {
  if (r.status != ReadStatus::Ok) return r;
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
// their place in the file. Line numbers and edge positions count from the block's start.
struct EdgeBlock {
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
void parseEdgeBlock(const char* b, const char* e, bool prune, EdgeBlock& out) {
  out.edges.clear();
  out.skipped.clear();
  out.r = ReadResult();
  out.maxT = 0;
  StoreEdges store{prune, out};
  EdgeLines<StoreEdges> lines{out.r, store};
  forEachTextLine(b, e, lines);
  out.skippedAtEnd = store.pending;
}

// The first line start at or after q in the text [b, e) of whole lines (b < q <= e): the position after
// a line feed, or after a carriage return that no line feed follows, or e.
const char* lineStartFrom(const char* q, const char* e) {
  const char* nl = static_cast<const char*>(memchr(q - 1, '\n', static_cast<size_t>(e - (q - 1))));
  const char* stop = nl ? nl : e;
  for (const char* c = q - 1; (c = static_cast<const char*>(memchr(c, '\r', static_cast<size_t>(stop - c)))); ++c)
    if (c + 1 == e || c[1] != '\n') return c + 1;
  return nl ? nl + 1 : e;
}

void startEdges() {
  maxT = 0;
  allEdges.clear();
  nodeMap.adj.clear();
  nodeMap.offsets.assign(nodeMap.ids.size() + 1, 0);
  nodeMap.neighbourDegrees.clear();
  nodeMap.simple = true;
  nodeMap.unitProbabilities = true;
  rankedGraph = RankedGraph();
}

// The facts about the lists that the local counts of an edge use (see NodeMap), the vertices shared out
// to the workers by the length of their lists.
void describeLists() {
  const size_t n = static_cast<size_t>(nodeMap.size());
  nodeMap.neighbourDegrees.assign(n, 0);
  struct Facts {
    bool simple = true, unit = true;
  };
  const uint64_t* off = nodeMap.offsets.data();
  const int workers = workersFor(off[n]);
  auto facts = parallelFor(
      StepPlan{splitByPrefix(off, n, static_cast<size_t>(workers) * 64), workers, {}}, [] { return Facts(); },
      [](Facts& f, size_t lo, size_t hi) {
        for (size_t k = lo; k < hi; ++k) {
          const int32_t i = static_cast<int32_t>(k);
          uint64_t sum = 0;
          int32_t previous = -1;
          for (const Adj* a = nodeMap.begin(i); a != nodeMap.end(i); ++a) {
            sum += nodeMap.degree(a->v);
            f.simple &= a->v != previous && a->v != i;  // a repeated neighbour stands next to its copy
            previous = a->v;
            f.unit &= !(a->p < 0 || a->p > 1);
          }
          nodeMap.neighbourDegrees[k] = sum;
        }
      });
  nodeMap.simple = nodeMap.unitProbabilities = true;
  for (const Facts& f : facts) {
    nodeMap.simple &= f.simple;
    nodeMap.unitProbabilities &= f.unit;
  }
}

enum class ListOrder { Sorted, Repeats, Unsorted };

// Whether the list [b, e) of vertex `self` is in ascending neighbour order, and whether it names a
// neighbour twice other than as the two ends of one loop (a repeated edge). One pass, as cheap as
// testing the order alone.
ListOrder listOrder(const Adj* b, const Adj* e, int32_t self) {
  if (e - b < 2) return ListOrder::Sorted;  // (an empty list may have no storage at all)
  bool repeats = false;
  for (const Adj* a = b + 1; a < e; ++a) {
    if (a->v < a[-1].v) return ListOrder::Unsorted;
    if (a->v == a[-1].v && (a->v != self || (a - b >= 2 && a[-2].v == self))) repeats = true;
  }
  return repeats ? ListOrder::Repeats : ListOrder::Sorted;
}

// Lays the edges out as neighbour lists in file order: nodeMap.offsets and nodeMap.adj. Each worker owns a
// range of vertices and reads the whole edge list, writing only its own vertices' degrees and entries, so
// that every list is in file order and no two workers write the same place.
void layOutLists() {
  auto& off = nodeMap.offsets;
  const size_t n = nodeMap.ids.size();
  const size_t m = allEdges.size();
  const int workers = workersFor(2 * m);
  // An endpoint outside the worker's range is counted into a place of its own, which spares a branch.
  auto owned = [](int32_t v, size_t lo, size_t hi) { return static_cast<size_t>(v) - lo < hi - lo; };
  parallelFor(equalPlan(n, workers), [] { return uint64_t(0); }, [&](uint64_t& sink, size_t lo, size_t hi) {
    for (const Edge& ed : allEdges) {  // degrees, in off[i + 1]
      ++*(owned(ed.n1, lo, hi) ? &off[static_cast<size_t>(ed.n1) + 1] : &sink);
      ++*(owned(ed.n2, lo, hi) ? &off[static_cast<size_t>(ed.n2) + 1] : &sink);
    }
  });
  for (size_t i = 1; i < off.size(); ++i) off[i] += off[i - 1];  // off[i + 1] = end of list i
  nodeMap.adj.reserve(off.back());
  preferHugePages(nodeMap.adj);
  nodeMap.adj.resize(off.back());
  // Filling from the back, decrementing each list's end, leaves every list in file order and every
  // off[i + 1] at the start of list i. The ranges are balanced by the entries they fill.
  Adj* adj = nodeMap.adj.data();
  parallelFor(StepPlan{splitByPrefix(off.data(), n, static_cast<size_t>(workers)), workers, {}}, [] { return 0; },
              [&](int&, size_t lo, size_t hi) {
                for (size_t k = m; k-- > 0;) {
                  const Edge& ed = allEdges[k];
                  if (owned(ed.n2, lo, hi)) adj[--off[static_cast<size_t>(ed.n2) + 1]] = Adj{ed.n1, ed.prob};
                  if (owned(ed.n1, lo, hi)) adj[--off[static_cast<size_t>(ed.n1) + 1]] = Adj{ed.n2, ed.prob};
                }
              });
  // Now off[i + 1] is the start of list i; shift down by one to get the usual layout.
  for (size_t i = 0; i + 1 < off.size(); ++i) off[i] = off[i + 1];
  off.back() = nodeMap.adj.size();
}

// Lays the edges out as neighbour lists, in file order, then sorts each list by neighbour, all workers
// sharing the lists out. Looks for repeated edges on the way (`skipped` gives the line numbers of the
// edges).
ReadResult finishEdges(ReadResult r, EdgeLists lists, const std::vector<SkippedRun>& skipped) {
  if (r.status != ReadStatus::Ok || lists == EdgeLists::Deferred) return r;
  layOutLists();
  auto& off = nodeMap.offsets;
  // Each worker's state: the vertices whose list names a neighbour twice (almost always none).
  auto repeated = parallelFor(
      StepPlan{splitByPrefix(off.data(), static_cast<size_t>(nodeMap.size()),
                             static_cast<size_t>(workersFor(off.back())) * 64),
               workersFor(off.back()), {}},
      [] { return std::vector<int32_t>(); },
      [](std::vector<int32_t>& found, size_t lo, size_t hi) {
        for (size_t i = lo; i < hi; ++i) {
          const int32_t v = static_cast<int32_t>(i);
          Adj* b = nodeMap.begin(v);
          Adj* e = nodeMap.end(v);
          ListOrder order = listOrder(b, e, v);
          if (order == ListOrder::Unsorted) {
            std::sort(b, e, PairComp());
            order = listOrder(b, e, v);
          }
          if (order == ListOrder::Repeats) found.push_back(v);
        }
      });
  std::vector<char> marked;
  for (const std::vector<int32_t>& found : repeated)
    for (int32_t v : found) {
      if (marked.empty()) marked.assign(static_cast<size_t>(nodeMap.size()), 0);
      marked[v] = 1;
    }
  if (!marked.empty()) r.warnings.repeatedEdges = findRepeatedEdges(marked, skipped);
  describeLists();
  return r;
}

// The outcome of a file that could not be read to its end: a read error or a line too long to hold
// (the line after the last one read).
ReadResult sourceFailure(const ReadResult& r, ReadStatus source) {
  ReadResult f;
  f.status = source;
  if (source == ReadStatus::BadLine) {
    f.line = r.line + 1;
    f.fault = LineFault::TooLong;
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

// Reads an edge file, or edge text in memory, stretch by stretch: each stretch of whole lines is cut at
// line starts into blocks, which the workers parse at once, each into its own EdgeBlock; then the blocks
// are joined in file order onto what is read so far: line numbers, warnings, skipped runs, maxT, and the
// edges, which the workers copy into allEdges. So the store, and the first failure, are exactly those of
// reading the lines one by one. With one worker the blocks are parsed in order on the calling thread.
class EdgeLoader {
 public:
  explicit EdgeLoader(bool prune) : prune_(prune) {}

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
      for (size_t k = lo; k < hi; ++k) parseEdgeBlock(at[k], at[k + 1], prune_, blocks_[k]);
    });
    return join(n);
  }

  // The outcome once the input has been read: `source` is what the file reader returned.
  ReadResult finish(ReadStatus source, EdgeLists lists) {
    if (source != ReadStatus::Ok) return sourceFailure(r_, source);
    if (!skipped_.empty() && skipped_.back().edgesBefore == allEdges.size()) skipped_.pop_back();
    if (lists == EdgeLists::Deferred) {
      r_.skipped = std::move(skipped_);
      return r_;
    }
    return finishEdges(r_, lists, skipped_);
  }

  // The outcome of reading one share of a file, to be joined with the others (joinEdgeShares): the lines
  // skipped after its last edge are kept, as the next share may go on skipping.
  EdgeShare share(ReadStatus source) {
    return EdgeShare{source != ReadStatus::Ok ? sourceFailure(r_, source) : r_, std::move(skipped_), maxT,
                     allEdges.size()};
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
    if (pieceMaxT > maxT) maxT = pieceMaxT;
    if (r.status != ReadStatus::Ok) {
      // A read error has no line number; every other failure is a line of the piece.
      const uint64_t line = r.fault == LineFault::SystemError ? 0 : r_.line + r.line;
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
    const size_t stored = allEdges.size();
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
    allEdges.resize(to[used]);
    Edge* dest = allEdges.data();
    parallelFor(equalPlan(used, static_cast<int>(std::min<size_t>(used, static_cast<size_t>(threadCount())))),
                [] { return 0; }, [&](int&, size_t lo, size_t hi) {
                  for (size_t k = lo; k < hi; ++k)
                    std::copy(blocks_[k].edges.begin(), blocks_[k].edges.end(), dest + to[k]);
                });
    return r_.status == ReadStatus::Ok;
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

  bool prune_;
  ReadResult r_;
  std::vector<SkippedRun> skipped_;
  std::vector<EdgeBlock> blocks_;
};

// Empties the store for an edge file and returns the file's size (0 when it is not a regular file). The
// shortest edge line has 6 bytes; reserving for that many edges costs address space only, and spares the
// copies (and the doubled memory) of a growing array.
uint64_t startEdgeFile(const char* filename) {
  startEdges();
  struct stat st {};
  const bool regular = stat(filename, &st) == 0 && S_ISREG(st.st_mode);
  if (regular) allEdges.reserve(std::min<uint64_t>(static_cast<uint64_t>(st.st_size) / 6 + 1, uint64_t(1) << 29));
  preferHugePages(allEdges);
  return regular ? static_cast<uint64_t>(st.st_size) : 0;
}

size_t edgeReadSize() {
  return edgeReadBytes ? edgeReadBytes : std::max(size_t(1) << 22, static_cast<size_t>(threadCount()) << 20);
}

ReadResult readEdgeFile(const char* filename, bool prune, EdgeLists lists) {
  startEdgeFile(filename);
  EdgeLoader loader(prune);
  ReadStatus source = forEachFileStretch(
      filename, edgeReadSize(), [&](const char* b, const char* e) { return loader.take(b, e); }, loader.error());
  return loader.finish(source, lists);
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

EdgeShare readEdgeShare(const char* filename, bool prune, int part, int parts) {
  const uint64_t size = startEdgeFile(filename);
  uint64_t from = 0, length = UINT64_MAX;  // the whole file, as it is not cut
  if (size && parts > 1) {
    const int fd = ::open(filename, O_RDONLY);
    if (fd >= 0) {
      auto cut = [&](int k) { return lineStartAt(fd, size / static_cast<uint64_t>(parts) * static_cast<uint64_t>(k), size); };
      from = cut(part);
      length = (part + 1 == parts ? size : cut(part + 1)) - from;
      ::close(fd);
    }  // else every part fails to open it, and the first one's failure is the file's
  } else if (part > 0) {
    length = 0;  // a pipe, or one part: the first part reads it all
  }
  EdgeLoader loader(prune);
  ReadStatus source = ReadStatus::Ok;
  if (length)
    source = forEachFileStretch(
        filename, edgeReadSize(), [&](const char* b, const char* e) { return loader.take(b, e); }, loader.error(),
        from, length);
  return loader.share(source);
}

ReadResult joinEdgeShares(const std::vector<EdgeShare>& shares, EdgeLists lists) {
  maxT = 0;
  EdgeLoader loader(false);
  size_t at = 0;
  for (const EdgeShare& s : shares) {
    if (!loader.joinShare(s, at)) break;
    at += s.edges;
  }
  return loader.finish(ReadStatus::Ok, lists);
}

namespace {

}  // namespace

namespace {

// The whole pages of `unit` bytes inside [p, p + bytes), as [b, e); b >= e when there is none.
void wholePages(const void* p, size_t bytes, uintptr_t unit, uintptr_t& b, uintptr_t& e) {
  b = (reinterpret_cast<uintptr_t>(p) + unit - 1) & ~(unit - 1);
  e = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(unit - 1);
}

}  // namespace

void adviseHugePages(const void* p, size_t bytes) {
  uintptr_t b, e;
  wholePages(p, bytes, uintptr_t(1) << 21, b, e);
  if (e > b) madvise(reinterpret_cast<void*>(b), e - b, MADV_HUGEPAGE);
}

void releasePages(const void* p, size_t bytes) {
  uintptr_t b, e;
  wholePages(p, bytes, static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)), b, e);
  if (e > b) madvise(reinterpret_cast<void*>(b), e - b, MADV_DONTNEED);
}

int32_t NodeMap::find(int32_t id) const {
  if (identity) {
    int64_t k = int64_t(id) - lo;
    return (k < 0 || k >= static_cast<int64_t>(ids.size())) ? -1 : static_cast<int32_t>(k);
  }
  if (!direct.empty()) {
    int64_t k = int64_t(id) - lo;
    return (k < 0 || k >= static_cast<int64_t>(direct.size())) ? -1 : direct[static_cast<size_t>(k)];
  }
  if (hashed.empty()) return -1;
  size_t cap = hashed.size();
  uint32_t key = static_cast<uint32_t>(id);
  for (size_t h = (key * 0x9E3779B97F4A7C15ull >> 20) & (cap - 1);; h = (h + 1) & (cap - 1)) {
    uint64_t slot = hashed[h];
    if (slot == kEmpty) return -1;
    if (static_cast<uint32_t>(slot) == key) return static_cast<int32_t>(slot >> 32);
  }
}

ReadResult initialiseID(const char* filename) {
  ReadResult r;
  vID.clear();
  struct stat st {};
  if (stat(filename, &st) == 0 && S_ISREG(st.st_mode))  // the shortest vertex line has 2 bytes
    vID.reserve(std::min<uint64_t>(static_cast<uint64_t>(st.st_size) / 2 + 1, uint64_t(1) << 30));
  VertexLines lines{r};
  ReadStatus source = forEachFileLine(filename, lines, r.error);
  if (source != ReadStatus::Ok) return sourceFailure(r, source);
  return finishVertices(r);
}

ReadResult initialiseEdge(const char* filename, EdgeLists lists) { return readEdgeFile(filename, false, lists); }

ReadResult initialiseEdgePrune(const char* filename, EdgeLists lists) {
  return readEdgeFile(filename, true, lists);
}

ReadResult readVertices(const char* text, size_t size) {
  ReadResult r;
  vID.clear();
  VertexLines lines{r};
  forEachTextLine(text, text + size, lines);
  return finishVertices(r);
}

ReadResult readEdges(const char* text, size_t size, bool prune, EdgeLists lists) {
  startEdges();
  EdgeLoader loader(prune);
  if (size) loader.take(text, text + size);
  return loader.finish(ReadStatus::Ok, lists);
}

void setEdgeBlockSizes(size_t readBytes, size_t minBlockBytes) {
  edgeReadBytes = readBytes;
  edgeMinBlockBytes = minBlockBytes ? minBlockBytes : size_t(1) << 16;
}

void clearGraph() {
  vID.clear();
  vID.shrink_to_fit();
  nodeMap = NodeMap();
  rankedGraph = RankedGraph();
  allEdges.clear();
  allEdges.shrink_to_fit();
  t = 0;
  maxT = 0;
}
