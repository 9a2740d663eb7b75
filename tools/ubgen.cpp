// ubgen: writes a random uncertain bipartite graph in ubcount's two input files.
//
//   ubgen --out DIR [--left L] [--right R] [--edges M] [--dense P] [--skew G|uniform]
//         [--prob uniform|uniform:LO:HI|P|discrete:P1,P2,...] [--seed S] [--shuffle]
//
// DIR/vertices.tsv holds one id per line: the left side is 0 .. L-1, the right side L .. L+R-1.
// DIR/edges.tsv holds M distinct edges "left<TAB>right<TAB>probability", left endpoint first, sorted by
// (left, right) unless --shuffle is given; probabilities are printed with 6 decimals.
// DIR/meta.txt records the command line and the shape of the result.
//
// Degrees: with --skew G (G > 1) every vertex gets a weight (rank+1)^(-1/(G-1)), the ranks spread over
// the ids by a seeded permutation, and both endpoints of an edge are drawn in proportion to the weights
// (a power-law degree distribution of exponent about G). --skew uniform draws endpoints uniformly.
// Repeated draws of one pair are discarded and redrawn, so the file never repeats an edge.
// --dense P chooses the side sizes so that the M edges fill the share P of all left-right pairs
// (left:right = 3:2 unless one side is given): at a million edges and P = 0.1 that is about 10^9
// butterflies.
//
// The output depends only on the options: the same seed gives the same files on every machine. The
// structure, the probabilities and the line order come from separate streams of one seed, so changing
// --prob keeps the edges and --shuffle changes only the order of the lines. The three files take the place
// of earlier ones together, once all are written (files/replace.h).
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "exit_status.h"
#include "files/replace.h"  // outputs replaced whole

namespace {

// xoshiro256** seeded through splitmix64: small, fast and the same on every platform.
struct Rng {
  uint64_t s[4];

  explicit Rng(uint64_t seed) {
    for (uint64_t& word : s) {
      seed += 0x9e3779b97f4a7c15ULL;
      uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
      word = z ^ (z >> 31);
    }
  }

  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

  uint64_t next() {
    const uint64_t result = rotl(s[1] * 5, 7) * 9;
    const uint64_t tmp = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= tmp;
    s[3] = rotl(s[3], 45);
    return result;
  }

  // Uniform in [0, n), n > 0, without modulo bias (multiply-shift with rejection).
  uint64_t below(uint64_t n) {
    unsigned __int128 m = static_cast<unsigned __int128>(next()) * n;
    uint64_t low = static_cast<uint64_t>(m);
    if (low < n) {
      const uint64_t floor = -n % n;
      while (low < floor) {
        m = static_cast<unsigned __int128>(next()) * n;
        low = static_cast<uint64_t>(m);
      }
    }
    return static_cast<uint64_t>(m >> 64);
  }

  // Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

// Independent streams of one seed.
enum Stream : uint64_t { Structure = 1, Probabilities = 2, Order = 3 };
Rng streamOf(uint64_t seed, Stream stream) { return Rng(seed * 0x2545f4914f6cdd1dULL + stream); }

// Draws one index of a side: uniformly when the side has no weights, otherwise in proportion to its
// weights through an alias table (two lookups per draw).
struct Side {
  uint32_t n = 0;
  std::vector<double> cut;      // accept index i when a uniform [0,1) value is below cut[i] ...
  std::vector<uint32_t> alias;  // ... otherwise take alias[i]

