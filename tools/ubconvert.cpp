// ubconvert: turns a downloaded bipartite edge list into ubcount's vertex file and edge file.
//
//   ubconvert [options] INPUT        (INPUT "-" reads standard input)
//
// Input formats:
//   out   the network-collection out.NAME format: '%' comment lines (the first names the kind of graph,
//         "bip" for bipartite, and how it is weighted; an optional second gives the edge count and the side
//         sizes), then lines "left right [weight [timestamp]]" split by spaces or tabs, both sides numbered
//         from 1;
//   snap  SNAP-style lists: '#' comment lines, then lines "id id [weight]", one id space for all vertices.
//
// Sides: with --sides split the first column is the left side and the second the right side, each numbered on
// its own (left 1 and right 1 are two vertices); with --sides shared an id is one vertex wherever it stands
// and the sides are found by two-colouring every connected part (the part's smallest id goes left); a graph
// that is not bipartite is refused. Output ids are dense by default (left ids ascending become 0..L-1, right
// ones L..L+R-1; only vertices with an edge exist); --ids keep keeps the input ids, shifting the right side of
// a split file past the left one.
//
// Output: the vertex file holds one id per line, ascending; the edge file holds "left<TAB>right<TAB>p" with
// the left endpoint first, sorted by (left, right), p in fixed notation with six decimals. A repeated edge
// (the same pair again; in a shared id space also the pair reversed) is dropped, keeping the first line,
// unless --keep-repeats. Probabilities are a constant, seeded uniform draws in the sorted edge order (the
// Mersenne Twister seeded and scaled exactly as Python's random.Random(seed).random(), so a conversion can be
// repeated in Python), or the weight column divided by its largest value.
//
// The input is read once in large blocks; every line's fields are checked. The edge list is kept in memory
// (24 bytes a line while reading, 16 while sorting), so 10^8 lines need a few GB. A progress line goes to
// standard error while standard error is a terminal. A one-line summary goes to standard output.
//
// Before anything is read or written, an output path that names the input or the other output is refused. The
// two outputs are written beside their paths and take their place together once both are complete
// (files/replace.h): a conversion that fails or is interrupted leaves the earlier files as they were.
//
// Exit status: 0 done; 1 command line (also an output path that names the input or the other output); 2 a
// file cannot be read or written, standard output included, or memory runs out; 3 an input line cannot be
// read (the message names the line); 4 the graph cannot be written (ids beyond signed 32 bits, not
// bipartite, all weights 0).

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exit_status.h"
#include "files/replace.h"  // outputs replaced whole
#include "files/same.h"     // which paths name one file
#include "text/escape.h"    // messages escape bytes as ubcount's do

namespace {

using exit_status::Failure;
constexpr int kUsageStatus = exit_status::kUsage;
constexpr int kFileStatus = exit_status::kFile;
constexpr int kLineStatus = exit_status::kLine;
constexpr int kGraphStatus = exit_status::kInput;

enum class Format { Out, Snap };
enum class Sides { Split, Shared };
enum class Ids { Dense, Keep };
enum class Prob { Const, Uniform, Weight };

struct Options {
  std::string input;
  Format format = Format::Out;
  bool formatGiven = false;
  Sides sides = Sides::Split;
  bool sidesGiven = false;
  Ids ids = Ids::Dense;
  int64_t rightOffset = 0;
  bool offsetGiven = false;
  Prob prob = Prob::Uniform;
  double constP = 1;
  uint64_t seed = 1;
  std::string probText = "uniform:1";
  bool keepRepeats = false;
  std::string outDir = ".";
  std::string verticesPath;
  std::string edgesPath;
  bool quiet = false;
};

const char* kUsage =
    "usage: ubconvert [options] INPUT\n"
    "Converts a bipartite edge list (INPUT, or - for standard input) to ubcount's vertex and edge files.\n"
    "  -f, --format out|snap      out: out.NAME ('%' comments, \"left right [weight [time]]\");\n"
    "                             snap: '#' comments, \"id id [weight]\". Default: out when the first line\n"
    "                             starts with '%' or the file name with \"out.\", else snap\n"
    "  -s, --sides split|shared   split: column 1 is the left side, column 2 the right, each numbered on\n"
    "                             its own; shared: one id space, sides found by two-colouring.\n"
    "                             Default: split for out files whose format line says bip (or has none),\n"
    "                             shared for snap files and other out files\n"
    "  -i, --ids dense|keep       dense (default): left ids become 0..L-1, right ids L..L+R-1, each side\n"
    "                             in ascending input order; keep: output ids are the input ids\n"
    "      --right-offset N       with --ids keep and split sides: add N to every right id (default: the\n"
    "                             largest left id minus the smallest right id plus 1)\n"
    "  -p, --prob SOURCE          const:C (every edge C, 0 <= C <= 1); uniform:SEED (seeded uniform draws\n"
    "                             in [0, 1), one per edge in output order; default uniform:1);\n"
    "                             weight (column 3 divided by its largest value)\n"
    "  -k, --keep-repeats         keep repeated edges (default: drop them, keeping the first)\n"
    "  -o, --out-dir DIR          write DIR/vertices.tsv and DIR/edges.tsv (default: .)\n"
    "      --vertices FILE        vertex file path (instead of DIR/vertices.tsv)\n"
    "      --edges FILE           edge file path (instead of DIR/edges.tsv)\n"
    "  -q, --quiet                no summary line, no progress\n"
    "  -h, --help                 this text\n"
    "Prints a one-line summary; progress goes to standard error while it is a terminal. An output path that\n"
    "names the input or the other output is refused. Exit status: 0 done, 1 command line (also such a path),\n"
    "2 a file cannot be read or written (standard output too), 3 an input line cannot be read (FILE:LINE: ...),\n"
    "4 the graph cannot be written (not bipartite, ids beyond signed 32 bits, every weight 0).\n";

// ---------------------------------------------------------------------------------------------------------
// Seeded uniform draws: the 32-bit Mersenne Twister, seeded from an integer the way Python's
// random.Random(seed) seeds it (its seed's 32-bit words as the key of init_by_array), with random()'s
// 53-bit scaling. Written out rather than std::mt19937, which draws the same numbers but can be seeded
// only through std::seed_seq, whose mixing of the key is not init_by_array's.
class PyRandom {
 public:
  explicit PyRandom(uint64_t seed) {
    uint32_t key[2] = {static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32)};
    initByArray(key, seed >> 32 ? 2 : 1);
  }
  double random() {
    uint32_t a = next() >> 5, b = next() >> 6;
    return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
  }

