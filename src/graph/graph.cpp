#include "graph/graph.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "parallel/parallel.h"

std::vector<int32_t> vID;
NodeMap nodeMap;
RankedGraph rankedGraph;
std::vector<Edge> allEdges;
double t = 0;
double maxT = 0;
void (*loadProgress)(uint64_t, uint64_t) = nullptr;

namespace {

// ---------------------------------------------------------------------------------------------------
// Lines. A line ends at a line feed, which is not part of it; the text after the last line feed, when
// there is any, is a line too. Lines may be of any length.

// A line longer than this (or one that no longer fits in memory) cannot be a record of either file; it
// is refused like any other line that cannot be read, instead of exhausting memory (think of /dev/zero).
constexpr size_t kMaxLine = size_t(1) << 30;

// Calls onLine(begin, end) for every line of a file, read in large blocks. Stops early when onLine
// returns false. Returns CannotOpen when the file cannot be opened or read, BadLine when a line is too
// long to hold (the line after the last one passed to onLine), Ok otherwise.
template <class F>
ReadStatus forEachFileLine(const char* filename, F&& onLine) {
  int fd = ::open(filename, O_RDONLY);
  if (fd < 0) return ReadStatus::CannotOpen;
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return ReadStatus::CannotOpen;
  }
  // A block of up to 4 MiB, no larger than the file needs; left uninitialised, as reads fill it.
  size_t cap = std::clamp<size_t>(static_cast<size_t>(st.st_size) + 1, size_t(1) << 16, size_t(1) << 22);
  std::unique_ptr<char[]> buf(new char[cap]);
  size_t held = 0;  // bytes of an unfinished line kept at the front of buf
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
      status = ReadStatus::CannotOpen;
      break;
    }
    read += static_cast<uint64_t>(got);
    if (loadProgress) loadProgress(read, size);
    size_t filled = held + static_cast<size_t>(got);
    const char* p = buf.get();
    const char* end = p + filled;
    if (got == 0) {  // end of file: a last line without a line feed is still a line
      if (filled > 0) onLine(p, end);
      break;
    }
    const char* nl;
    const char* scan = p + held;  // the held bytes have no line feed: search only what is new
    while ((nl = static_cast<const char*>(memchr(scan, '\n', end - scan))) != nullptr) {
      if (!onLine(p, nl)) {
        more = false;
        break;
      }
      p = scan = nl + 1;
    }
    held = more ? static_cast<size_t>(end - p) : 0;
    if (held && p != buf.get()) memmove(buf.get(), p, held);
  }
  ::close(fd);
  return status;
}

