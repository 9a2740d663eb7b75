// What a reader of a text file reports: its status, the line and field at fault, and the warnings of a
// file that is read as documented but is almost always a mistake.
//
// Callers: the graph readers (graph/load.h) fill a ReadResult; messages/messages.h turns one into the
// lines on standard error. Plain types only: this header includes nothing of the project.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Outcome of a reader. On a failure `line` is the 1-based number of the offending line (0 when the file
// could not be opened), and the fields after it say what is wrong with it (messages/messages.h turns
// them into the detail line). On success `warnings` holds what the file has that is read as documented
// but is almost always a mistake.
enum class ReadStatus { Ok, CannotOpen, BadLine, UnknownVertex, Shrank };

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
  Shrank,           // a regular file ended before its size found at open: see `shrank`
};

// Where a regular file ended that was shorter, as it was read, than its size when it was opened.
struct FileShrink {
  uint64_t readTo = 0;      // the bytes it had when a read found its end
  uint64_t sizeAtOpen = 0;  // its size when it was opened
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

// The line of the stored edge at position `edge` (0-based) of an edge file whose skipped lines are
// `skipped` (in file order): its position plus the lines skipped before it.
inline uint64_t lineOfEdge(uint64_t edge, const std::vector<SkippedRun>& skipped) {
  uint64_t line = edge + 1;
  for (const SkippedRun& run : skipped) {
    if (run.edgesBefore > edge) break;
    line += run.lines;
  }
  return line;
}

struct ReadResult {
  ReadStatus status = ReadStatus::Ok;
  uint64_t line = 0;
  LineFault fault = LineFault::None;
  int field = 0;      // 1-based
  std::string text;   // the offending field, or the unknown id
  int error = 0;      // errno, for SystemError
  FileShrink shrank;  // for Shrank
  ReadWarnings warnings;
  // An edge reader that leaves the lists to rankGraph: the runs of lines it skipped, from which rankGraph
  // numbers the line of the first repeated edge.
  std::vector<SkippedRun> skipped;
};