 private:
  static constexpr int N = 624, M = 397;
  uint32_t mt[N];
  int mti = N + 1;

  void initGenrand(uint32_t s) {
    mt[0] = s;
    for (mti = 1; mti < N; mti++) mt[mti] = 1812433253U * (mt[mti - 1] ^ (mt[mti - 1] >> 30)) + mti;
  }
  void initByArray(const uint32_t* key, int len) {
    initGenrand(19650218U);
    int i = 1, j = 0;
    for (int k = std::max(N, len); k; k--) {
      mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525U)) + key[j] + j;
      if (++i >= N) { mt[0] = mt[N - 1]; i = 1; }
      if (++j >= len) j = 0;
    }
    for (int k = N - 1; k; k--) {
      mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941U)) - i;
      if (++i >= N) { mt[0] = mt[N - 1]; i = 1; }
    }
    mt[0] = 0x80000000U;
  }
  uint32_t next() {
    static const uint32_t mag01[2] = {0, 0x9908b0dfU};
    if (mti >= N) {
      int kk = 0;
      for (; kk < N - M; kk++) {
        uint32_t y = (mt[kk] & 0x80000000U) | (mt[kk + 1] & 0x7fffffffU);
        mt[kk] = mt[kk + M] ^ (y >> 1) ^ mag01[y & 1];
      }
      for (; kk < N - 1; kk++) {
        uint32_t y = (mt[kk] & 0x80000000U) | (mt[kk + 1] & 0x7fffffffU);
        mt[kk] = mt[kk + (M - N)] ^ (y >> 1) ^ mag01[y & 1];
      }
      uint32_t y = (mt[N - 1] & 0x80000000U) | (mt[0] & 0x7fffffffU);
      mt[N - 1] = mt[M - 1] ^ (y >> 1) ^ mag01[y & 1];
      mti = 0;
    }
    uint32_t y = mt[mti++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680U;
    y ^= (y << 15) & 0xefc60000U;
    y ^= y >> 18;
    return y;
  }
};

// ---------------------------------------------------------------------------------------------------------
// Progress on standard error, only while it is a terminal.
class Progress {
 public:
  explicit Progress(bool wanted) : on_(wanted && isatty(2)), start_(Clock::now()), last_(start_) {}
  // Reading: called every few thousand lines; redraws at most twice a second.
  void reading(uint64_t lines, uint64_t bytes, uint64_t total) {
    if (!on_) return;
    auto now = Clock::now();
    if (now - last_ < std::chrono::milliseconds(500)) return;
    last_ = now;
    double s = std::chrono::duration<double>(now - start_).count();
    if (total > 0)
      std::fprintf(stderr, "\r\033[Kubconvert: reading: %llu lines, %.0f%% of %.1f MB, %.1fs, %.2f M lines/s",
                   static_cast<unsigned long long>(lines), 100.0 * bytes / total, total / 1e6, s, lines / s / 1e6);
    else
      std::fprintf(stderr, "\r\033[Kubconvert: reading: %llu lines, %.1f MB, %.1fs, %.2f M lines/s",
                   static_cast<unsigned long long>(lines), bytes / 1e6, s, lines / s / 1e6);
  }
  void phase(const char* what) {
    if (!on_) return;
    double s = std::chrono::duration<double>(Clock::now() - start_).count();
    std::fprintf(stderr, "\r\033[Kubconvert: %s (%.1fs)", what, s);
  }
  void done() {
    if (on_) std::fputs("\r\033[K", stderr);
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool on_;
  Clock::time_point start_, last_;
};

// ---------------------------------------------------------------------------------------------------------
// Reading the input.

// Everything read from the input: one entry per edge line, in line order.
struct Input {
  std::vector<int64_t> a, b;  // fields 1 and 2
  std::vector<double> w;      // field 3, only with --prob weight
  std::string kind;           // out files: first word of the format line ("bip", "sym", "asym"), if any
  std::string weighting;      // out files: second word of the format line ("unweighted", ...), if any
  uint64_t lines = 0;
  // Weights too small for a double, read as 0: how many, and the first one's line and text.
  uint64_t underflows = 0;
  std::pair<uint64_t, std::string> firstUnderflow;
  // Where each column's smallest and largest id were read, for messages about the output id range.
  int64_t minA = 0, maxA = 0, minB = 0, maxB = 0;
  uint64_t lineMinA = 0, lineMaxA = 0, lineMinB = 0, lineMaxB = 0;
};

// A piece of input for a message: quoted and escaped, cut after 40 bytes ("..." and the length follow).
std::string shown(std::string_view s) {
  constexpr std::size_t kShownBytes = 40;
  std::string q = "\"";
  for (std::size_t i = 0; i < s.size() && i < kShownBytes; i++) appendEscaped(q, static_cast<unsigned char>(s[i]));
  q.push_back('"');
  if (s.size() > kShownBytes) q += "... (" + std::to_string(s.size()) + " bytes)";
  return q;
}

// A path as the user gave it, for a message or the summary: not quoted, but every byte that is not
// printable ASCII escaped as in shown().
std::string printable(std::string_view path) {
  std::string out;
  for (char ch : path) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\\' || c == '"' || (c >= 0x20 && c < 0x7F)) out += ch;
    else appendEscaped(out, c);
  }
  return out;
}

