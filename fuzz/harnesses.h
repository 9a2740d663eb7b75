// The checks behind the fuzz targets, shared by the libFuzzer entry point (fuzz/target.cpp, clang) and by
// the corpus replay of the test suite (tests/test_reliability.cpp, g++). Each check takes one input, runs
// the tool's code on it and returns "" when every property holds, otherwise a description of the first
// one that fails. A crash or a sanitizer report is a failure too, caught by the caller's build.
//
//   checkVertices  the vertex reader, in memory and from a file (read whole, and in short reads where the
//                  build wraps read(), so that lines straddle the reads), against a plain strtol reading;
//   checkEdges     the full or the thresholded edge reader the same way, against strtol / strtod, and the
//                  neighbour lists it builds;
//   checkArgs      the command-line number parsers against strtol / strtod;
//   checkExact     a small bipartite graph decoded from the bytes, with repeated lines and loops when a flag
//                  says so: the three exact counters against the brute-force counts of tests/brute_force.h,
//                  and on a simple graph the four estimators with a sample of the whole population.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "driver/modes.h"
#include "exact/exact.h"
#include "graph/graph.h"
#include "graph/load.h"
#include "proportion/proportion.h"
#include "sampling/sampling.h"
#include "../tests/brute_force.h"

namespace fuzzcheck {

// ---- the reading rules, written plainly --------------------------------------------------------------

// The lines of a text: a line ends at LF, at CRLF (one line end) or at a lone CR; the text after the last
// line end is a line when not empty.
inline std::vector<std::string> refLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\n' && c != '\r') {
      line += c;
      continue;
    }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The fields of a line: the non-empty runs between tabs.
inline std::vector<std::string> refFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t p = 0;
  while (p < line.size()) {
    size_t tab = line.find('\t', p);
    if (tab == std::string::npos) tab = line.size();
    if (tab > p) fields.push_back(line.substr(p, tab - p));
    p = tab + 1;
  }
  return fields;
}

