// Graph store and input readers.
//
// The store holds the uncertain bipartite graph of one run in process-wide tables that the readers fill
// once and every algorithm then reads:
//   vID       the vertex order: one entry per line of the vertex file, in file order, repeats included;
//   nodeMap   the vertex table: one vertex per distinct id, with its neighbour list;
//   allEdges  one record per accepted edge line, in file order;
//   t, maxT   the threshold (set by the driver) and the largest accepted probability.
//
// Vertices are numbered densely, 0 .. n-1, in ascending id order ("vertex index"). Because index order is
// id order, everything that the tool orders or compares by id it can order or compare by index. vID,
// allEdges and the neighbour lists hold indices; nodeMap.ids turns an index back into its id.
//
// The neighbour lists are one compressed array: the list of vertex i is entries [offsets[i], offsets[i+1]).
// After loading every list is in ascending neighbour order. The exact counters do not use these lists: their
// readers leave the lists unbuilt (EdgeLists::Deferred) and rankGraph builds the counters' own lists, in
// priority-rank numbering, straight from allEdges. The primitives over the lists (the merge of two lists,
// the end of an edge that a local count walks) are in graph/lists.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The kinds of integer of the store. They are plain integers (the arrays hold millions of them); the names
// say which kind a field or a parameter holds.
using VertexId = int32_t;     // a vertex as the files name it: any signed 32-bit number
using VertexIndex = int32_t;  // a vertex of the store: 0 .. n-1, in ascending id order
using Rank = int32_t;         // a vertex by priority, 0 .. n-1, lowest first: the exact counters' numbering
using ListPosition = uint64_t;  // an entry of the neighbour arrays (NodeMap::adj, RankedGraph::nbr and prob)

// One accepted edge line: its two endpoint indices and its existence probability.
struct Edge {
  VertexIndex n1;
  VertexIndex n2;
  double prob;
};

// One neighbour-list entry: the vertex at the other end of the edge (its index) and the edge's
// probability. Packed to 12 bytes; the lists take most of the store's memory.
struct __attribute__((packed)) Adj {
  VertexIndex v;
  double p;
};

// Orders neighbour-list entries by neighbour, ascending; probabilities take no part.
struct PairComp {
  bool operator()(const Adj& a, const Adj& b) const { return a.v < b.v; }
};

// An allocator whose resize leaves new elements uninitialised (they are written right after), sparing a
// pass of zeroes over the largest array of the store.
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};

// Asks the system to back the whole huge pages inside [p, p + bytes) with huge pages (call before the
// memory is touched), and to take back the whole pages inside [p, p + bytes), whose content is then lost.
// The standard library can ask for neither, hence madvise; it is advice only (where the system has no huge
// pages, nothing changes).
void adviseHugePages(const void* p, size_t bytes);
void releasePages(const void* p, size_t bytes);

// The vertex table: an array indexed by vertex index (not an associative map), with the id -> index lookup.
struct NodeMap {
  std::vector<VertexId> ids;          // index -> id, strictly ascending (after rankGraph: rank -> id)
  std::vector<ListPosition> offsets;  // size n + 1 once edges are loaded
  std::vector<Adj, UninitAllocator<Adj>> adj;  // all neighbour lists, back to back

  VertexIndex size() const { return static_cast<VertexIndex>(ids.size()); }
  // The index of vertex `id`, or -1 when the vertex file did not name it.
  VertexIndex find(VertexId id) const;
  uint32_t degree(VertexIndex i) const { return static_cast<uint32_t>(offsets[i + 1] - offsets[i]); }
  const Adj* begin(VertexIndex i) const { return adj.data() + offsets[i]; }
  const Adj* end(VertexIndex i) const { return adj.data() + offsets[i + 1]; }
  Adj* begin(VertexIndex i) { return adj.data() + offsets[i]; }
  Adj* end(VertexIndex i) { return adj.data() + offsets[i + 1]; }

