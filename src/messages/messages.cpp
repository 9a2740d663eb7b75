#include "messages/messages.h"

#include "text/escape.h"

#include <algorithm>
#include <cstring>

const char* toolName = "ubcount";

namespace {

constexpr size_t kQuotedBytes = 40;

std::string plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Where the first case is: "line N" of a file, or "position N - 1" of arrays in memory (numbered from 0).
enum class At { Line, Position };

std::string warningLine(const char* path, const WarningCount& w, const char* one, const char* many, At at) {
  const std::string where = at == At::Line ? "line " + std::to_string(w.firstLine) : "position " + std::to_string(w.firstLine - 1);
  return std::string(toolName) + ": warning: " + printablePath(path) + ": " + plural(w.count, one, many) + ", the first at " +
         where + " (" + w.detail + ")";
}

std::vector<std::string> warningLines(const char* path, const ReadResult& r, At at) {
  std::vector<std::string> lines;
  const ReadWarnings& w = r.warnings;
  if (w.repeatedIds.count) lines.push_back(warningLine(path, w.repeatedIds, "repeated vertex id", "repeated vertex ids", at));
  if (w.repeatedEdges.count) lines.push_back(warningLine(path, w.repeatedEdges, "repeated edge", "repeated edges", at));
  if (w.loops.count) lines.push_back(warningLine(path, w.loops, "loop", "loops", at));
  if (w.trailingText.count)
    lines.push_back(warningLine(path, w.trailingText, "number with text after it", "numbers with text after them", at));
  return lines;
}

}  // namespace

std::string quoteText(const char* b, const char* e) {
  size_t n = static_cast<size_t>(e - b);
  std::string out = "\"";
  // The limit counts input bytes, so escapes can make the result longer than 40 characters. An
  // input of 41 bytes gives its first 40, then "... (41 bytes)" outside the quotes.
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
    if (c == '\\' || c == '"' || (c >= 0x20 && c < 0x7F)) out += static_cast<char>(c);
    else appendEscaped(out, c);
  }
  return out;
}

std::string describeFailure(const char* path, FileKind kind, const ReadResult& r) {
  std::string head = std::string(toolName) + ": " + printablePath(path) + ": ";
  std::string at = head.substr(0, head.size() - 2) + ":" + std::to_string(r.line) + ": ";
  std::string field = "field " + std::to_string(r.field) + ": ";
  switch (r.fault) {
    case LineFault::Empty: return at + "empty line";
    case LineFault::TooFewFields:
      if (kind == FileKind::Vertices) return at + "no field";
      // One field: the line has no tab at all, as in a file split by spaces or one not converted yet.
      return at + "fewer than 3 fields (" + std::to_string(r.field) + ")" +
             (r.field == 1 ? " (fields are separated by tabs; ubconvert converts other formats)" : "");
    case LineFault::NoNumber: return at + field + "no number at its start, " + r.text;
    case LineFault::IdRange: return at + field + "id out of the 32-bit range, " + r.text;
    case LineFault::ProbRange: return at + field + "probability out of the range of a double, " + r.text;
    case LineFault::UnknownVertex: return at + field + "vertex " + r.text + " is not in the vertex file";
    case LineFault::TooLong: return at + "line too long to hold";
    case LineFault::TooManyVertices: return head + "more than 2147483647 distinct vertex ids";
    case LineFault::SystemError: return head + std::strerror(r.error);
    case LineFault::Shrank:
      return head + "the file shrank while it was read: " + std::to_string(r.shrank.readTo) + " of " +
             std::to_string(r.shrank.sizeAtOpen) + " bytes";
    case LineFault::None: break;
  }
  return head + "cannot be read";
}

std::vector<std::string> describeWarnings(const char* path, const ReadResult& r) {
  return warningLines(path, r, At::Line);
}

std::vector<std::string> describeArrayWarnings(const char* what, const ReadResult& r) {
  return warningLines(what, r, At::Position);
}
