// What the readers tell the user: the detail line of a file that cannot be read and the warnings of a
// file that is read as documented but is almost always a mistake (repeated vertex ids, repeated edges,
// loops, numbers with text after them).
//
// The readers (graph.cpp) fill a ReadResult; the driver prints describeFailure and describeWarnings on
// standard error. The finders below run only when the cheap tests of the readers have seen a repeat, so
// a clean file costs nothing for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph.h"

enum class FileKind { Vertices, Edges };

// The tool's name, which begins every line it writes on standard error ("ubcount" unless a tool sets
// its own).
extern const char* toolName;

// Text from a file or the command line, fit for one line of standard error: in double quotes, with
// backslash, double quote and every byte that is not printable ASCII escaped (\t, \r, \n, \xEF, ...),
// and cut after 40 bytes ("..." and the length follow).
std::string quoteText(const char* b, const char* e);
std::string quoteText(const std::string& s);
// A path as the user gave it, with non-printing bytes escaped as in quoteText but not quoted or cut.
std::string printablePath(const char* path);

// "ubcount: PATH:LINE: reason" for a line that cannot be read, "ubcount: PATH: reason" for a file that
// cannot be opened or read. Only for a result whose status is not Ok.
std::string describeFailure(const char* path, FileKind kind, const ReadResult& r);
// One "ubcount: warning: PATH: ..." line per kind of warning that the file has: the number of cases,
// the first one's line number and what it is. None for a clean file.
std::vector<std::string> describeWarnings(const char* path, const ReadResult& r);

// A run of edge lines that the thresholded reader skipped (probability below t): how many edges were
// stored before it and how many lines it has. Turns an edge's position into its line number.
struct SkippedRun {
  size_t edgesBefore;
  uint64_t lines;
};

// The vertex lines (ids in file order) whose id an earlier line gave: their number, the first one.
WarningCount findRepeatedIds(const std::vector<VertexId>& ids);
// The stored edges of allEdges whose pair of vertices (in either order) an earlier edge has: their
// number and the first one. Only edges between vertices marked in `marked` (a vertex whose list names a
// neighbour twice) can be such edges.
WarningCount findRepeatedEdges(const std::vector<char>& marked, const std::vector<SkippedRun>& skipped);

// After rankGraph (modes 0 to 2, whose readers leave the lists to it): the number of edges of
// rankedGraph whose pair of vertices an earlier edge has, each repeated pair put into `pairs` once (as
// ranks). One pass over the upper part of every row, which holds each edge once, in rank order.
uint64_t repeatedRankedEdges(std::vector<std::pair<Rank, Rank>>& pairs);
// The same as a warning: the number from repeatedRankedEdges, and, when there are any, the first one's
// line and ids, found by reading the edge file again up to it (`prune` as the reader that loaded it).
// Defined in graph.cpp, beside the readers.
WarningCount findRankedRepeats(const char* filename, bool prune);
