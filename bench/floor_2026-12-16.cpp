// ubfloor-2026-12-16: the floor as it stood on 2026-12-16, kept unchanged as the yardstick of the exact
// modes' targets ("at most 0.7 times this floor's wall time"). bench/floor.cpp may improve; this one does
// not. Build target ubfloor-2026-12-16.
//
//   ubfloor-2026-12-16 VERTEXFILE EDGEFILE
//
// What follows is the floor's own description.
//
//
// Reads the same two files as ubcount (a vertex id at the start of each vertex line; two ids at the start
// of each edge line, the rest of the line ignored), takes every edge as present, and counts the
// butterflies. It prints:
//   Vertices: n / Edges: m / Wedges: w / Butterflies: b / Load Time: ms / Count Time: ms
// (w is the number of wedges walked, the work of the count.) The benchmark reports every exact mode of
// ubcount at t = 0 as a multiple of Load Time + Count Time.
//
// Method: vertices are ranked by (degree, id) ascending and renamed by rank; every neighbour list is
// sorted ascending. From each start vertex u, for every lower-ranked neighbour v and every neighbour w of
// v ranked below u, the wedge u-v-w adds one to a dense counter of w (a touched list remembers which
// counters to sum and clear); then each far vertex w with c wedges closes C(c, 2) butterflies. Every
// butterfly is counted once, from its highest-ranked vertex.
//
// Assumes a simple graph: a repeated edge counts as two edges, a loop is dropped, and a repeated id in
// the vertex file is read once.
// Ids are signed 32-bit; an edge naming an id absent from the vertex file is an error.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include <string.h>    // memrchr
#include <sys/mman.h>  // madvise

namespace {

[[noreturn]] void fail(const char* what, const char* path, uint64_t line) {
  if (line) {
    std::fprintf(stderr, "ubfloor: %s: %s at line %" PRIu64 "\n", path, what, line);
  } else {
    std::fprintf(stderr, "ubfloor: %s: %s\n", path, what);
  }
  std::exit(1);
}

// Allocator of the large arrays: blocks of 2 MiB or more are aligned to and backed by huge pages, which
// saves most page faults while they are filled and most TLB misses in the count (ubcount does the same).
template <class T>
struct HugeAllocator {
  using value_type = T;
  static constexpr size_t kHuge = size_t{1} << 21;
  HugeAllocator() = default;
  template <class U>
  HugeAllocator(const HugeAllocator<U>&) {}
  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kHuge) return static_cast<T*>(::operator new(bytes));
    void* p = std::aligned_alloc(kHuge, (bytes + kHuge - 1) & ~(kHuge - 1));
    if (!p) throw std::bad_alloc();
    madvise(p, bytes, MADV_HUGEPAGE);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) {
    if (n * sizeof(T) < kHuge) {
      ::operator delete(p);
    } else {
      std::free(p);
    }
  }
  template <class U>
  bool operator==(const HugeAllocator<U>&) const { return true; }
};
template <class T>
using Big = std::vector<T, HugeAllocator<T>>;

// Reads a signed integer after optional blanks; returns false when no digit follows.
bool readInt(const char*& p, int64_t& value) {
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  int64_t v = 0;
  while (*p >= '0' && *p <= '9' && v < (int64_t{1} << 40)) v = v * 10 + (*p++ - '0');
  value = negative ? -v : v;
  return true;
}

// Calls onLine(start, lineNumber) for every line of the file, reading it in blocks of a megabyte.
// Every line handed over ends with a line feed (one is supplied after a last line without one).
template <class OnLine>
void forEachLine(const char* path, OnLine onLine) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) fail("cannot open", path, 0);
  std::vector<char> buf(1 << 20);
  size_t have = 0;
  uint64_t line = 0;
  for (;;) {
    if (have == buf.size()) buf.resize(2 * buf.size());  // a line longer than the block
    const size_t got = std::fread(buf.data() + have, 1, buf.size() - have, f);
    const bool atEnd = got == 0;
    have += got;
    if (atEnd) {
      if (have == 0) break;
      if (buf[have - 1] != '\n') {
        if (have == buf.size()) buf.resize(buf.size() + 1);
        buf[have++] = '\n';
      }
    }
    const char* p = buf.data();
    const char* lastFeed = static_cast<const char*>(memrchr(p, '\n', have));
    if (!lastFeed) continue;
    while (p <= lastFeed) {
      onLine(p, ++line);
      p = static_cast<const char*>(std::memchr(p, '\n', lastFeed + 1 - p)) + 1;
    }
    have = buf.data() + have - p;
    std::memmove(buf.data(), p, have);
    if (atEnd) break;
  }
  std::fclose(f);
}

// id -> dense index, ascending by id: a direct table when the ids are compact, else binary search.
struct IdMap {
  std::vector<int32_t> ids;
  int64_t lo = 0;
  std::vector<int32_t> direct;