  // id -> index lookup: plain arithmetic when the ids are lo .. lo + n - 1, a direct table over
  // [lo, lo + direct.size()) when they are dense enough, otherwise an open-addressing hash table.
  VertexId lo = 0;
  bool identity = false;
  std::vector<VertexIndex> direct;  // id - lo -> index, or -1
  std::vector<uint64_t> hashed;  // (index << 32) | uint32 id, or kEmpty
  static constexpr uint64_t kEmpty = ~uint64_t(0);

  // Facts about the lists, set when they are built, that let the local counts of an edge take shortcuts:
  // the sum of the degrees of each vertex's neighbours (the work of walking a vertex's wedges); whether no
  // list names a vertex twice (no repeated edge, no loop); whether every probability lies in [0, 1] or is
  // not a number.
  std::vector<uint64_t> neighbourDegrees;
  bool simple = true;
  bool unitProbabilities = true;
};

// The neighbour lists of the exact counters, numbered by priority rank: rank 0 is the vertex of lowest
// priority (smallest degree, then smallest id), rank n - 1 the highest. Row r is the list of the vertex of
// rank r, entries [begin(r), end(r)) of nbr (neighbour ranks) and prob (probabilities). The entries before
// split(r) name lower ranks; from split(r) on come the entries naming r itself (a loop) and then the
// higher ranks, in ascending rank. rankGraph leaves the lower part in ascending rank too (the exact
// counters' initialiseEP then puts it in descending probability). A row's three bounds stand side by side
// in `bounds`, so that a walk entering a row finds them in one cache line.
struct RankedGraph {
  std::vector<ListPosition> bounds;  // begin(r) = bounds[2r], split(r) = bounds[2r + 1], end(r) = bounds[2r + 2]
  std::vector<Rank, UninitAllocator<Rank>> nbr;
  std::vector<double, UninitAllocator<double>> prob;
  bool hasNaN = false;  // some probability is not a number

  Rank size() const { return bounds.empty() ? 0 : static_cast<Rank>(bounds.size() / 2); }
  ListPosition begin(Rank r) const { return bounds[2 * static_cast<size_t>(r)]; }
  ListPosition split(Rank r) const { return bounds[2 * static_cast<size_t>(r) + 1]; }
  ListPosition end(Rank r) const { return bounds[2 * static_cast<size_t>(r) + 2]; }
  uint64_t degree(Rank r) const { return end(r) - begin(r); }
};

extern std::vector<VertexIndex> vID;  // the vertex order as vertex indices (ranks after rankGraph), not ids
extern NodeMap nodeMap;              // the vertex table: an array by index, not an associative map
extern RankedGraph rankedGraph;
extern std::vector<Edge, UninitAllocator<Edge>> allEdges;
extern double t;
extern double maxT;

// Outcome of a reader. On a failure `line` is the 1-based number of the offending line (0 when the file
// could not be opened), and the fields after it say what is wrong with it (graph/diagnostics.h turns
// them into the detail line). On success `warnings` holds what the file has that is read as documented
// but is almost always a mistake.
enum class ReadStatus { Ok, CannotOpen, BadLine, UnknownVertex };

// Why a line (or the file) could not be read.
enum class LineFault {
  None,
  Empty,            // an empty line
  TooFewFields,     // fewer fields than the format needs; `field` is the number found
  NoNumber,         // field `field` has no number at its start; `text` is the field
  IdRange,          // field `field` holds an id outside the signed 32-bit range; `text` is the field
  ProbRange,        // field `field` holds a probability that overflows a double; `text` is the field
  UnknownVertex,    // field `field` names vertex `text`, which the vertex file does not list
  TooLong,          // a line too long to hold in memory
  TooManyVertices,  // more distinct vertex ids than 32-bit indices can number
  SystemError,      // the file could not be opened or read: errno in `error`
};

