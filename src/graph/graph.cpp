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

std::vector<int32_t> vID;
NodeMap nodeMap;
RankedGraph rankedGraph;
std::vector<Edge> allEdges;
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

// Feeds every line of a file to h, read in large blocks. Stops early when h says so. Returns CannotOpen
// (errno in `error`) when the file cannot be opened or read, BadLine when a line is too long to hold
// (the line after the last one passed to h), Ok otherwise.
template <class H>
ReadStatus forEachFileLine(const char* filename, H& h, int& error) {
  int fd = ::open(filename, O_RDONLY);
  if (fd < 0) {
    error = errno;
    return ReadStatus::CannotOpen;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return ReadStatus::CannotOpen;
  }
  // A block of up to 4 MiB, no larger than the file needs; left uninitialised, as reads fill it.
  size_t cap = std::clamp<size_t>(static_cast<size_t>(st.st_size) + 1, size_t(1) << 16, size_t(1) << 22);
  std::unique_ptr<char[]> buf(new char[cap]);
  size_t held = 0;         // bytes of an unfinished line kept at the front of buf (no line end in them)
  bool pendingCR = false;  // the last byte read was a carriage return that ended a line: a line feed
                           // right after it belongs to it
  const uint64_t size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  uint64_t read = 0;
  ReadStatus status = ReadStatus::Ok;
  bool more = true;
  while (more) {
    if (held == cap) {  // one line longer than the block
      std::unique_ptr<char[]> bigger(cap < kMaxLine ? new (std::nothrow) char[cap * 2] : nullptr);
      if (!bigger) {
        status = ReadStatus::BadLine;
        break;
      }
      memcpy(bigger.get(), buf.get(), held);
      buf = std::move(bigger);
      cap *= 2;
    }
    ssize_t got = ::read(fd, buf.get() + held, cap - held);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      status = ReadStatus::CannotOpen;
      break;
    }
    read += static_cast<uint64_t>(got);
    if (loadProgress) loadProgress(read, size);
    size_t filled = held + static_cast<size_t>(got);
    const char* p = buf.get();
    const char* end = p + filled;
    if (got == 0) {  // end of file: a last line without a line end is still a line
      if (filled > 0) takeText(h, p, end);
      break;
    }
    const char* const fresh = p + held;
    const char* scan = fresh;  // the held bytes have no line end: search only what is new
    if (pendingCR) {
      pendingCR = false;
      if (*scan == '\n') p = ++scan;  // held is 0 after a line end
    }
    const char* nl;
    while ((nl = static_cast<const char*>(memchr(scan, '\n', end - scan))) != nullptr) {
      if (!takeText(h, p, nl)) {
        more = false;
        break;
      }
      p = scan = nl + 1;
    }
    if (more && p != end) {
      // No line feed in the rest: the lines in it that end in a carriage return are whole already.
      const char* from = std::max(p, fresh);
      const char* cr = static_cast<const char*>(memrchr(from, '\r', end - from));
      if (cr) {
        if (!splitAtCR(h, p, cr + 1)) more = false;
        p = cr + 1;
        pendingCR = p == end;
      }
    }
    held = more ? static_cast<size_t>(end - p) : 0;
    if (held && p != buf.get()) memmove(buf.get(), p, held);
  }
  ::close(fd);
  return status;
}

// The same over text in memory.
template <class H>
void forEachTextLine(const char* text, size_t size, H& h) {
  const char* p = text;
  const char* end = text + size;
  while (p < end) {
    const char* nl = static_cast<const char*>(memchr(p, '\n', end - p));
    if (!nl) {
      splitAtCR(h, p, end);
      return;
    }
    if (!takeText(h, p, nl)) return;
    p = nl + 1;
  }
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

// Stores each line's edge (modes 1 and 2: when its probability is at least t), or refuses a line that
// names a vertex missing from the vertex table. Notes loops, and in `skipped` the lines left out below
// t, for the line numbers of warnings. Inlined into the line loop; the rare cases are calls.
struct StoreEdges {
  bool prune;
  std::vector<SkippedRun>& skipped;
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
    allEdges.push_back(Edge{i1, i2, p});
    if (p > maxT) maxT = p;
    return true;
  }
  [[gnu::noinline]] void noteSkipped() {
    skipped.push_back({allEdges.size(), pending});
    pending = 0;
  }
  [[gnu::noinline]] static bool unknown(ReadResult& r, int field, int32_t id) {
    return refuse(r, LineFault::UnknownVertex, field, std::to_string(id));
  }
  [[gnu::noinline]] static void noteLoop(ReadResult& r, int32_t id) {
    r.warnings.loops.note(r.line, "vertex " + std::to_string(id));
  }
};