class Reader {
 public:
  Reader(const Options& o, Input& in) : o_(o), in_(in) {}

  // Reads the whole input from fd. `total` is the input's size when known (for progress and for the most
  // memory a size line may reserve), else 0. A line ends at a line feed (LF), at a carriage return and a
  // line feed (CRLF, one line end) or at a lone carriage return (CR), as in ubcount; the text after the last
  // line end is a line too.
  void run(int fd, uint64_t total, Progress& progress) {
    total_ = total;
    std::vector<char> buf(std::size_t{1} << 23);
    std::size_t have = 0;
    uint64_t bytes = 0;
    bool eof = false, first = true;
    while (!eof) {
      ssize_t n = read(fd, buf.data() + have, buf.size() - have);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw Failure{kFileStatus, "ubconvert: " + printable(o_.input) + ": " + std::strerror(errno)};
      }
      if (n == 0) eof = true;
      have += static_cast<std::size_t>(n);
      bytes += static_cast<uint64_t>(n);
      if (first && (have > 0 || eof)) {
        first = false;
        format_ = o_.format;
        if (!o_.formatGiven) detectFormat(buf.data(), have);
      }
      char* base = buf.data();
      char* const stop = base + have;
      char* p = base;
      // The next line feed at or after p (nullptr: none before stop), found again only once p passes it, so
      // that a file of CR line ends is not searched for a line feed once per line.
      char* lf = nullptr;
      bool lfKnown = false;
      while (p < stop) {
        if (!lfKnown || (lf != nullptr && lf < p)) {
          lf = static_cast<char*>(std::memchr(p, '\n', static_cast<std::size_t>(stop - p)));
          lfKnown = true;
        }
        char* limit = lf != nullptr ? lf : stop;
        char* cr = static_cast<char*>(std::memchr(p, '\r', static_cast<std::size_t>(limit - p)));
        char* lineEnd = cr != nullptr ? cr : lf;
        if (lineEnd == nullptr) break;                      // no line end in what is held
        if (lineEnd + 1 == stop && cr != nullptr && !eof) break;  // a CR that may be the first half of a CRLF
        line(p, lineEnd);
        p = lineEnd + 1;
        if (cr != nullptr && p < stop && *p == '\n') p++;  // CRLF
        if ((lineNo_ & 0xffff) == 0) progress.reading(lineNo_, bytes, total);
      }
      if (eof && p < stop) {  // a last line without a line end
        line(p, stop);
        p = stop;
      }
      std::size_t start = static_cast<std::size_t>(p - base);
      std::memmove(base, base + start, have - start);
      have -= start;
      if (have == buf.size()) buf.resize(buf.size() * 2);  // one line longer than the buffer
    }
    in_.lines = lineNo_;
  }

  Format format() const { return format_; }
  // The sides: as given, or else as the format and its format line say. Settled at the first edge line.
  Sides sides() {
    if (!sidesSet_) {
      sidesSet_ = true;
      if (o_.sidesGiven) sides_ = o_.sides;
      else if (format_ == Format::Snap) sides_ = Sides::Shared;
      else sides_ = in_.kind.empty() || in_.kind == "bip" ? Sides::Split : Sides::Shared;
    }
    return sides_;
  }

 private:
  const Options& o_;
  Input& in_;
  Format format_ = Format::Out;
  uint64_t lineNo_ = 0;
  uint64_t total_ = 0;
  bool seenData_ = false;
  int commentLines_ = 0;
  bool sidesSet_ = false;
  Sides sides_ = Sides::Split;

  void detectFormat(const char* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n && (p[i] == ' ' || p[i] == '\t' || p[i] == '\r' || p[i] == '\n')) i++;
    if (i < n && p[i] == '%') format_ = Format::Out;
    else if (i < n && p[i] == '#') format_ = Format::Snap;
    else {
      std::string name = std::filesystem::path(o_.input).filename().string();
      format_ = name.rfind("out.", 0) == 0 ? Format::Out : Format::Snap;
    }
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw Failure{kLineStatus,
                  "ubconvert: " + printable(o_.input) + ":" + std::to_string(lineNo_) + ": " + what};
  }

  // Splits off the next field: skips spaces and tabs, returns the run of other characters.
  static std::string_view field(const char*& p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t')) p++;
    const char* s = p;
    while (p < end && *p != ' ' && *p != '\t') p++;
    return {s, static_cast<std::size_t>(p - s)};
  }

  int64_t id(std::string_view f, int column) const {
    int64_t v = 0;
    auto [ptr, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
    if (ec == std::errc::result_out_of_range)
      fail("field " + std::to_string(column) + ": id " + shown(f) + " is beyond the signed 64-bit range");
    if (ec != std::errc() || ptr != f.data() + f.size())
      fail("field " + std::to_string(column) + ": expected an integer id, found " + shown(f));
    return v;
  }

  // A weight, read as strtod reads it: one too small for a double (1e-400) is 0, and is counted for the
  // warning; one too large (1e400), inf or nan cannot be a weight.
  double weight(std::string_view f) {
    double w = 0;
    auto [ptr, ec] = std::from_chars(f.data(), f.data() + f.size(), w);
    if (ec == std::errc::result_out_of_range && ptr == f.data() + f.size()) {
      errno = 0;
      w = std::strtod(std::string(f).c_str(), nullptr);  // 0 after underflow, HUGE_VAL after overflow
      if (std::isfinite(w)) {
        if (in_.underflows++ == 0) in_.firstUnderflow = {lineNo_, std::string(f)};
        return w;
      }
    }
    if (ec != std::errc() || ptr != f.data() + f.size() || !std::isfinite(w))
      fail("field 3: expected a finite number as the weight, found " + shown(f));
    return w;
  }

  // The format line ("% bip unweighted") names the kind of graph and its weighting; the size line
  // ("% 1476 829 551") gives the edge count, which only sets how much memory to reserve.
  void header(const char* p, const char* end) {
    commentLines_++;
    if (seenData_ || format_ != Format::Out || commentLines_ > 2) return;
    p++;  // the '%'
    std::string_view k = field(p, end);
    if (commentLines_ == 1) {
      in_.kind = std::string(k);
      in_.weighting = std::string(field(p, end));
      return;
    }
    // A hint only: never more edges than the input can hold (an edge line takes at least 4 bytes, "1 1" and
    // its line end), nor, when its size is unknown, more than a million.
    uint64_t edges = 0;
    auto [ptr, ec] = std::from_chars(k.data(), k.data() + k.size(), edges);
    if (ec == std::errc() && ptr == k.data() + k.size()) {
      edges = std::min(edges, total_ > 0 ? total_ / 4 : uint64_t{1} << 20);
      in_.a.reserve(edges);
      in_.b.reserve(edges);
      if (o_.prob == Prob::Weight) in_.w.reserve(edges);
    }
  }

  void line(const char* p, const char* end) {
    ++lineNo_;
    while (p < end && (*p == ' ' || *p == '\t')) p++;
    if (p == end) return;  // blank
    if (*p == (format_ == Format::Out ? '%' : '#')) {
      header(p, end);
      return;
    }
    seenData_ = true;
    const bool shared = sides() == Sides::Shared;
    std::string_view f1 = field(p, end);
    std::string_view f2 = field(p, end);
    if (f2.empty()) fail("expected two ids, found one field " + shown(f1));
    int64_t a = id(f1, 1), b = id(f2, 2);
    if (o_.prob == Prob::Weight) {
      std::string_view f3 = field(p, end);
      if (f3.empty())
        fail("no weight (field 3) for --prob weight" +
             (in_.weighting.empty() ? std::string() : "; the format line says " + shown(in_.weighting)));
      double w = weight(f3);
      if (w < 0) fail("field 3: negative weight " + shown(f3) + " cannot give a probability");
      in_.w.push_back(w + 0.0);  // -0 (or a negative weight too small for a double) is 0
    }
    if (shared && a == b)
      fail("a loop (id " + std::to_string(a) +
           " at both ends) cannot be in a bipartite graph with one id space (with --sides split the two "
           "columns are the two sides)");
    if (in_.a.empty()) {
      in_.minA = in_.maxA = a;
      in_.minB = in_.maxB = b;
      in_.lineMinA = in_.lineMaxA = in_.lineMinB = in_.lineMaxB = lineNo_;
    }
    if (a < in_.minA) in_.minA = a, in_.lineMinA = lineNo_;
    if (a > in_.maxA) in_.maxA = a, in_.lineMaxA = lineNo_;
    if (b < in_.minB) in_.minB = b, in_.lineMinB = lineNo_;
    if (b > in_.maxB) in_.maxB = b, in_.lineMaxB = lineNo_;
    in_.a.push_back(a);
    in_.b.push_back(b);
  }
};