  uint32_t draw(Rng& rng) const {
    const uint32_t i = static_cast<uint32_t>(rng.below(n));
    if (cut.empty() || rng.unit() < cut[i]) return i;
    return alias[i];
  }
};

// Builds the draw table of a side of n vertices. skew 0 means uniform; otherwise rank r gets the weight
// (r+1)^(-1/(skew-1)) and a seeded permutation decides which id holds which rank.
Side makeSide(uint32_t n, double skew, Rng& rng) {
  Side side;
  side.n = n;
  if (skew == 0) return side;
  std::vector<uint32_t> idOfRank(n);
  for (uint32_t i = 0; i < n; ++i) idOfRank[i] = i;
  for (uint32_t i = n; i > 1; --i) std::swap(idOfRank[i - 1], idOfRank[rng.below(i)]);
  const double exponent = -1.0 / (skew - 1.0);
  std::vector<double> w(n);
  double total = 0;
  for (uint32_t r = 0; r < n; ++r) {
    w[idOfRank[r]] = std::pow(static_cast<double>(r) + 1.0, exponent);
    total += w[idOfRank[r]];
  }
  // Vose's alias method over the scaled weights n * w / total.
  side.cut.assign(n, 1.0);
  side.alias.resize(n);
  std::vector<uint32_t> small, large;
  for (uint32_t i = 0; i < n; ++i) {
    w[i] = w[i] * n / total;
    (w[i] < 1.0 ? small : large).push_back(i);
  }
  while (!small.empty() && !large.empty()) {
    const uint32_t s = small.back(), l = large.back();
    small.pop_back();
    side.cut[s] = w[s];
    side.alias[s] = l;
    w[l] -= 1.0 - w[s];
    if (w[l] < 1.0) {
      large.pop_back();
      small.push_back(l);
    }
  }
  for (uint32_t i : small) side.alias[i] = i;  // rounding leftovers keep themselves
  for (uint32_t i : large) side.alias[i] = i;
  return side;
}

// An edge as one sortable key: left index in the high half, right index (0 .. R-1) in the low half.
uint64_t key(uint32_t l, uint32_t r) { return (static_cast<uint64_t>(l) << 32) | r; }

// Draws m distinct pairs and returns them sorted. Pairs are taken in draw order and a pair that repeats
// an earlier one is passed over, until m are taken. The draws come in rounds: a round draws the shortfall
// and keeps every new pair; when a round gains less than half its shortfall (the free pairs are rare),
// the next draws several times the shortfall and keeps the new pairs that came first. Returns false when
// the free pairs are too rare to find.
bool drawEdges(const Side& left, const Side& right, uint64_t m, Rng& rng, std::vector<uint64_t>& keys) {
  keys.clear();
  keys.reserve(m);
  uint64_t factor = 1, drawn = 0;
  std::vector<std::pair<uint64_t, uint64_t>> batch;  // (pair, draw number), oversampled rounds only
  while (keys.size() < m) {
    const size_t before = keys.size();
    const uint64_t need = m - before;
    if (drawn > 64 * m + (uint64_t{1} << 24)) return false;
    if (factor == 1) {
      for (uint64_t k = 0; k < need; ++k) {
        const uint32_t l = left.draw(rng);
        keys.push_back(key(l, right.draw(rng)));
      }
      drawn += need;
      std::sort(keys.begin() + before, keys.end());
    } else {
      const uint64_t size = std::min(need * factor, std::max(need, 2 * m));
      batch.resize(size);
      for (uint64_t k = 0; k < size; ++k) {
        const uint32_t l = left.draw(rng);
        batch[k] = {key(l, right.draw(rng)), k};
      }
      drawn += size;
      std::sort(batch.begin(), batch.end());
      // First draw of each new pair.
      size_t fresh = 0;
      auto old = keys.begin();
      for (size_t k = 0; k < batch.size(); ++k) {
        if (k > 0 && batch[k].first == batch[k - 1].first) continue;
        while (old != keys.end() && *old < batch[k].first) ++old;
        if (old != keys.end() && *old == batch[k].first) continue;
        batch[fresh++] = batch[k];
      }
      batch.resize(fresh);
      if (fresh > need) {
        std::nth_element(batch.begin(), batch.begin() + need, batch.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
        batch.resize(need);
        std::sort(batch.begin(), batch.end());
      }
      for (const auto& [pair, order] : batch) keys.push_back(pair);
    }
    std::inplace_merge(keys.begin(), keys.begin() + before, keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    if (2 * (keys.size() - before) < need) factor = std::min<uint64_t>(2 * factor, 1 << 20);
  }
  return true;
}

// For a uniform graph denser than one half: draw the pairs that are absent and keep the rest.
bool drawDenseUniform(uint32_t nl, uint32_t nr, uint64_t m, Rng& rng, std::vector<uint64_t>& keys) {
  const uint64_t all = static_cast<uint64_t>(nl) * nr;
  std::vector<uint64_t> holes;
  Side left, right;
  left.n = nl;
  right.n = nr;
  if (!drawEdges(left, right, all - m, rng, holes)) return false;
  keys.clear();
  keys.reserve(m);
  size_t h = 0;
  for (uint32_t l = 0; l < nl; ++l) {
    for (uint32_t r = 0; r < nr; ++r) {
      const uint64_t k = key(l, r);
      if (h < holes.size() && holes[h] == k) {
        ++h;
      } else {
        keys.push_back(k);
      }
    }
  }
  return true;
}

// Edge probabilities in millionths: each edge gets one value k and is printed as k / 10^6.
struct ProbChoice {
  std::vector<uint32_t> values;  // a discrete set, or one constant
  uint32_t lo = 0, hi = 1000000;  // a uniform range when values is empty

  uint32_t draw(Rng& rng) const {
    if (values.size() == 1) return values[0];
    if (!values.empty()) return values[rng.below(values.size())];
    return lo + static_cast<uint32_t>(rng.below(static_cast<uint64_t>(hi - lo) + 1));
  }
};

using exit_status::Failure;
constexpr int kUsageStatus = exit_status::kUsage;
constexpr int kFileStatus = exit_status::kFile;
constexpr int kGraphStatus = exit_status::kInput;

const char* kUsage =
    "usage: ubgen --out DIR [--left L] [--right R] [--edges M] [--dense P]\n"
    "             [--skew G|uniform] [--prob uniform|uniform:LO:HI|P|discrete:P1,P2,...]\n"
    "             [--seed S] [--shuffle]\n"
    "Writes a seeded random uncertain bipartite graph: DIR/vertices.tsv, DIR/edges.tsv, DIR/meta.txt.\n"
    "  -o, --out DIR    the output directory (made when missing)\n"
    "  --left, --right  side sizes (default 100000 each)\n"
    "  --edges          number of distinct edges (default 1000000)\n"
    "  --dense P        choose the side sizes so the edges fill the share P of all pairs\n"
    "  --skew           power-law exponent G > 1 of both sides' degrees (default 2.5), or uniform\n"
    "  --prob           edge probabilities: uniform on [0,1] (default), uniform on [LO,HI],\n"
    "                   a constant P, or one of a few values drawn with equal chance\n"
    "  --seed           seed of every random choice (default 1)\n"
    "  --shuffle        shuffle the lines of both files (same graph, other order)\n"
    "  -h, --help       this text\n"
    "Prints the graph's shape. Exit status: 0 done, 1 command line, 2 a file cannot be written (standard\n"
    "output too), 4 the edges cannot be placed.\n";

[[noreturn]] void usage(const std::string& message) {
  throw Failure{kUsageStatus, "ubgen: " + message + " (ubgen --help lists the options)"};
}

double parseReal(const char* text, const char* what) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value))
    usage(std::string(what) + ": not a number: " + text);
  return value;
}

// A whole number of 0 to 2^64 - 1. Decimal digits after an optional '-' are a whole number: beyond that
// range (below 0, or 2^64 and above) they are out of range rather than no number at all.
uint64_t parseCount(const char* text, const char* what) {
  const char* digits = text[0] == '-' ? text + 1 : text;
  const char* end = text + std::strlen(text);
  if (digits == end || !std::all_of(digits, end, [](char c) { return c >= '0' && c <= '9'; }))
    usage(std::string(what) + ": not a whole number: " + text);
  uint64_t value = 0;
  const bool fits = std::from_chars(digits, end, value).ec == std::errc();
  if (!fits || (digits != text && value != 0))
    usage(std::string(what) + ": out of range (0 to 18446744073709551615): " + text);
  return value;
}

uint32_t parseProb(const std::string& text) {
  const double p = parseReal(text.c_str(), "--prob");
  if (p < 0 || p > 1) usage("--prob: probabilities lie in [0, 1]");
  return static_cast<uint32_t>(std::llround(p * 1e6));
}

ProbChoice parseProbChoice(const std::string& text) {
  ProbChoice choice;
  if (text == "uniform") return choice;
  if (text.rfind("uniform:", 0) == 0) {
    const size_t colon = text.find(':', 8);
    if (colon == std::string::npos) usage("--prob uniform:LO:HI needs both bounds");
    choice.lo = parseProb(text.substr(8, colon - 8));
    choice.hi = parseProb(text.substr(colon + 1));
    if (choice.lo > choice.hi) usage("--prob uniform:LO:HI needs LO <= HI");
    return choice;
  }
  if (text.rfind("discrete:", 0) == 0) {
    size_t from = 9;
    while (from <= text.size()) {
      size_t comma = text.find(',', from);
      if (comma == std::string::npos) comma = text.size();
      choice.values.push_back(parseProb(text.substr(from, comma - from)));
      from = comma + 1;
    }
    return choice;
  }
  choice.values.push_back(parseProb(text));
  return choice;
}

// Buffered writer of one output file; what the path held stays until commit() (files/replace.h), so a run
// that fails or is interrupted leaves the earlier files as they were.
class Writer {
 public:
  explicit Writer(const std::string& path) : path_(path) {
    if (!file_.open(path)) fail();
    buf_.resize(1 << 22);
  }