// Reads an edge file again, as it was loaded, up to the first line whose pair of ids (in either order) an
// earlier stored line has, among the pairs known to repeat.
struct FindFirstRepeat {
  bool prune;
  const std::vector<uint64_t>& pairs;  // sorted keys of the repeated pairs
  std::vector<int> seen;               // lines of each pair so far
  uint64_t line = 0;                   // the first repeating line, its ids as written
  int32_t id1 = 0, id2 = 0;

  static uint64_t key(int32_t a, int32_t b) {
    return uint64_t(static_cast<uint32_t>(std::min(a, b))) << 32 | static_cast<uint32_t>(std::max(a, b));
  }
  bool operator()(ReadResult& r, int32_t a, int32_t b, double p) {
    if (prune && p < t) return true;
    auto it = std::lower_bound(pairs.begin(), pairs.end(), key(a, b));
    if (it == pairs.end() || *it != key(a, b) || ++seen[it - pairs.begin()] < 2) return true;
    line = r.line;
    id1 = a;
    id2 = b;
    return false;
  }
};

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

// The facts about the lists that the local counts of an edge use (see NodeMap).
void describeLists() {
  const int32_t n = nodeMap.size();
  nodeMap.neighbourDegrees.assign(static_cast<size_t>(n), 0);
  bool simple = true, unit = true;
  for (int32_t i = 0; i < n; ++i) {
    uint64_t sum = 0;
    int32_t previous = -1;
    for (const Adj* a = nodeMap.begin(i); a != nodeMap.end(i); ++a) {
      sum += nodeMap.degree(a->v);
      simple &= a->v != previous && a->v != i;  // a repeated neighbour stands next to its copy
      previous = a->v;
      unit &= !(a->p < 0 || a->p > 1);
    }
    nodeMap.neighbourDegrees[i] = sum;
  }
  nodeMap.simple = simple;
  nodeMap.unitProbabilities = unit;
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

ReadResult readEdgeFile(const char* filename, bool prune, EdgeLists lists) {
  ReadResult r;
  startEdges();
  struct stat st {};
  // The shortest edge line has 6 bytes; reserving for that many edges costs address space only, and
  // spares the copies (and the doubled memory) of a growing array.
  if (stat(filename, &st) == 0 && S_ISREG(st.st_mode))
    allEdges.reserve(std::min<uint64_t>(static_cast<uint64_t>(st.st_size) / 6 + 1, uint64_t(1) << 29));
  preferHugePages(allEdges);
  std::vector<SkippedRun> skipped;
  StoreEdges store{prune, skipped};
  EdgeLines<StoreEdges> lines{r, store};
  ReadStatus source = forEachFileLine(filename, lines, r.error);
  if (source != ReadStatus::Ok) return sourceFailure(r, source);
  return finishEdges(r, lists, skipped);
}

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
  forEachTextLine(text, size, lines);
  return finishVertices(r);
}

ReadResult readEdges(const char* text, size_t size, bool prune, EdgeLists lists) {
  ReadResult r;
  startEdges();
  std::vector<SkippedRun> skipped;
  StoreEdges store{prune, skipped};
  EdgeLines<StoreEdges> lines{r, store};
  forEachTextLine(text, size, lines);
  return finishEdges(r, lists, skipped);
}

WarningCount findRankedRepeats(const char* filename, bool prune) {
  std::vector<std::pair<int32_t, int32_t>> ranks;
  WarningCount w;
  w.count = repeatedRankedEdges(ranks);
  if (w.count == 0) return w;
  std::vector<uint64_t> pairs;
  for (auto [a, b] : ranks) pairs.push_back(FindFirstRepeat::key(nodeMap.ids[a], nodeMap.ids[b]));
  std::sort(pairs.begin(), pairs.end());
  FindFirstRepeat find{prune, pairs, std::vector<int>(pairs.size(), 0)};
  ReadResult r;
  EdgeLines<FindFirstRepeat> lines{r, find};
  auto progress = loadProgress;  // not a load: no progress to show
  loadProgress = nullptr;
  forEachFileLine(filename, lines, r.error);
  loadProgress = progress;
  w.firstLine = find.line;
  w.detail = "vertices " + std::to_string(find.id1) + " and " + std::to_string(find.id2);
  return w;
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