  void build() {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids.empty()) return;
    lo = ids.front();
    const int64_t span = static_cast<int64_t>(ids.back()) - lo + 1;
    if (span <= 4 * static_cast<int64_t>(ids.size()) + 1024) {
      direct.assign(span, -1);
      for (size_t i = 0; i < ids.size(); ++i) direct[ids[i] - lo] = static_cast<int32_t>(i);
    }
  }
  int32_t find(int64_t id) const {
    if (!direct.empty()) {
      const int64_t k = id - lo;
      return k >= 0 && k < static_cast<int64_t>(direct.size()) ? direct[k] : -1;
    }
    const auto it = std::lower_bound(ids.begin(), ids.end(), id);
    return it != ids.end() && *it == id ? static_cast<int32_t>(it - ids.begin()) : -1;
  }
};

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ubfloor VERTEXFILE EDGEFILE\n");
    return 2;
  }
  const auto loadStart = std::chrono::steady_clock::now();

  IdMap map;
  forEachLine(argv[1], [&](const char* p, uint64_t line) {
    int64_t id;
    if (!readInt(p, id) || id < INT32_MIN || id > INT32_MAX) fail("no vertex id", argv[1], line);
    map.ids.push_back(static_cast<int32_t>(id));
  });
  map.build();
  const int32_t n = static_cast<int32_t>(map.ids.size());

  // Edges as index pairs, then neighbour lists in a compressed array.
  // Reserved for the shortest possible lines; pages never written cost nothing.
  Big<int32_t> src, dst;
  std::error_code sizeError;
  const uintmax_t bytes = std::filesystem::file_size(argv[2], sizeError);
  if (!sizeError) {
    src.reserve(bytes / 6 + 1);
    dst.reserve(bytes / 6 + 1);
  }
  forEachLine(argv[2], [&](const char* p, uint64_t line) {
    int64_t a, b;
    if (!readInt(p, a) || !readInt(p, b)) fail("not an edge line", argv[2], line);
    const int32_t i = map.find(a), j = map.find(b);
    if (i < 0 || j < 0) fail("edge names a vertex missing from the vertex file", argv[2], line);
    if (i != j) {
      src.push_back(i);
      dst.push_back(j);
    }
  });
  const size_t m = src.size();

  // Rank by (degree, id) ascending: a stable counting sort by degree over id-ordered indices.
  Big<uint32_t> degree(n, 0);
  for (size_t e = 0; e < m; ++e) {
    ++degree[src[e]];
    ++degree[dst[e]];
  }
  uint32_t maxDegree = 0;
  for (uint32_t d : degree) maxDegree = std::max(maxDegree, d);
  std::vector<uint32_t> firstOfDegree(static_cast<size_t>(maxDegree) + 2, 0);
  for (uint32_t d : degree) ++firstOfDegree[d + 1];
  for (size_t d = 1; d < firstOfDegree.size(); ++d) firstOfDegree[d] += firstOfDegree[d - 1];
  Big<int32_t> rank(n);
  for (int32_t v = 0; v < n; ++v) rank[v] = static_cast<int32_t>(firstOfDegree[degree[v]]++);

  // Lists in rank numbering: first unsorted, then redistributed in ascending order of the owner rank,
  // which leaves every list sorted.
  Big<uint64_t> offset(static_cast<size_t>(n) + 1, 0);
  for (int32_t v = 0; v < n; ++v) offset[rank[v] + 1] = degree[v];
  for (int32_t r = 0; r < n; ++r) offset[r + 1] += offset[r];
  Big<int32_t> unsorted(2 * m);
  Big<int32_t> adj;
  {
    Big<uint64_t> fill(offset.begin(), offset.end() - 1);
    for (size_t e = 0; e < m; ++e) {
      const int32_t a = rank[src[e]], b = rank[dst[e]];
      unsorted[fill[a]++] = b;
      unsorted[fill[b]++] = a;
    }
    Big<int32_t>().swap(src);
    Big<int32_t>().swap(dst);
    adj.resize(2 * m);
    std::copy(offset.begin(), offset.end() - 1, fill.begin());
    for (int32_t a = 0; a < n; ++a) {
      for (uint64_t k = offset[a]; k < offset[a + 1]; ++k) adj[fill[unsorted[k]]++] = a;
    }
  }
  Big<int32_t>().swap(unsorted);
  const double loadMs = msSince(loadStart);

  const auto countStart = std::chrono::steady_clock::now();
  Big<uint32_t> wedgesTo(n, 0);
  std::vector<int32_t> touched;
  uint64_t butterflies = 0, wedges = 0;
  for (int32_t u = 0; u < n; ++u) {
    for (uint64_t i = offset[u]; i < offset[u + 1] && adj[i] < u; ++i) {
      const int32_t v = adj[i];
      for (uint64_t j = offset[v]; j < offset[v + 1] && adj[j] < u; ++j) {
        const int32_t w = adj[j];
        if (wedgesTo[w]++ == 0) touched.push_back(w);
      }
    }
    for (int32_t w : touched) {
      const uint64_t c = wedgesTo[w];
      wedges += c;
      butterflies += c * (c - 1) / 2;
      wedgesTo[w] = 0;
    }
    touched.clear();
  }
  const double countMs = msSince(countStart);

  std::printf("Vertices: %d\nEdges: %zu\nWedges: %" PRIu64 "\nButterflies: %" PRIu64
              "\nLoad Time: %.0f\nCount Time: %.0f\n",
              n, m, wedges, butterflies, loadMs, countMs);
  return 0;
}