template <class F>
void forEachTextLine(const char* text, size_t size, F&& onLine) {
  const char* p = text;
  const char* end = text + size;
  while (p < end) {
    const char* nl = static_cast<const char*>(memchr(p, '\n', end - p));
    const char* stop = nl ? nl : end;
    if (!onLine(p, stop)) return;
    p = nl ? nl + 1 : end;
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

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The common forms of numbers, read without a library call. Each returns the position after the
// number, or nullptr when the text is not in that form (the caller then falls back to the C functions).

// An optional '-' and decimal digits whose value fits in 32 bits.
const char* fastId(const char* p, const char* e, int32_t& out) {
  bool neg = p < e && *p == '-';
  p += neg;
  if (p == e || !isDigit(*p)) return nullptr;
  uint64_t v = 0;
  for (; p < e && isDigit(*p); ++p) {
    v = v * 10 + static_cast<uint64_t>(*p - '0');
    if (v > (uint64_t(1) << 31)) return nullptr;
  }
  if (!neg && v > INT32_MAX) return nullptr;
  out = static_cast<int32_t>(neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v));
  return p;
}

// An optional '-', digits with an optional fraction, no exponent, that convert exactly by one division:
// at most 19 significant digits, a mantissa of at most 2^53 and at most 22 decimals.
const char* fastProb(const char* p, const char* e, double& out) {
  static const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  bool neg = p < e && *p == '-';
  p += neg;
  uint64_t mant = 0;
  int sig = 0, frac = 0, digits = 0;
  const char* intStart = p;
  for (; p < e && isDigit(*p) && sig <= 19; ++p, ++digits) {
    sig += (mant || *p != '0');
    mant = mant * 10 + static_cast<uint64_t>(*p - '0');
  }
  if (p - intStart == 1 && *intStart == '0' && p < e && (*p == 'x' || *p == 'X')) return nullptr;  // hex
  if (p < e && *p == '.') {
    for (++p; p < e && isDigit(*p) && sig <= 19; ++p, ++frac, ++digits) {
      sig += (mant || *p != '0');
      mant = mant * 10 + static_cast<uint64_t>(*p - '0');
    }
  }
  if (digits == 0 || sig > 19 || frac > 22 || mant > (uint64_t(1) << 53)) return nullptr;
  if (p < e && (*p == 'e' || *p == 'E' || isDigit(*p))) return nullptr;
  double v = static_cast<double>(mant) / kPow10[frac];
  out = neg ? -v : v;
  return p;
}

// Reads an id as strtol with base 10 does (leading white space, an optional sign, digits; the rest of
// the field ignored). False when the field has no number at its start or the value does not fit in 32
// bits.
bool parseId(const char* s, const char* e, int32_t& out) {
  if (fastId(s, e, out)) return true;
  std::string field(s, e);
  errno = 0;
  char* stop = nullptr;
  long v = std::strtol(field.c_str(), &stop, 10);
  if (stop == field.c_str() || errno == ERANGE || v > INT32_MAX || v < INT32_MIN) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// Reads a probability as strtod in the POSIX locale does (exponents, hexadecimal, inf and nan too).
// False when the field has no number at its start or the value overflows a double.
bool parseProb(const char* s, const char* e, double& out) {
  if (fastProb(s, e, out)) return true;
  std::string field(s, e);
  errno = 0;
  char* stop = nullptr;
  double v = std::strtod(field.c_str(), &stop);
  if (stop == field.c_str()) return false;
  if (errno == ERANGE && std::isinf(v)) return false;
  out = v;
  return true;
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
  if (nodeMap.ids.size() > static_cast<size_t>(INT32_MAX)) return ReadResult{ReadStatus::BadLine, r.line};
  buildLookup(nodeMap);
  for (int32_t& id : vID) id = nodeMap.find(id);
  nodeMap.offsets.assign(nodeMap.ids.size() + 1, 0);
  nodeMap.adj.clear();
  return r;
}

// Returns a line handler that appends the line's id to vID, or records the failure in r.
auto vertexLine(ReadResult& r) {
  return [&r](const char* b, const char* e) {
    ++r.line;
    const char* fe;
    int32_t id;
    if (!nextField(b, e, fe) || !parseId(b, fe, id)) {
      r.status = ReadStatus::BadLine;
      return false;
    }
    vID.push_back(id);
    return true;
  };
}

// ---------------------------------------------------------------------------------------------------
// Edges. Lines are read into allEdges; the neighbour lists are built from it once at the end.

auto edgeLine(ReadResult& r, bool prune) {
  return [&r, prune](const char* b, const char* e) {
    ++r.line;
    int32_t id1, id2;
    double p;
    // Most lines are "id TAB id TAB decimal"; any other shape is read field by field.
    const char* q = fastId(b, e, id1);
    bool fast = q && q < e && *q == '\t' && (q = fastId(q + 1, e, id2)) && q < e && *q == '\t' &&
                (q = fastProb(q + 1, e, p)) && (q == e || *q == '\t' || *q == '\r');
    if (!fast) {
      const char* fe;
      if (!nextField(b, e, fe) || !parseId(b, fe, id1) || !nextField(b = fe, e, fe) ||
          !parseId(b, fe, id2) || !nextField(b = fe, e, fe) || !parseProb(b, fe, p)) {
        r.status = ReadStatus::BadLine;
        return false;
      }
    }
    if (prune && p < t) return true;
    int32_t i1 = nodeMap.find(id1);
    int32_t i2 = i1 < 0 ? -1 : nodeMap.find(id2);
    if (i2 < 0) {
      r.status = ReadStatus::UnknownVertex;
      return false;
    }
    allEdges.push_back(Edge{i1, i2, p});
    if (p > maxT) maxT = p;
    return true;
  };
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
// sharing the lists out.
ReadResult finishEdges(ReadResult r, EdgeLists lists) {
  if (r.status != ReadStatus::Ok || lists == EdgeLists::Deferred) return r;
  layOutLists();
  auto& off = nodeMap.offsets;
  parallelFor(StepPlan{splitByPrefix(off.data(), static_cast<size_t>(nodeMap.size()),
                                     static_cast<size_t>(workersFor(off.back())) * 64),
                       workersFor(off.back()), {}},
              [] { return 0; },
              [](int&, size_t lo, size_t hi) {
                for (size_t i = lo; i < hi; ++i) {
                  Adj* b = nodeMap.begin(static_cast<int32_t>(i));
                  Adj* e = nodeMap.end(static_cast<int32_t>(i));
                  if (!std::is_sorted(b, e, PairComp())) std::sort(b, e, PairComp());
                }
              });
  describeLists();
  return r;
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
  ReadStatus source = forEachFileLine(filename, edgeLine(r, prune));
  if (source != ReadStatus::Ok) return ReadResult{source, source == ReadStatus::BadLine ? r.line + 1 : 0};
  return finishEdges(r, lists);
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
  ReadStatus source = forEachFileLine(filename, vertexLine(r));
  if (source != ReadStatus::Ok) return ReadResult{source, source == ReadStatus::BadLine ? r.line + 1 : 0};
  return finishVertices(r);
}

ReadResult initialiseEdge(const char* filename, EdgeLists lists) { return readEdgeFile(filename, false, lists); }

ReadResult initialiseEdgePrune(const char* filename, EdgeLists lists) {
  return readEdgeFile(filename, true, lists);
}

ReadResult readVertices(const char* text, size_t size) {
  ReadResult r;
  vID.clear();
  forEachTextLine(text, size, vertexLine(r));
  return finishVertices(r);
}

ReadResult readEdges(const char* text, size_t size, bool prune, EdgeLists lists) {
  ReadResult r;
  startEdges();
  forEachTextLine(text, size, edgeLine(r, prune));
  return finishEdges(r, lists);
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