  void number(uint64_t value) {
    room(24);
    pos_ = std::to_chars(buf_.data() + pos_, buf_.data() + buf_.size(), value).ptr - buf_.data();
  }
  // k millionths with 6 decimals: 0.250000, 1.000000.
  void millionths(uint32_t k) {
    room(16);
    char* p = buf_.data() + pos_;
    *p++ = static_cast<char>('0' + k / 1000000);
    *p++ = '.';
    uint32_t frac = k % 1000000;
    for (int i = 5; i >= 0; --i) {
      p[i] = static_cast<char>('0' + frac % 10);
      frac /= 10;
    }
    pos_ += 8;
  }
  void put(char c) {
    room(1);
    buf_[pos_++] = c;
  }
  void text(const std::string& s) {
    for (char c : s) put(c);
  }
  // Writes what is buffered: the file is complete.
  void finish() { flush(); }
  // Puts the complete file in place of what the path held.
  void commit() {
    if (!file_.commit()) fail();
  }

 private:
  void room(size_t n) {
    if (pos_ + n > buf_.size()) flush();
  }
  void flush() {
    if (pos_ && !file_.write(buf_.data(), pos_)) fail();
    pos_ = 0;
  }
  [[noreturn]] void fail() {
    throw Failure{kFileStatus, "ubgen: cannot write " + path_ + ": " + std::strerror(errno)};
  }