// ---------------------------------------------------------------------------------------------------------
// Ids.

// Sorts by key(element), an unsigned 64-bit value, keeping the order of equal keys: a least-significant-digit
// radix sort over bytes, skipping the bytes in which all keys agree. Small inputs go to std::stable_sort.
template <class T, class Key>
void radixSort(std::vector<T>& v, Key key) {
  const std::size_t n = v.size();
  if (n < (std::size_t{1} << 16)) {
    std::stable_sort(v.begin(), v.end(), [&](const T& x, const T& y) { return key(x) < key(y); });
    return;
  }
  std::vector<std::size_t> count(8 * 256, 0);
  for (const T& x : v) {
    uint64_t k = key(x);
    for (int d = 0; d < 8; d++) count[d * 256 + ((k >> (8 * d)) & 0xff)]++;
  }
  std::vector<T> tmp(n);
  for (int d = 0; d < 8; d++) {
    std::size_t* c = &count[d * 256];
    if (*std::max_element(c, c + 256) == n) continue;  // every key has the same byte here
    std::size_t sum = 0;
    for (int b = 0; b < 256; b++) {
      std::size_t k = c[b];
      c[b] = sum;
      sum += k;
    }
    for (const T& x : v) tmp[c[(key(x) >> (8 * d)) & 0xff]++] = x;
    v.swap(tmp);
  }
}

// The distinct values of one or two columns, ascending, with a lookup from a value to its position.
struct IdIndex {
  int64_t lo = 0;
  std::vector<int32_t> table;   // value - lo -> position, when the range of values is small
  std::vector<int64_t> sorted;  // the distinct values, ascending

