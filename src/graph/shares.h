// Reading an edge file in shares: several readers (the processes of a run over a cluster) each read the
// lines of one part of the file's bytes, and the parts are then joined as if one reader had read them all.
//
// Callers: the cluster layer (src/cluster), which moves the shares' edges and outcomes between processes;
// the tests. A part is cut at line starts (the first line start at or after its share of the bytes), so
// every line is read by exactly one part; a file that is not a regular file (a pipe) is read whole by
// part 0. Defined in load.cpp, beside the whole-file reader, whose parsing and joining they reuse.
#pragma once

#include <cstddef>
#include <vector>

#include "graph/graph.h"
#include "graph/load.h"
#include "text/read_result.h"

// What reading one share gives besides its edges: its outcome, line numbers and warnings counted from the
// share's first line (a failure is the share's first failing line); the runs of lines skipped below t
// (edge positions from the share's first edge, a run after its last edge included); its largest
// probability; the number of edges it stored.
struct EdgeShare {
  ReadResult r;
  std::vector<SkippedRun> skipped;
  double maxT = 0;
  size_t edges = 0;
};

// Empties the edges of g (whose vertex table initialiseID filled) and reads part `part` of `parts`
// (0 <= part < parts) of the edge file, with the full (prune false) or the thresholded reader at t,
// leaving its edges alone in g.allEdges. The neighbour lists are not built.
EdgeShare readEdgeShare(Graph& g, const char* filename, bool prune, double t, int part, int parts);

// Joins the shares of every part, in order, once g.allEdges holds all their edges in order: numbers their
// lines, adds up their warnings, sets g.maxT and finishes the store as the whole-file reader does (with
// `lists`). The outcome is the whole-file reader's: the first failing share's failure, its line number
// counted from the file's start.
ReadResult joinEdgeShares(Graph& g, const std::vector<EdgeShare>& shares, EdgeLists lists);