// strtol base 10 over the field (which ends at its first NUL byte, as C strings do), within 32 bits.
inline bool refId(const std::string& f, int32_t& out) {
  errno = 0;
  char* stop = nullptr;
  long v = std::strtol(f.c_str(), &stop, 10);
  if (stop == f.c_str() || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// strtod over the field, refusing no number and overflow.
inline bool refProb(const std::string& f, double& out) {
  errno = 0;
  char* stop = nullptr;
  double v = std::strtod(f.c_str(), &stop);
  if (stop == f.c_str() || (errno == ERANGE && std::isinf(v))) return false;
  out = v;
  return true;
}

inline bool sameDouble(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

struct RefEdge {
  int32_t id1, id2;
  double p;
};

// The expected outcome of reading a vertex text: the status, the failing line and the ids in order.
struct RefVertices {
  ReadStatus status = ReadStatus::Ok;
  uint64_t line = 0;
  std::vector<int32_t> ids;
};

inline RefVertices refVertices(const std::string& text) {
  RefVertices r;
  for (const std::string& line : refLines(text)) {
    ++r.line;
    std::vector<std::string> f = refFields(line);
    int32_t id;
    if (f.empty() || !refId(f[0], id)) {
      r.status = ReadStatus::BadLine;
      return r;
    }
    r.ids.push_back(id);
  }
  r.line = 0;
  return r;
}

// The expected outcome of reading an edge text over the given vertex ids: the accepted edges as ids.
struct RefEdges {
  ReadStatus status = ReadStatus::Ok;
  uint64_t line = 0;
  std::vector<RefEdge> edges;
};

inline RefEdges refEdges(const std::string& text, const std::vector<int32_t>& vertexIds, bool prune, double th) {
  RefEdges r;
  std::vector<int32_t> known(vertexIds);
  std::sort(known.begin(), known.end());
  auto has = [&](int32_t id) { return std::binary_search(known.begin(), known.end(), id); };
  for (const std::string& line : refLines(text)) {
    ++r.line;
    std::vector<std::string> f = refFields(line);
    RefEdge e{};
    if (f.size() < 3 || !refId(f[0], e.id1) || !refId(f[1], e.id2) || !refProb(f[2], e.p)) {
      r.status = ReadStatus::BadLine;
      return r;
    }
    if (prune && e.p < th) continue;
    if (!has(e.id1) || !has(e.id2)) {
      r.status = ReadStatus::UnknownVertex;
      return r;
    }
    r.edges.push_back(e);
  }
  r.line = 0;
  return r;
}

// ---- comparing the store with the expectation ----------------------------------------------------------

// The outcome of a read that did not succeed on both sides: the same status and failing line, or what differs.
inline std::string compareFailure(const std::string& w, const ReadResult& got, ReadStatus status, uint64_t line) {
  if (got.status != status)
    return w + "status " + std::to_string(int(got.status)) + ", want " + std::to_string(int(status));
  if (got.line != line) return w + "failing line " + std::to_string(got.line) + ", want " + std::to_string(line);
  return "";
}

inline std::string compareVertices(const Graph& store, const char* how, const ReadResult& got, const RefVertices& want) {
  std::string w = std::string(how) + ": ";
  if (got.status != want.status || got.status != ReadStatus::Ok) return compareFailure(w, got, want.status, want.line);
  if (store.vID.size() != want.ids.size()) return w + "vID size";
  const auto& ids = store.nodeMap.ids;
  for (size_t i = 1; i < ids.size(); ++i)
    if (ids[i - 1] >= ids[i]) return w + "ids not strictly ascending";
  for (size_t k = 0; k < store.vID.size(); ++k) {
    if (store.vID[k] < 0 || store.vID[k] >= store.nodeMap.size()) return w + "vID entry out of range";
    if (ids[store.vID[k]] != want.ids[k]) return w + "vID entry " + std::to_string(k) + " names the wrong id";
    if (store.nodeMap.find(want.ids[k]) != store.vID[k]) return w + "find disagrees with vID";
  }
  std::vector<int32_t> distinct(want.ids);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  if (distinct != ids) return w + "vertex table is not the distinct ids";
  for (int32_t id : distinct)  // neighbours of present ids that are absent must not be found
    for (int64_t d : {-1, 1}) {
      int64_t x = int64_t(id) + d;
      if (x < INT32_MIN || x > INT32_MAX) continue;
      if (!std::binary_search(distinct.begin(), distinct.end(), int32_t(x)) && store.nodeMap.find(int32_t(x)) != -1)
        return w + "find of absent id " + std::to_string(x) + " succeeds";
    }
  for (int32_t x : {INT32_MIN, INT32_MAX, 0})
    if (!std::binary_search(distinct.begin(), distinct.end(), x) && store.nodeMap.find(x) != -1)
      return w + "find of absent id " + std::to_string(x) + " succeeds";
  if (store.nodeMap.offsets.size() != ids.size() + 1) return w + "offsets not sized for the vertices";
  return "";
}

inline std::string compareEdges(const Graph& store, const char* how, const ReadResult& got, const RefEdges& want) {
  std::string w = std::string(how) + ": ";
  if (got.status != want.status || got.status != ReadStatus::Ok) return compareFailure(w, got, want.status, want.line);
  if (store.allEdges.size() != want.edges.size()) return w + "edge count " + std::to_string(store.allEdges.size()) +
                                                   ", want " + std::to_string(want.edges.size());
  const int32_t n = store.nodeMap.size();
  double wantMax = 0;
  // Every list entry, as (vertex, neighbour, probability bits), expected from the edges.
  std::vector<std::pair<std::pair<int32_t, int32_t>, uint64_t>> entries;
  auto bits = [](double p) {
    if (std::isnan(p)) p = NAN;
    uint64_t b;
    std::memcpy(&b, &p, sizeof b);
    return b;
  };
  for (size_t k = 0; k < store.allEdges.size(); ++k) {
    const Edge& e = store.allEdges[k];
    const RefEdge& r = want.edges[k];
    if (e.n1 < 0 || e.n1 >= n || e.n2 < 0 || e.n2 >= n) return w + "edge index out of range";
    if (store.nodeMap.ids[e.n1] != r.id1 || store.nodeMap.ids[e.n2] != r.id2)
      return w + "edge " + std::to_string(k) + " names the wrong vertices";
    if (!sameDouble(e.prob, r.p)) return w + "edge " + std::to_string(k) + " probability differs from strtod";
    if (r.p > wantMax) wantMax = r.p;
    entries.push_back({{e.n1, e.n2}, bits(e.prob)});
    entries.push_back({{e.n2, e.n1}, bits(e.prob)});
  }
  if (!sameDouble(store.maxT, wantMax)) return w + "store.maxT";
  const auto& off = store.nodeMap.offsets;
  if (off.size() != size_t(n) + 1 || off[0] != 0 || off.back() != store.nodeMap.adj.size())
    return w + "offsets do not frame the lists";
  if (store.nodeMap.adj.size() != 2 * store.allEdges.size()) return w + "list entries are not two per edge";
  std::vector<std::pair<std::pair<int32_t, int32_t>, uint64_t>> have;
  for (int32_t i = 0; i < n; ++i) {
    if (off[i] > off[i + 1]) return w + "offsets decrease";
    if (!std::is_sorted(store.nodeMap.begin(i), store.nodeMap.end(i), PairComp())) return w + "list not in neighbour order";
    for (const Adj* a = store.nodeMap.begin(i); a != store.nodeMap.end(i); ++a) {
      if (a->v < 0 || a->v >= n) return w + "list entry out of range";
      have.push_back({{i, a->v}, bits(a->p)});
    }
  }
  std::sort(entries.begin(), entries.end());
  std::sort(have.begin(), have.end());
  if (entries != have) return w + "neighbour lists do not hold the edges";
  return "";
}

// ---- files ------------------------------------------------------------------------------------------------

// A regular file in memory holding `text`, named through /proc/self/fd.
struct MemFile {
  int fd = -1;
  std::string path;
  explicit MemFile(const std::string& text) {
    fd = memfd_create("ubcount-fuzz", 0);
    if (fd < 0) return;
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  ~MemFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Short reads. The fuzz targets are linked with read() and fstat() wrapped (build.sh, target.cpp): while a
// ChunkedReads is alive, every read() of the readers asks for at most the next chunk size drawn from the
// seed, and now and then fails with EINTR, so that lines straddle the reads where the random draws
// fall; and fstat() reports a size of 0, so that the reader starts from its smallest block (64 KiB).
// Where nothing is wrapped (the test suite) the file is read as usual.
inline bool chunkReads = false;
inline uint32_t chunkState = 0;

// The size the next read() may return, or 0 for an EINTR failure: mostly 1 to 64 bytes, now and then up
// to 4 KiB (a line longer than a block would otherwise take thousands of reads).
inline size_t nextChunk() {
  chunkState = chunkState * 1103515245u + 12345u;
  uint32_t r = chunkState >> 16;
  if (r % 16 == 0) return 0;
  return 1 + r % ((r & 0x100) ? 4096 : 64);
}

struct ChunkedReads {
  explicit ChunkedReads(uint32_t seed) {
    chunkReads = true;
    chunkState = seed * 2654435761u + 1;
  }
  ~ChunkedReads() { chunkReads = false; }
};

// Makes the first line of a text longer than the readers' smallest block (64 KiB), so that the block has
// to grow, by giving it one more field: a tab and a long run of letters.
inline std::string lengthenFirstLine(const std::string& text) {
  size_t nl = std::min(text.find('\n'), text.size());
  return text.substr(0, nl) + "\t" + std::string(70000, 'x') + text.substr(nl);
}

// ---- the checks -------------------------------------------------------------------------------------------

// Input: byte 0 chooses the file paths tried (bit 0: short reads, bits 2-7 their seed; bit 1: a first line longer than a block);
// the rest is the vertex text.
inline std::string checkVertices(const uint8_t* data, size_t size) {
  if (size == 0) return "";
  const uint8_t flags = data[0];
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (flags & 2) text = lengthenFirstLine(text);
  const RefVertices want = refVertices(text);
  Graph store;
  std::string err = compareVertices(store, "in memory", readVertices(store, text.data(), text.size()), want);
  if (!err.empty()) return err;
  MemFile f(text);
  if (f.fd < 0) return "";
  err = compareVertices(store, "regular file", initialiseID(store, f.path.c_str()), want);
  if (!err.empty()) return err;
  if (flags & 1) {
    ChunkedReads chunked(flags >> 2);
    err = compareVertices(store, "short reads", initialiseID(store, f.path.c_str()), want);
  }
  return err;
}

// The thresholds of the edge checks.
inline double thresholdOf(uint8_t b) {
  static const double kT[] = {0, 0.125, 0.25, 0.5, 0.3, 1, 0.75, NAN};
  return kT[b % 8];
}

// Input: byte 0 chooses the threshold (bits 0-2) and the file paths tried (bit 3: short reads, bits 5-7 their
// seed; bit 4: a first edge line longer than a block); the rest is "vertex text|edge text", or only the edge text (over a fixed
// vertex set) when it holds no '|'.
inline std::string checkEdges(const uint8_t* data, size_t size, bool prune) {
  if (size == 0) return "";
  const uint8_t flags = data[0];
  const double th = thresholdOf(flags);
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string vertices = "-2147483648\n-1\n0\n1\n2\n3\n4\n5\n2147483647\n", edges = rest;
  size_t bar = rest.find('|');
  if (bar != std::string::npos) {
    vertices = rest.substr(0, bar);
    edges = rest.substr(bar + 1);
  }
  if (flags & 16) edges = lengthenFirstLine(edges);
  const RefVertices wantV = refVertices(vertices);
  Graph store;
  std::string err = compareVertices(store, "vertices in memory", readVertices(store, vertices.data(), vertices.size()), wantV);
  if (!err.empty() || wantV.status != ReadStatus::Ok) return err;
  const RefEdges want = refEdges(edges, wantV.ids, prune, th);

  auto reset = [&] { readVertices(store, vertices.data(), vertices.size()); };
  reset();
  err = compareEdges(store, "in memory", readEdges(store, edges.data(), edges.size(), prune, th), want);
  if (!err.empty()) return err;
  reset();
  MemFile f(edges);
  if (f.fd < 0) return "";
  err = compareEdges(store, "regular file", prune ? initialiseEdgePrune(store, f.path.c_str(), th) : initialiseEdge(store, f.path.c_str()),
                     want);
  if (!err.empty()) return err;
  if (flags & 8) {
    reset();
    ChunkedReads chunked(flags >> 5);
    err = compareEdges(store, "short reads", prune ? initialiseEdgePrune(store, f.path.c_str(), th) : initialiseEdge(store, f.path.c_str()),
                       want);
  }
  return err;
}

// Input: byte 0 bit 0 chooses the parser; the rest is the argument, up to its first NUL byte.
inline std::string checkArgs(const uint8_t* data, size_t size) {
  if (size == 0) return "";
  std::string arg(reinterpret_cast<const char*>(data) + 1, size - 1);
  const char* s = arg.c_str();
  if (data[0] & 1) {
    double got = -12345, want;
    bool ok = parseArgThreshold(s, got);
    errno = 0;
    char* stop = nullptr;
    want = std::strtod(s, &stop);
    bool wantOk = stop != s && !(errno == ERANGE && std::isinf(want));
    if (ok != wantOk) return "parseArgThreshold accepts where strtod refuses, or the reverse";
    if (ok && !sameDouble(got, want)) return "parseArgThreshold value differs from strtod";
    if (!ok && got != -12345) return "parseArgThreshold wrote its output on a refusal";
    return "";
  }
  int got = -12345;
  bool ok = parseArgInt(s, got);
  int32_t want;
  bool wantOk = refId(arg, want);
  if (ok != wantOk) return "parseArgInt accepts where strtol refuses, or the reverse";
  if (ok && got != want) return "parseArgInt value differs from strtol";
  if (!ok && got != -12345) return "parseArgInt wrote its output on a refusal";
  return "";
}

// Input: a small bipartite graph.
//   byte 0, 1   left and right side sizes, 1 to 7 each
//   byte 2, 3   the threshold: (b2 | b3 << 8) % 4097 / 4096, or, with byte 4 bit 3, b3 / 255
//   byte 4      bits 0-2 the id scheme (dense, shifted negative, gaps, sparse, at the 32-bit limits);
//               bit 3 probabilities b / 255 instead of multiples of 1/8; bit 4 probabilities written in
//               varied notations; bit 5 probability 0 written as nan (a butterfly through it never counts);
//               bit 6 repeated lines and loops from the bytes after the pairs (nan then off)
//   then        one byte per (left, right) pair: bit 0 the edge is present, the rest its probability
//   then        with bit 6, up to 8 pairs of bytes (kind, which): kind % 4 = 0 an edge line given again,
//               1 the same with the probability of `which`, 2 a loop at vertex `which` with the probability
//               of `kind`, 3 the vertex line of `which` given again
// The vertex and edge lines are shuffled from a hash of the input. A simple graph is checked against the
// definition (brute::bicliques), every counter and the four estimators with a sample of the whole
// population; one with repeated lines or loops against the store's rules (brute::exactCount), the counters
// only.
inline std::string checkExact(const uint8_t* data, size_t size) {
  if (size < 5) return "";
  const int L = 1 + data[0] % 7, R = 1 + data[1] % 7, n = L + R;
  const bool coarse = data[4] & 8, notations = data[4] & 16, multi = data[4] & 64, nans = (data[4] & 32) && !multi;
  double th = coarse ? data[3] / 255.0 : ((data[2] | (data[3] << 8)) % 4097) / 4096.0;
  // Vertex ids, ascending in the scheme's order.
  std::vector<int32_t> ids(n);
  for (int i = 0; i < n; ++i) {
    switch (data[4] & 7) {
      case 0: ids[i] = i; break;
      case 1: ids[i] = i - 1000; break;
      case 2: ids[i] = 3 * i + 7; break;
      case 3: ids[i] = static_cast<int32_t>(int64_t(i) * 300000007 - 2000000000); break;
      case 4: ids[i] = i < n / 2 ? INT32_MIN + i : INT32_MAX - i; break;
      default: ids[i] = (i % 2 ? -1 : 1) * (i * 11 + 1); break;
    }
  }
  std::vector<int32_t> left, right;  // the sides take turns through the ids while both have room
  for (int i = 0; i < n; ++i) {
    bool toLeft = int(right.size()) == R || (i % 2 == 0 && int(left.size()) < L);
    (toLeft ? left : right).push_back(ids[i]);
  }
  std::map<std::pair<int32_t, int32_t>, double> edge;
  auto probOf = [&](uint8_t b) {
    double p = coarse ? b / 255.0 : ((b >> 1) % 9) / 8.0;
    return nans && p == 0 ? NAN : p;
  };
  size_t k = 5;
  for (int32_t a : left)
    for (int32_t b : right) {
      if (k >= size) break;
      uint8_t byte = data[k++];
      if (byte & 1) edge[{a, b}] = probOf(byte);
    }

  std::minstd_rand rng(static_cast<uint32_t>(std::hash<std::string>()(
      std::string(reinterpret_cast<const char*>(data), size))));
  brute::FileGraph f;
  f.vertexLines = ids;
  for (auto& [key, prob] : edge) {
    bool flip = rng() & 1;
    f.edgeLines.push_back({flip ? key.second : key.first, flip ? key.first : key.second, prob});
  }
  for (int extra = 0; multi && extra < 8 && k + 1 < size; ++extra, k += 2) {
    const uint8_t kind = data[k], which = data[k + 1];
    if (kind % 4 < 2 && !f.edgeLines.empty()) {
      brute::FileGraph::Line l = f.edgeLines[which % f.edgeLines.size()];
      if (kind % 4 == 1) l.p = probOf(which);
      if (kind & 4) std::swap(l.a, l.b);
      f.edgeLines.push_back(l);
    } else if (kind % 4 == 2) {
      f.edgeLines.push_back({ids[which % n], ids[which % n], probOf(kind)});
    } else if (kind % 4 == 3) {
      f.vertexLines.push_back(ids[which % n]);
    }
  }
  const bool simple = f.simple();
  std::shuffle(f.vertexLines.begin(), f.vertexLines.end(), rng);
  std::shuffle(f.edgeLines.begin(), f.edgeLines.end(), rng);
  const std::string vText = f.vertexText();
  std::string eText;
  for (const brute::FileGraph::Line& l : f.edgeLines) {
    char num[64];
    int form = notations ? int(rng() % 4) : 0;
    if (form == 0) std::snprintf(num, sizeof num, "%.17g", l.p);
    else if (form == 1) std::snprintf(num, sizeof num, "%.17e", l.p);
    else if (form == 2) std::snprintf(num, sizeof num, "%a", l.p);
    else std::snprintf(num, sizeof num, "%.25f", l.p);
    eText += std::to_string(l.a) + "\t" + std::to_string(l.b) + "\t" + num + "\n";
  }

  // The counts each counter must give: from the definition on a simple graph, from the store's rules
  // otherwise (mode 0 then between the smallest and the largest choice of a repeated line's probability).
  auto p = [&](int32_t a, int32_t b) {
    auto it = edge.find({a, b});
    return it == edge.end() ? -1.0 : it->second;
  };
  auto countAt = [&](double at, int mode, brute::Pick pick) {
    return simple ? brute::bicliques(left, right, p, at) : brute::exactCount(f, at, mode, pick);
  };
  // With probabilities that are not multiples of 1/8 the counters may group a product differently; a
  // threshold that close to a product has no single right answer.
  if (coarse)
    for (int mode : {0, 1, 2})
      if (countAt(th - 1e-9, mode, brute::Pick::Low) != countAt(th + 1e-9, mode, brute::Pick::Low) ||
          countAt(th - 1e-9, mode, brute::Pick::High) != countAt(th + 1e-9, mode, brute::Pick::High))
        return "";
  const int64_t want = simple ? brute::bicliques(left, right, p, th) : 0;
  const int64_t certain = simple ? brute::bicliques(left, right, p, th, true) : 0;

  Graph store;
  auto load = [&](bool prune) {
    return readVertices(store, vText.data(), vText.size()).status == ReadStatus::Ok &&
           readEdges(store, eText.data(), eText.size(), prune, th).status == ReadStatus::Ok;
  };
  std::string what = " (t=" + std::to_string(th) + ", " + std::to_string(f.edgeLines.size()) + " edge lines, " +
                     (simple ? "simple)" : "repeated lines or loops)");
  for (const Mode& m : modeTable()) {  // the exact modes, as the driver runs them
    if (!m.exact()) continue;
    const std::string name = std::string(m.banner) + " (mode " + std::to_string(m.mode) + ")";
    if (!load(m.reader == EdgeReader::Thresholded)) return name + ": the graph did not load";
    const RankedGraph ranked = m.order == Order::EdgeProbability ? initialiseEP(store) : initialiseVP(store);
    int64_t got = m.count(ranked, th, {{0, ranked.size()}});
    int64_t low = countAt(th, m.mode, brute::Pick::Low), high = countAt(th, m.mode, brute::Pick::High);
    if (got < low || got > high)
      return name + " counts " + std::to_string(got) + ", brute force " + std::to_string(low) +
             (low == high ? "" : " to " + std::to_string(high)) + what;
  }
  if (!simple) return "";  // the estimators are checked on simple graphs only
  // A sample of the whole population draws every vertex (edge) once: the estimate is the count, up to the
  // rounding of the running mean.
  if (!load(false)) return "the graph did not load";
  std::srand(1);
  auto near = [](long double got, int64_t exact) {
    return std::fabs(static_cast<double>(got - static_cast<long double>(exact))) <= 1e-9 * (1.0 + double(exact));
  };
  const int32_t nv = static_cast<int32_t>(store.vID.size()), ne = static_cast<int32_t>(store.allEdges.size());
  SampleScratch scratch;
  long double got = ubsv(store, th, nv, scratch);
  if (!near(got, want)) return "ubsv of every vertex gives " + std::to_string(double(got)) + ", count " +
                               std::to_string(want) + what;
  got = ubse(store, th, ne, scratch);
  if (!near(got, want)) return "ubse of every edge gives " + std::to_string(double(got)) + ", count " +
                               std::to_string(want) + what;
  got = pesv(store, nv, 1.0, scratch);
  if (!near(got, certain)) return "pesv of every vertex gives " + std::to_string(double(got)) +
                                  ", certain count " + std::to_string(certain) + what;
  got = pese(store, ne, 1.0, scratch);
  if (!near(got, certain)) return "pese of every edge gives " + std::to_string(double(got)) +
                                  ", certain count " + std::to_string(certain) + what;
  return "";
}

}  // namespace fuzzcheck