  void build(const std::vector<int64_t>& x, const std::vector<int64_t>* y, int64_t lo_, int64_t hi) {
    lo = lo_;
    std::size_t count = x.size() + (y ? y->size() : 0);
    unsigned __int128 range = static_cast<unsigned __int128>(static_cast<__int128>(hi) - lo_ + 1);
    if (count > 0 && range <= std::max<unsigned __int128>(std::size_t{1} << 24, 4 * count) &&
        range < (unsigned __int128)INT32_MAX) {
      table.assign(static_cast<std::size_t>(range), -1);  // -1 absent, then 1 present, then the position
      for (int64_t v : x) table[v - lo] = 1;
      if (y)
        for (int64_t v : *y) table[v - lo] = 1;
      for (std::size_t i = 0; i < table.size(); i++)
        if (table[i] >= 0) {
          table[i] = static_cast<int32_t>(sorted.size());
          sorted.push_back(lo + static_cast<int64_t>(i));
        }
    } else {
      sorted = x;
      if (y) sorted.insert(sorted.end(), y->begin(), y->end());
      radixSort(sorted, [](int64_t v) { return static_cast<uint64_t>(v) ^ (uint64_t{1} << 63); });
      sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    }
  }
  int64_t pos(int64_t v) const {
    if (!table.empty()) return table[v - lo];
    return std::lower_bound(sorted.begin(), sorted.end(), v) - sorted.begin();
  }
  std::size_t size() const { return sorted.size(); }
};

constexpr int64_t kMaxVertices = int64_t{INT32_MAX} + 1;  // output ids 0 .. 2^31 - 1

bool fitsId(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// An edge after the sides are settled: output ids, left first, packed so that unsigned order is
// (left, right) order in signed 32-bit comparison.
uint64_t pack(int64_t left, int64_t right) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(left) ^ 0x80000000U) << 32) |
         (static_cast<uint32_t>(right) ^ 0x80000000U);
}
int32_t leftOf(uint64_t k) { return static_cast<int32_t>(static_cast<uint32_t>(k >> 32) ^ 0x80000000U); }
int32_t rightOf(uint64_t k) { return static_cast<int32_t>(static_cast<uint32_t>(k) ^ 0x80000000U); }

// The converted graph: the output vertex ids ascending, and one packed key per edge line in line order.
struct Converted {
  std::vector<int32_t> vertices;
  std::vector<uint64_t> keys;
  int64_t left = 0, right = 0;
};

[[noreturn]] void rangeFailure(const Options& o, uint64_t line, const std::string& what) {
  throw Failure{kGraphStatus, "ubconvert: " + printable(o.input) + ":" + std::to_string(line) + ": " + what +
                                  " does not fit a signed 32-bit output id"};
}

// Split sides: column 1 is the left side, column 2 the right side.
Converted splitSides(const Options& o, const Input& in) {
  Converted c;
  IdIndex L, R;
  if (!in.a.empty()) {
    L.build(in.a, nullptr, in.minA, in.maxA);
    R.build(in.b, nullptr, in.minB, in.maxB);
  }
  c.left = static_cast<int64_t>(L.size());
  c.right = static_cast<int64_t>(R.size());
  c.keys.resize(in.a.size());
  if (o.ids == Ids::Dense) {
    if (c.left + c.right > kMaxVertices)
      throw Failure{kGraphStatus, "ubconvert: " + std::to_string(c.left + c.right) +
                                      " vertices: dense ids 0..n-1 do not fit signed 32 bits"};
    for (std::size_t e = 0; e < in.a.size(); e++) c.keys[e] = pack(L.pos(in.a[e]), c.left + R.pos(in.b[e]));
    c.vertices.resize(static_cast<std::size_t>(c.left + c.right));
    for (std::size_t i = 0; i < c.vertices.size(); i++) c.vertices[i] = static_cast<int32_t>(i);
    return c;
  }
  if (in.a.empty()) return c;
  if (!fitsId(in.minA)) rangeFailure(o, in.lineMinA, "left id " + std::to_string(in.minA));
  if (!fitsId(in.maxA)) rangeFailure(o, in.lineMaxA, "left id " + std::to_string(in.maxA));
  int64_t offset = o.offsetGiven ? o.rightOffset : in.maxA - in.minB + 1;
  // Right ids must land above every left id, or the two sides would share ids.
  __int128 lowRight = static_cast<__int128>(in.minB) + offset, highRight = static_cast<__int128>(in.maxB) + offset;
  if (lowRight <= in.maxA)
    throw Failure{kGraphStatus, "ubconvert: " + printable(o.input) + ":" + std::to_string(in.lineMinB) + ": right id " +
                                    std::to_string(in.minB) + " + offset " + std::to_string(offset) +
                                    " is not above the largest left id " + std::to_string(in.maxA) +
                                    " (line " + std::to_string(in.lineMaxA) + "); the sides would share ids"};
  if (highRight > INT32_MAX)
    rangeFailure(o, in.lineMaxB,
                 "right id " + std::to_string(in.maxB) + " + offset " + std::to_string(offset));
  for (std::size_t e = 0; e < in.a.size(); e++) c.keys[e] = pack(in.a[e], in.b[e] + offset);
  c.vertices.reserve(L.size() + R.size());
  for (int64_t v : L.sorted) c.vertices.push_back(static_cast<int32_t>(v));
  for (int64_t v : R.sorted) c.vertices.push_back(static_cast<int32_t>(v + offset));
  return c;
}