  std::string path_;
  ReplacedFile file_;
  std::vector<char> buf_;
  size_t pos_ = 0;
};

struct Options {
  uint64_t nl = 100000, nr = 100000, m = 1000000, seed = 1;
  bool shuffle = false;
  double skew = 2.5;
  std::string out;
  ProbChoice prob;
  std::string command = "ubgen";  // the command line, recorded in meta.txt
};

// The side sizes from --dense: the m edges fill the share `dense` of all pairs.
void denseSides(Options& o, double dense, bool leftGiven, bool rightGiven) {
  if (leftGiven && rightGiven) usage("--dense sets the side sizes: give at most one of --left, --right");
  const double pairs = static_cast<double>(o.m) / dense;
  const double limit = 2147483648.0;  // sizes beyond this are refused below; the casts must not overflow
  auto size = [&](double v) { return v <= limit ? static_cast<uint64_t>(v) : static_cast<uint64_t>(limit) + 1; };
  if (leftGiven) {
    if (o.nl == 0) usage("both sides need at least one vertex");
    o.nr = size(std::ceil(pairs / static_cast<double>(o.nl)));
  } else if (rightGiven) {
    if (o.nr == 0) usage("both sides need at least one vertex");
    o.nl = size(std::ceil(pairs / static_cast<double>(o.nr)));
  } else {
    o.nl = size(std::ceil(std::sqrt(pairs * 1.5)));
    o.nr = o.nl == 0 ? 0 : size(std::ceil(pairs / static_cast<double>(o.nl)));
  }
}

Options parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    o.command += ' ';
    o.command += argv[i];
  }
  enum { kLeft = 256, kRight, kEdges, kDense, kSkew, kProb, kSeed, kShuffle };
  static const option kLong[] = {{"out", required_argument, nullptr, 'o'},
                                 {"left", required_argument, nullptr, kLeft},
                                 {"right", required_argument, nullptr, kRight},
                                 {"edges", required_argument, nullptr, kEdges},
                                 {"dense", required_argument, nullptr, kDense},
                                 {"skew", required_argument, nullptr, kSkew},
                                 {"prob", required_argument, nullptr, kProb},
                                 {"seed", required_argument, nullptr, kSeed},
                                 {"shuffle", no_argument, nullptr, kShuffle},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  bool leftGiven = false, rightGiven = false;
  double dense = 0;
  std::string probText = "uniform";
  opterr = 0;  // the messages below instead of getopt's
  int c;
  while ((c = getopt_long(argc, argv, ":o:h", kLong, nullptr)) != -1) {
    const std::string typed = argv[optind - 1];
    const std::string name = typed.rfind("--", 0) == 0 ? typed.substr(0, typed.find('='))
                                                       : std::string("-") + static_cast<char>(optopt ? optopt : c);
    switch (c) {
      case 'h':
        exit_status::printChecked("ubgen", kUsage);
        std::exit(0);
      case 'o': o.out = optarg; break;
      case kLeft: o.nl = parseCount(optarg, "--left"), leftGiven = true; break;
      case kRight: o.nr = parseCount(optarg, "--right"), rightGiven = true; break;
      case kEdges: o.m = parseCount(optarg, "--edges"); break;
      case kDense:
        dense = parseReal(optarg, "--dense");
        if (dense <= 0 || dense > 1) usage("--dense: the share lies in (0, 1]");
        break;
      case kSkew:
        o.skew = std::string(optarg) == "uniform" ? 0 : parseReal(optarg, "--skew");
        if (o.skew != 0 && o.skew <= 1) usage("--skew: the exponent must be above 1");
        break;
      case kProb: probText = optarg; break;
      case kSeed: o.seed = parseCount(optarg, "--seed"); break;
      case kShuffle: o.shuffle = true; break;
      case ':': usage(name + " needs a value");
      default:  // '?'
        if (optopt != 0 && typed.rfind("--", 0) == 0 && typed.find('=') != std::string::npos)
          usage(name + " takes no value");
        usage("unknown option " + name);
    }
  }
  if (optind < argc) usage(std::string("unexpected argument ") + argv[optind]);
  if (o.out.empty()) usage("--out DIR is required");
  o.prob = parseProbChoice(probText);
  if (dense > 0) denseSides(o, dense, leftGiven, rightGiven);
  if (o.nl == 0 || o.nr == 0) usage("both sides need at least one vertex");
  if (o.nl > 2147483648ULL || o.nr > 2147483648ULL || o.nl + o.nr > 2147483648ULL)
    usage("ids must fit in 32 bits: left + right <= 2^31");
  if (o.m > o.nl * o.nr) usage("more edges than left-right pairs");
  return o;
}