// One kind of warning: how many lines have it, the first one's line number and a word about it.
struct WarningCount {
  uint64_t count = 0;
  uint64_t firstLine = 0;
  std::string detail;  // e.g. the repeated id, or the field and its text
  void note(uint64_t line, std::string&& what) {
    if (count++ == 0) {
      firstLine = line;
      detail = std::move(what);
    }
  }
};

struct ReadWarnings {
  WarningCount repeatedIds;    // vertex file: a line whose id an earlier line gave
  WarningCount repeatedEdges;  // edge file: a stored edge whose pair of ids (either order) an earlier one has
  WarningCount loops;          // edge file: a stored edge whose two ids are equal
  WarningCount trailingText;   // a field read as a number with text after the number
};

// A run of edge lines that the thresholded reader skipped (probability below t): how many edges were
// stored before it and how many lines it has. Turns an edge's position into its line number.
struct SkippedRun {
  size_t edgesBefore;
  uint64_t lines;
};

struct ReadResult {
  ReadStatus status = ReadStatus::Ok;
  uint64_t line = 0;
  LineFault fault = LineFault::None;
  int field = 0;      // 1-based
  std::string text;   // the offending field, or the unknown id
  int error = 0;      // errno, for SystemError
  ReadWarnings warnings;
  // An edge reader that leaves the lists to rankGraph: the runs of lines it skipped, from which rankGraph
  // numbers the line of the first repeated edge.
  std::vector<SkippedRun> skipped;
};

// When set, the file readers call it after every block they read with the bytes read so far and the
// file's size (0 when the size is not known, as for a pipe); the driver shows a progress line with it.
extern void (*loadProgress)(uint64_t done, uint64_t total);

// What an edge reader does with the neighbour lists: build them in id order, or leave them to rankGraph.
enum class EdgeLists { ById, Deferred };

// Vertex reader: fills vID and the vertex table from the vertex file. Field 1 of each line is the id.
ReadResult initialiseID(const char* filename);
// Full edge reader: every line "id1 TAB id2 TAB probability" becomes an edge. Sets maxT, fills allEdges
// and (EdgeLists::ById) the neighbour lists, leaving every list in ascending neighbour order.
ReadResult initialiseEdge(const char* filename, EdgeLists lists = EdgeLists::ById);
// Thresholded edge reader: as initialiseEdge, but a line whose probability is below t is skipped before
// its ids are looked up.
ReadResult initialiseEdgePrune(const char* filename, EdgeLists lists = EdgeLists::ById);

// The same readers over text already in memory (used by the tests).
ReadResult readVertices(const char* text, size_t size);
ReadResult readEdges(const char* text, size_t size, bool prune, EdgeLists lists = EdgeLists::ById);

// How the edge readers cut their input. A file is read `readBytes` at a time (0: the default, 4 MiB, or
// 1 MiB per worker when that is more); each stretch of whole lines read (text in memory is one stretch)
// is cut at line starts into blocks of at least `minBlockBytes` (0: the default, 64 KiB), at most 4 per
// worker, which the workers parse at once and which are then joined in file order. The tests make both
// tiny, so that small inputs take many reads and many blocks.
void setEdgeBlockSizes(size_t readBytes, size_t minBlockBytes);

// The ordering pass of the exact counters: ranks the vertices by priority with one counting sort by
// (degree, id), builds rankedGraph from allEdges directly in rank numbering, turns vID into ranks (order
// and repeats kept) and nodeMap.ids into rank -> id. Releases allEdges and the id-ordered lists, which
// nothing reads afterwards; nodeMap.find no longer answers. Peak memory stays near 28 bytes per edge: the
// edge list is given back as it is read.
//
// Returns the repeated edges (a stored edge whose pair of vertices, in either order, an earlier one has):
// their number and the first one's line and ids as written, the line numbered from its position in
// allEdges and the runs of lines the reader skipped (`skipped`, from its ReadResult). Found on the way,
// where the rows put the copies of an edge side by side: the file is not read again.
WarningCount rankGraph(const std::vector<SkippedRun>& skipped);

// Empties the whole store and resets t and maxT to 0.
void clearGraph();