// Shared id space: the sides are the two colours of a two-colouring of every connected part, started at
// the part's smallest id, which goes left.
Converted sharedSides(const Options& o, const Input& in) {
  Converted c;
  if (in.a.empty()) return c;
  IdIndex all;
  all.build(in.a, &in.b, std::min(in.minA, in.minB), std::max(in.maxA, in.maxB));
  std::size_t n = all.size(), m = in.a.size();
  std::vector<uint32_t> ia(m), ib(m);  // positions fit: at most 2m distinct ids, checked below
  if (n > static_cast<std::size_t>(UINT32_MAX))
    throw Failure{kGraphStatus, "ubconvert: too many vertices (" + std::to_string(n) + ")"};
  for (std::size_t e = 0; e < m; e++) {
    ia[e] = static_cast<uint32_t>(all.pos(in.a[e]));
    ib[e] = static_cast<uint32_t>(all.pos(in.b[e]));
  }
  std::vector<uint64_t> off(n + 1, 0);
  for (std::size_t e = 0; e < m; e++) off[ia[e] + 1]++, off[ib[e] + 1]++;
  for (std::size_t i = 0; i < n; i++) off[i + 1] += off[i];
  std::vector<uint32_t> adj(2 * m);
  {
    std::vector<uint64_t> fill(off.begin(), off.end() - 1);
    for (std::size_t e = 0; e < m; e++) adj[fill[ia[e]]++] = ib[e], adj[fill[ib[e]]++] = ia[e];
  }
  std::vector<int8_t> colour(n, -1);  // 0 left, 1 right
  std::vector<uint32_t> queue;
  for (std::size_t s = 0; s < n; s++) {
    if (colour[s] >= 0) continue;
    colour[s] = 0;
    queue.assign(1, static_cast<uint32_t>(s));
    for (std::size_t q = 0; q < queue.size(); q++) {
      uint32_t u = queue[q];
      for (uint64_t k = off[u]; k < off[u + 1]; k++) {
        uint32_t v = adj[k];
        if (colour[v] < 0) {
          colour[v] = static_cast<int8_t>(1 - colour[u]);
          queue.push_back(v);
        } else if (colour[v] == colour[u]) {
          throw Failure{kGraphStatus, "ubconvert: not bipartite: the edge between ids " +
                                          std::to_string(all.sorted[u]) + " and " + std::to_string(all.sorted[v]) +
                                          " closes a cycle of odd length (with --sides split the two columns "
                                          "are the two sides)"};
        }
      }
    }
  }
  adj.clear();
  adj.shrink_to_fit();
  // Output id of each position.
  std::vector<int32_t> out(n);
  for (std::size_t i = 0; i < n; i++) (colour[i] == 0 ? c.left : c.right)++;
  if (o.ids == Ids::Dense) {
    if (static_cast<int64_t>(n) > kMaxVertices)
      throw Failure{kGraphStatus, "ubconvert: " + std::to_string(n) +
                                      " vertices: dense ids 0..n-1 do not fit signed 32 bits"};
    int64_t nextLeft = 0, nextRight = c.left;
    for (std::size_t i = 0; i < n; i++) out[i] = static_cast<int32_t>(colour[i] == 0 ? nextLeft++ : nextRight++);
    c.vertices.resize(n);
    for (std::size_t i = 0; i < n; i++) c.vertices[i] = static_cast<int32_t>(i);
  } else {
    if (!fitsId(in.minA)) rangeFailure(o, in.lineMinA, "id " + std::to_string(in.minA));
    if (!fitsId(in.maxA)) rangeFailure(o, in.lineMaxA, "id " + std::to_string(in.maxA));
    if (!fitsId(in.minB)) rangeFailure(o, in.lineMinB, "id " + std::to_string(in.minB));
    if (!fitsId(in.maxB)) rangeFailure(o, in.lineMaxB, "id " + std::to_string(in.maxB));
    for (std::size_t i = 0; i < n; i++) out[i] = static_cast<int32_t>(all.sorted[i]);
    c.vertices = out;  // ascending, since positions are in id order
  }
  c.keys.resize(m);
  for (std::size_t e = 0; e < m; e++) {
    uint32_t u = ia[e], v = ib[e];
    if (colour[u] != 0) std::swap(u, v);
    c.keys[e] = pack(out[u], out[v]);
  }
  return c;
}

// ---------------------------------------------------------------------------------------------------------
// Writing.

// One output file, buffered; what it held before stays until commit() (files/replace.h), so a conversion
// that fails or is interrupted leaves both outputs as they were.
class Writer {
 public:
  explicit Writer(const std::string& path) : path_(path) {
    if (!file_.open(path)) fail();
    buf_.reserve(kFlush + 64);
  }
  void id(int32_t v) {
    char s[16];
    auto r = std::to_chars(s, s + sizeof s, v);
    buf_.append(s, static_cast<std::size_t>(r.ptr - s));
  }
  void prob(double p) {
    char s[400];
    auto r = std::to_chars(s, s + sizeof s, p, std::chars_format::fixed, 6);
    buf_.append(s, static_cast<std::size_t>(r.ptr - s));
  }
  void ch(char c) { buf_.push_back(c); }
  void endLine() {
    buf_.push_back('\n');
    if (buf_.size() >= kFlush) flush();
  }
  // Writes what is buffered; the file is complete.
  void finish() { flush(); }
  // Puts the complete file in place of what the path held.
  void commit() {
    if (!file_.commit()) fail();
  }

 private:
  static constexpr std::size_t kFlush = std::size_t{1} << 22;
  std::string path_;
  ReplacedFile file_;
  std::string buf_;
  void flush() {
    if (!file_.write(buf_)) fail();
    buf_.clear();
  }
  [[noreturn]] void fail() const {
    throw Failure{kFileStatus, "ubconvert: cannot write " + printable(path_) + ": " + std::strerror(errno)};
  }
};

struct Summary {
  int64_t edges = 0, repeats = 0;
};

