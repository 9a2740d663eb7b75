// What the readers tell the user: the detail line of a file that cannot be read and the warnings of a
// file that is read as documented but is almost always a mistake (repeated vertex ids, repeated edges,
// loops, numbers with text after them).
//
// The readers (graph/load.cpp) fill a ReadResult (text/read_result.h); the driver prints describeFailure
// and describeWarnings on standard error; the readers quote a field with quoteText. A leaf: it includes
// only the plain types of text/read_result.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "text/read_result.h"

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
// The same for arrays in memory named `what` (graph/from_arrays.h), the first case at its position
// ("position N", from 0) instead of its line: "ubcount: warning: edges: 1 loop, the first at position 4 (...)".
std::vector<std::string> describeArrayWarnings(const char* what, const ReadResult& r);