int generate(const Options& o) {
  const uint64_t nl = o.nl, nr = o.nr, m = o.m, seed = o.seed;
  const double skew = o.skew;
  const ProbChoice& prob = o.prob;
  const bool shuffle = o.shuffle;
  const std::string& out = o.out;
  const auto started = std::chrono::steady_clock::now();
  Rng structure = streamOf(seed, Structure);
  std::vector<uint64_t> keys;
  bool placed;
  if (skew == 0 && 2 * m > nl * nr) {
    placed = drawDenseUniform(static_cast<uint32_t>(nl), static_cast<uint32_t>(nr), m, structure, keys);
  } else {
    const Side left = makeSide(static_cast<uint32_t>(nl), skew, structure);
    const Side right = makeSide(static_cast<uint32_t>(nr), skew, structure);
    placed = drawEdges(left, right, m, structure, keys);
  }
  if (!placed)
    throw Failure{kGraphStatus, "ubgen: cannot place " + std::to_string(m) +
                                    " distinct edges: the heavy vertices are saturated; lower --edges or --skew, "
                                    "or enlarge the sides"};

  // Probabilities in sorted edge order, then the optional shuffle moves whole lines.
  Rng probRng = streamOf(seed, Probabilities);
  std::vector<uint32_t> probs(m);
  for (uint32_t& k : probs) k = prob.draw(probRng);
  std::vector<uint32_t> vertexOrder(nl + nr);
  for (uint64_t i = 0; i < nl + nr; ++i) vertexOrder[i] = static_cast<uint32_t>(i);
  if (shuffle) {
    Rng order = streamOf(seed, Order);
    for (uint64_t i = m; i > 1; --i) {
      const uint64_t j = order.below(i);
      std::swap(keys[i - 1], keys[j]);
      std::swap(probs[i - 1], probs[j]);
    }
    for (uint64_t i = nl + nr; i > 1; --i) std::swap(vertexOrder[i - 1], vertexOrder[order.below(i)]);
  }

  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec) throw Failure{kFileStatus, "ubgen: cannot make directory " + out + ": " + ec.message()};
  // The three files are written, then put in place together.
  Writer vertices(out + "/vertices.tsv");
  for (uint32_t id : vertexOrder) {
    vertices.number(id);
    vertices.put('\n');
  }
  vertices.finish();
  std::vector<uint32_t> degree(nl + nr, 0);
  Writer edges(out + "/edges.tsv");
  {
    for (uint64_t i = 0; i < m; ++i) {
      const uint64_t l = keys[i] >> 32;
      const uint64_t r = nl + (keys[i] & 0xffffffffULL);
      ++degree[l];
      ++degree[r];
      edges.number(l);
      edges.put('\t');
      edges.number(r);
      edges.put('\t');
      edges.millionths(probs[i]);
      edges.put('\n');
    }
    edges.finish();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // Shape: largest degrees, isolated vertices, and wedges centred on each side (sum of C(d, 2)).
  uint32_t maxDegree[2] = {0, 0};
  uint64_t isolated = 0;
  double wedges[2] = {0, 0};
  for (uint64_t v = 0; v < nl + nr; ++v) {
    const int s = v < nl ? 0 : 1;
    const double d = degree[v];
    maxDegree[s] = std::max(maxDegree[s], degree[v]);
    wedges[s] += d * (d - 1) / 2;
    if (degree[v] == 0) ++isolated;
  }
  char shape[512];
  std::snprintf(shape, sizeof shape,
                "left %" PRIu64 ", right %" PRIu64 ", edges %" PRIu64 ", isolated vertices %" PRIu64
                ", max degree left %u right %u, wedges centred left %.3g right %.3g",
                nl, nr, m, isolated, maxDegree[0], maxDegree[1], wedges[0], wedges[1]);
  Writer meta(out + "/meta.txt");
  meta.text(o.command + "\n" + shape + "\n");
  meta.finish();
  vertices.commit();
  edges.commit();
  meta.commit();
  char took[32];
  std::snprintf(took, sizeof took, " (%.1f s)\n", seconds);
  exit_status::printChecked("ubgen", shape + std::string(took));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  exit_status::guardStandardStreams();
  removeUncommittedOnSignals();
  try {
    return generate(parseOptions(argc, argv));
  } catch (const Failure& f) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", f.text.c_str());
    return f.status;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "ubgen: out of memory\n");
    return kFileStatus;
  }
}