// Sorts the edges by (left, right), drops or keeps repeats, draws or computes probabilities, writes both files.
Summary writeFiles(const Options& o, Input& in, Converted& c, Progress& progress) {
  Summary s;
  Writer vf(o.verticesPath);
  for (int32_t v : c.vertices) {
    vf.id(v);
    vf.endLine();
  }
  vf.finish();

  progress.phase("sorting edges");
  std::size_t m = c.keys.size();
  // Without weights every copy of an edge is alike: sorting the keys is enough. With weights each edge takes
  // its first line's weight (or, kept, its own): the weights ride along, and the sort keeps line order among
  // equal keys.
  std::vector<double> w;  // the weight of each key after sorting, only with weights
  if (o.prob == Prob::Weight) {
    struct Weighted {
      uint64_t key;
      double w;
    };
    std::vector<Weighted> kw(m);
    for (std::size_t e = 0; e < m; e++) kw[e] = {c.keys[e], in.w[e]};
    in.w.clear();
    in.w.shrink_to_fit();
    radixSort(kw, [](const Weighted& x) { return x.key; });
    w.resize(m);
    for (std::size_t e = 0; e < m; e++) c.keys[e] = kw[e].key, w[e] = kw[e].w;
  } else {
    radixSort(c.keys, [](uint64_t k) { return k; });
  }
  std::vector<char> keep(m, 1);
  for (std::size_t e = 1; e < m; e++)
    if (c.keys[e] == c.keys[e - 1]) {
      s.repeats++;
      if (!o.keepRepeats) keep[e] = 0;
    }
  s.edges = static_cast<int64_t>(m) - (o.keepRepeats ? 0 : s.repeats);

  double wmax = 0;
  if (o.prob == Prob::Weight) {
    for (std::size_t e = 0; e < m; e++)
      if (keep[e]) wmax = std::max(wmax, w[e]);
    if (m > 0 && wmax <= 0)
      throw Failure{kGraphStatus, "ubconvert: every weight is 0: --prob weight cannot normalise them"};
  }

  progress.phase("writing edges");
  PyRandom rng(o.seed);
  Writer ef(o.edgesPath);
  for (std::size_t e = 0; e < m; e++) {
    if (!keep[e]) continue;
    double p = o.prob == Prob::Const ? o.constP : o.prob == Prob::Uniform ? rng.random() : w[e] / wmax;
    ef.id(leftOf(c.keys[e]));
    ef.ch('\t');
    ef.id(rightOf(c.keys[e]));
    ef.ch('\t');
    ef.prob(p);
    ef.endLine();
  }
  ef.finish();
  vf.commit();
  ef.commit();
  return s;
}

// ---------------------------------------------------------------------------------------------------------
// Command line.

bool parseU64(std::string_view s, uint64_t& v) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && ec == std::errc() && p == s.data() + s.size();
}

void printOut(const std::string& text) { exit_status::printChecked("ubconvert", text); }

Options parseArgs(int argc, char** argv) {
  Options o;
  auto usage = [](const std::string& what) {
    return Failure{kUsageStatus, "ubconvert: " + what + " (ubconvert --help lists the options)"};
  };
  enum { kRightOffset = 256, kVertices, kEdges };
  static const option kLong[] = {{"format", required_argument, nullptr, 'f'},
                                 {"sides", required_argument, nullptr, 's'},
                                 {"ids", required_argument, nullptr, 'i'},
                                 {"right-offset", required_argument, nullptr, kRightOffset},
                                 {"prob", required_argument, nullptr, 'p'},
                                 {"keep-repeats", no_argument, nullptr, 'k'},
                                 {"out-dir", required_argument, nullptr, 'o'},
                                 {"vertices", required_argument, nullptr, kVertices},
                                 {"edges", required_argument, nullptr, kEdges},
                                 {"quiet", no_argument, nullptr, 'q'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  opterr = 0;  // the messages below instead of getopt's
  int c;
  while ((c = getopt_long(argc, argv, ":f:s:i:p:ko:qh", kLong, nullptr)) != -1) {
    // The option as typed, for messages: a long one as its word, a short one (perhaps bundled) as -x.
    const char* typed = argv[optind - 1];
    std::string name = std::strncmp(typed, "--", 2) == 0 ? std::string(typed).substr(0, std::string(typed).find('='))
                                                         : std::string("-") + static_cast<char>(optopt ? optopt : c);
    std::string v = optarg ? optarg : "";
    switch (c) {
      case 'h':
        printOut(kUsage);
        std::exit(0);
      case 'f':
        if (v == "out") o.format = Format::Out;
        else if (v == "snap") o.format = Format::Snap;
        else throw usage("unknown format " + shown(v) + " (out or snap)");
        o.formatGiven = true;
        break;
      case 's':
        if (v == "split") o.sides = Sides::Split;
        else if (v == "shared") o.sides = Sides::Shared;
        else throw usage("unknown sides " + shown(v) + " (split or shared)");
        o.sidesGiven = true;
        break;
      case 'i':
        if (v == "dense") o.ids = Ids::Dense;
        else if (v == "keep") o.ids = Ids::Keep;
        else throw usage("unknown ids " + shown(v) + " (dense or keep)");
        break;
      case kRightOffset: {
        auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), o.rightOffset);
        if (v.empty() || ec != std::errc() || p != v.data() + v.size() || !fitsId(o.rightOffset))
          throw usage("--right-offset needs a signed 32-bit integer, not " + shown(v));
        o.offsetGiven = true;
        break;
      }
      case 'p':
        o.probText = v;
        if (v == "weight") {
          o.prob = Prob::Weight;
        } else if (v.rfind("uniform:", 0) == 0) {
          o.prob = Prob::Uniform;
          if (!parseU64(std::string_view(v).substr(8), o.seed))
            throw usage("uniform:SEED needs an unsigned 64-bit seed, not " + shown(v.substr(8)));
        } else if (v.rfind("const:", 0) == 0) {
          o.prob = Prob::Const;
          std::string k = v.substr(6);
          auto [p, ec] = std::from_chars(k.data(), k.data() + k.size(), o.constP);
          if (k.empty() || ec != std::errc() || p != k.data() + k.size() || !(o.constP >= 0 && o.constP <= 1))
            throw usage("const:C needs a probability 0 <= C <= 1, not " + shown(k));
          o.constP += 0.0;  // const:-0 is 0
        } else {
          throw usage("unknown probability source " + shown(v) + " (const:C, uniform:SEED or weight)");
        }
        break;
      case 'k':
        o.keepRepeats = true;
        break;
      case 'o':
        o.outDir = v;
        break;
      case kVertices:
        o.verticesPath = v;
        break;
      case kEdges:
        o.edgesPath = v;
        break;
      case 'q':
        o.quiet = true;
        break;
      case ':':
        throw usage(name + " needs a value");
      default:  // '?'
        if (optopt != 0 && std::strchr(typed, '=') != nullptr && std::strncmp(typed, "--", 2) == 0)
          throw usage(name + " takes no value");
        throw usage("unknown option " + shown(name));
    }
  }
  if (optind >= argc) throw usage("no input file");
  if (argc - optind > 1) throw usage("more than one input file");
  o.input = argv[optind];
  if (o.offsetGiven && o.ids != Ids::Keep) throw usage("--right-offset needs --ids keep");
  return o;
}

