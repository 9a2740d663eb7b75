// The readers of the two input files, filling a Graph (graph.h).
//
// Callers: the driver (one Graph per run), the tests and the fuzz checks. Each file is opened once and read
// once, so pipes, FIFOs and /dev/stdin work as any file does; the text layer (src/text) cuts it into lines
// and fields, and the edge reader parses blocks of lines on all workers (src/parallel): a regular file's
// blocks read by the workers at their offsets, a pipe's stretches read front to back by a thread of their
// own while the workers parse the stretches before. What a
// reader reports (ReadResult) is in text/read_result.h, turned into messages by messages/messages.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graph/graph.h"
#include "text/read_result.h"

// When set, the file readers call it after every block they read with the bytes read so far and the
// file's size (0 when the size is not known, as for a pipe); the driver shows a progress line with it.
extern void (*loadProgress)(uint64_t done, uint64_t total);

// What an edge reader does with the neighbour lists: build them in id order, or leave them to rankGraph.
enum class EdgeLists { ById, Deferred };

// Vertex reader: fills g.vID and the vertex table from the vertex file (g is emptied first). Field 1 of
// each line is the id.
ReadResult initialiseID(Graph& g, const char* filename);
// Full edge reader: every line "id1 TAB id2 TAB probability" becomes an edge of g, whose vertex table
// initialiseID filled. Sets g.maxT, fills g.allEdges and (EdgeLists::ById) the neighbour lists, leaving
// every list in ascending neighbour order.
ReadResult initialiseEdge(Graph& g, const char* filename, EdgeLists lists = EdgeLists::ById);
// Thresholded edge reader: as initialiseEdge, but a line whose probability is below t is skipped before
// its ids are looked up.
ReadResult initialiseEdgePrune(Graph& g, const char* filename, double t, EdgeLists lists = EdgeLists::ById);

// The same readers over text already in memory (the tests and the fuzz checks): prune as
// initialiseEdgePrune at threshold t.
ReadResult readVertices(Graph& g, const char* text, size_t size);
ReadResult readEdges(Graph& g, const char* text, size_t size, bool prune, double t,
                     EdgeLists lists = EdgeLists::ById);
// The vertex reader's table from ids already in memory, in vertex order (graph/from_arrays.h): g.vID and
// the vertex table, with the repeated ids as the reader finds them (numbered from 1 by position).
ReadResult readVertexIds(Graph& g, std::vector<VertexId> ids);

// How the edge readers cut their input. A file is read `readBytes` at a time (0: the default; a regular
// file 4 MiB per worker, at most 64 MiB, by the workers at their offsets; a pipe 4 MiB, or 1 MiB per worker
// when that is more, up to three reads held at once); each stretch of whole lines read (text in memory is
// one stretch)
// is cut at line starts into blocks of at least `minBlockBytes` (0: the default, 64 KiB), at most 4 per
// worker, which the workers parse at once and which are then joined in file order. The tests make both
// tiny, so that small inputs take many reads and many blocks.
void setEdgeBlockSizes(size_t readBytes, size_t minBlockBytes);
