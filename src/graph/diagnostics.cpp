/*
 * Turns the results of reading a file into one-line messages and finds the repeats that some of
 * those messages report. Failures and warnings share the same opening, toolName and then the path
 * made printable, and text from the input is escaped so that odd bytes can't disturb the line. The
 * finders work on whole lists after reading: ids by position, edges through the globals allEdges
 * and nodeMap, and ranked edges through the global rankedGraph, which must be filled first.
 */
#include "graph/diagnostics.h"

#include "graph/escape.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

// The pointer itself is not const, so a program can set another name, which messages built
// afterwards begin with.
const char* toolName = "ubcount";

namespace {

constexpr size_t kQuotedBytes = 40;

std::string plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string warningLine(const char* path, const WarningCount& w, const char* one, const char* many) {
  return std::string(toolName) + ": warning: " + printablePath(path) + ": " + plural(w.count, one, many) + ", the first at line " +
         std::to_string(w.firstLine) + " (" + w.detail + ")";
}

}  // namespace

// Quotes the bytes of [b, e), which may hold zero bytes. The limit applies to input bytes before
// escaping, so the result can be longer than 40 characters; 41 bytes give the first 40, the
// closing quote and then "... (41 bytes)".
std::string quoteText(const char* b, const char* e) {
  size_t n = static_cast<size_t>(e - b);
  std::string out = "\"";
  for (size_t i = 0; i < n && i < kQuotedBytes; ++i) appendEscaped(out, static_cast<unsigned char>(b[i]));
  out += '"';
  if (n > kQuotedBytes) out += "... (" + std::to_string(n) + " bytes)";
  return out;
}

std::string quoteText(const std::string& s) { return quoteText(s.data(), s.data() + s.size()); }

std::string printablePath(const char* path) {
  std::string out;
  for (const char* p = path; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // Backslash and quote stay as they are because the path is printed without quotes around it;
    // bytes outside printable ASCII are escaped.
    if (c == '\\' || c == '"' || (c >= 0x20 && c < 0x7F)) out += static_cast<char>(c);
    else appendEscaped(out, c);
  }
  return out;
}

std::string describeFailure(const char* path, FileKind kind, const ReadResult& r) {
  std::string head = std::string(toolName) + ": " + printablePath(path) + ": ";
  // Drops the ": " that ends head to put the line number against the path: "ubcount: e.txt: "
  // becomes "ubcount: e.txt:7: ".
  std::string at = head.substr(0, head.size() - 2) + ":" + std::to_string(r.line) + ": ";
  std::string field = "field " + std::to_string(r.field) + ": ";
  switch (r.fault) {
    case LineFault::Empty: return at + "empty line";
    case LineFault::TooFewFields:
      // Here r.field is printed as a count of fields, not as the position of a bad one.
      return at + (kind == FileKind::Edges ? "fewer than 3 fields (" + std::to_string(r.field) + ")" : "no field");
    case LineFault::NoNumber: return at + field + "no number at its start, " + r.text;
    case LineFault::IdRange: return at + field + "id out of the 32-bit range, " + r.text;
    case LineFault::ProbRange: return at + field + "probability out of the range of a double, " + r.text;
    case LineFault::UnknownVertex: return at + field + "vertex " + r.text + " is not in the vertex file";
    case LineFault::TooLong: return at + "line too long to hold";
    case LineFault::TooManyVertices: return head + "more than 2147483647 distinct vertex ids";
    case LineFault::SystemError: return head + std::strerror(r.error);
    case LineFault::None: break;
  }
  return head + "cannot be read";
}

std::vector<std::string> describeWarnings(const char* path, const ReadResult& r) {
  std::vector<std::string> lines;
  const ReadWarnings& w = r.warnings;
  if (w.repeatedIds.count) lines.push_back(warningLine(path, w.repeatedIds, "repeated vertex id", "repeated vertex ids"));
  if (w.repeatedEdges.count) lines.push_back(warningLine(path, w.repeatedEdges, "repeated edge", "repeated edges"));
  if (w.loops.count) lines.push_back(warningLine(path, w.loops, "loop", "loops"));
  if (w.trailingText.count)
    lines.push_back(warningLine(path, w.trailingText, "number with text after it", "numbers with text after them"));
  return lines;
}

// Needs one id per file line, in file order, since position k is reported as line k + 1. An id
// given three times is noted twice.
WarningCount findRepeatedIds(const std::vector<VertexId>& ids) {
  WarningCount w;
  std::unordered_set<VertexId> seen;
  seen.reserve(ids.size());
  for (size_t k = 0; k < ids.size(); ++k)
    if (!seen.insert(ids[k]).second) w.note(k + 1, "vertex " + std::to_string(ids[k]));
  return w;
}

WarningCount findRepeatedEdges(const std::vector<char>& marked, const std::vector<SkippedRun>& skipped) {
  WarningCount w;
  std::unordered_set<uint64_t> seen;
  auto run = skipped.begin();
  uint64_t skippedBefore = 0;  // lines skipped before edge k
  for (size_t k = 0; k < allEdges.size(); ++k) {
    for (; run != skipped.end() && run->edgesBefore <= k; ++run) skippedBefore += run->lines;
    const Edge& e = allEdges[k];
    if (!marked[e.n1] || !marked[e.n2]) continue;
    // Smaller index first, so that an edge given in either direction has the same 64-bit key.
    uint32_t a = static_cast<uint32_t>(std::min(e.n1, e.n2)), b = static_cast<uint32_t>(std::max(e.n1, e.n2));
    if (seen.insert(uint64_t(a) << 32 | b).second) continue;
    w.note(k + 1 + skippedBefore,
           "vertices " + std::to_string(nodeMap.ids[e.n1]) + " and " + std::to_string(nodeMap.ids[e.n2]));
  }
  return w;
}

// Returns the surplus copies but appends each repeated pair once, without clearing pairs. Reading
// only upper parts meets an edge once, from its lower rank.
uint64_t repeatedRankedEdges(std::vector<std::pair<Rank, Rank>>& pairs) {
  const RankedGraph& g = rankedGraph;
  uint64_t count = 0;
  for (Rank r = 0; r < g.size(); ++r) {
    // The upper part of row r: the loops at r (two entries each), then the higher ranks, ascending.
    ListPosition k = g.split(r);
    const ListPosition e = g.end(r);
    uint64_t self = 0;
    for (; k < e && g.nbr[k] == r; ++k) ++self;
    // Two entries make one loop, so 6 entries are 3 copies and add 6 / 2 - 1 = 2.
    if (self > 2) {
      count += self / 2 - 1;
      pairs.emplace_back(r, r);
    }
    for (; k < e; ++k) {
      uint64_t run = 1;
      // Equal neighbours must be adjacent. The scan stops on the run's last entry, so g.nbr[k]
      // still names the neighbour below.
      while (k + 1 < e && g.nbr[k + 1] == g.nbr[k]) {
        ++run;
        ++k;
      }
      if (run > 1) {
        count += run - 1;
        pairs.emplace_back(r, g.nbr[k]);
      }
    }
  }
  return count;
}