// ---------------------------------------------------------------------------------------------------------
// The input and the two outputs must be three files: writing an output over the input would destroy it (it
// is read whole before anything is written, so nothing warns), and two outputs in one file leave only the
// second. files/same.h says which paths are one file; devices and pipes are never refused (/dev/null).
void refuseOverlap(const Options& o) {
  auto refuse = [](const std::string& what) {
    throw Failure{kUsageStatus, "ubconvert: " + what + " (-o DIR, --vertices FILE and --edges FILE choose others)"};
  };
  const FileId in = o.input == "-" ? fileIdOf(0) : fileIdOf(o.input);
  const FileId vertices = fileIdOf(o.verticesPath), edges = fileIdOf(o.edgesPath);
  const std::string inputName = o.input == "-" ? "standard input" : "the input " + printable(o.input);
  if (vertices.overwrites(in)) refuse("the vertex file " + printable(o.verticesPath) + " is " + inputName + ": it would be overwritten");
  if (edges.overwrites(in)) refuse("the edge file " + printable(o.edgesPath) + " is " + inputName + ": it would be overwritten");
  if (vertices.overwrites(edges))
    refuse("the vertex file " + printable(o.verticesPath) + " and the edge file " + printable(o.edgesPath) +
           " are one file");
}

int convert(int argc, char** argv) {
  Options o = parseArgs(argc, argv);
  const bool inDir = o.verticesPath.empty() || o.edgesPath.empty();
  if (o.verticesPath.empty()) o.verticesPath = (std::filesystem::path(o.outDir) / "vertices.tsv").string();
  if (o.edgesPath.empty()) o.edgesPath = (std::filesystem::path(o.outDir) / "edges.tsv").string();
  refuseOverlap(o);
  if (inDir) {
    std::error_code ec;
    std::filesystem::create_directories(o.outDir, ec);
    if (ec) throw Failure{kFileStatus, "ubconvert: cannot make directory " + printable(o.outDir) + ": " + ec.message()};
  }

  int fd = 0;
  uint64_t total = 0;
  if (o.input != "-") {
    fd = open(o.input.c_str(), O_RDONLY);
    if (fd < 0) throw Failure{kFileStatus, "ubconvert: cannot read " + printable(o.input) + ": " + std::strerror(errno)};
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) total = static_cast<uint64_t>(st.st_size);
  }
  Progress progress(!o.quiet);
  Input in;
  Reader reader(o, in);
  reader.run(fd, total, progress);
  if (fd != 0) close(fd);
  if (in.underflows > 0) {
    progress.done();
    std::fprintf(stderr, "ubconvert: warning: %s: %llu %s too small for a double, read as 0, the first at line %llu (%s)\n",
                 printable(o.input).c_str(), static_cast<unsigned long long>(in.underflows),
                 in.underflows == 1 ? "weight" : "weights",
                 static_cast<unsigned long long>(in.firstUnderflow.first), shown(in.firstUnderflow.second).c_str());
  }
  Format format = reader.format();
  Sides sides = reader.sides();

  progress.phase("numbering vertices");
  Converted c = sides == Sides::Split ? splitSides(o, in) : sharedSides(o, in);
  in.a.clear();
  in.a.shrink_to_fit();
  in.b.clear();
  in.b.shrink_to_fit();
  Summary s = writeFiles(o, in, c, progress);
  progress.done();

  if (!o.quiet)
    printOut("ubconvert: " + printable(o.input) + " (" + (format == Format::Out ? "out.NAME" : "snap") +
             (in.kind.empty() ? "" : " ") + in.kind + ", sides " + (sides == Sides::Split ? "split" : "shared") +
             ", ids " + (o.ids == Ids::Dense ? "dense" : "keep") + ", prob " + o.probText + "): left " +
             std::to_string(c.left) + ", right " + std::to_string(c.right) + ", vertices " +
             std::to_string(c.vertices.size()) + ", edges " + std::to_string(s.edges) + ", repeated edges " +
             (o.keepRepeats ? "kept " : "dropped ") + std::to_string(s.repeats) + " -> " + printable(o.verticesPath) + " " +
             printable(o.edgesPath) + "\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  exit_status::guardStandardStreams();
  removeUncommittedOnSignals();
  try {
    return convert(argc, argv);
  } catch (const Failure& f) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s%s", f.text.c_str(), f.text.empty() || f.text.back() != '\n' ? "\n" : "");
    return f.status;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "ubconvert: out of memory\n");
    return kFileStatus;
  }
}
