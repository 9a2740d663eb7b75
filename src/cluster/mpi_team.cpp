#include "cluster/mpi_team.h"

#include <fcntl.h>
#include <mpi.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "driver/driver.h"
#include "driver/output.h"
#include "graph/layout.h"
#include "graph/shares.h"
#include "parallel/parallel.h"

namespace {

// A share's outcome as bytes: Writer and Reader take the same fields, in the order of eachField.
struct Writer {
  std::string bytes;
  template <class T>
  void operator()(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void operator()(const std::string& s) {
    (*this)(s.size());
    bytes += s;
  }
  void operator()(const std::vector<SkippedRun>& runs) {
    (*this)(runs.size());
    bytes.append(reinterpret_cast<const char*>(runs.data()), runs.size() * sizeof(SkippedRun));
  }
};

struct Reader {
  const char* p;
  template <class T>
  void operator()(T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
  }
  void operator()(std::string& s) {
    size_t n;
    (*this)(n);
    s.assign(p, n);
    p += n;
  }
  void operator()(std::vector<SkippedRun>& runs) {
    size_t n;
    (*this)(n);
    runs.resize(n);
    if (n) std::memcpy(runs.data(), p, n * sizeof(SkippedRun));  // no runs: data() may be null
    p += n * sizeof(SkippedRun);
  }
};

// Every field of a share but its edges, which travel apart.
template <class IO, class Share>
void eachField(IO& io, Share& s) {
  auto& r = s.r;
  io(r.status);
  io(r.line);
  io(r.fault);
  io(r.field);
  io(r.text);
  io(r.error);
  for (auto* w : {&r.warnings.repeatedIds, &r.warnings.repeatedEdges, &r.warnings.loops, &r.warnings.trailingText}) {
    io(w->count);
    io(w->firstLine);
    io(w->detail);
  }
  io(s.maxT);
  io(s.edges);
  io(s.skipped);
}

std::string encode(const EdgeShare& s) {
  Writer w;
  eachField(w, s);
  return std::move(w.bytes);
}

EdgeShare decode(const char* p) {
  Reader rd{p};
  EdgeShare s;
  eachField(rd, s);
  return s;
}

// The int counts and displacements of a collective over parts of the given sizes.
void countsOf(const std::vector<size_t>& sizes, std::vector<int>& counts, std::vector<int>& displs) {
  counts.assign(sizes.size(), 0);
  displs.assign(sizes.size(), 0);
  size_t at = 0;
  for (size_t k = 0; k < sizes.size(); ++k) {
    counts[k] = static_cast<int>(sizes[k]);
    displs[k] = static_cast<int>(at);
    at += sizes[k];
  }
}

// Every process's part of one array to every process, in place: process k's part is
// data[start[k], start[k + 1]) (the parts back to back). In rounds over windows of at most 2^30 bytes
// (2^28 items of 4 bytes), each process giving what of its part lies in the window, so that no count or
// displacement passes INT_MAX whatever the array's size.
template <class T>
void gatherParts(T* data, const std::vector<uint64_t>& start, MPI_Datatype type) {
  constexpr uint64_t kWindow = std::max<uint64_t>((uint64_t(1) << 30) / sizeof(T), 1);
  const size_t parts = start.size() - 1;
  std::vector<int> counts(parts), displs(parts);
  for (uint64_t from = 0; from < start.back(); from += kWindow) {
    const uint64_t to = std::min(start.back(), from + kWindow);
    for (size_t k = 0; k < parts; ++k) {
      const uint64_t b = std::clamp(start[k], from, to), e = std::clamp(start[k + 1], from, to);
      counts[k] = static_cast<int>(e - b);
      displs[k] = static_cast<int>(b - from);
    }
    MPI_Allgatherv(MPI_IN_PLACE, 0, MPI_DATATYPE_NULL, data + from, counts.data(), displs.data(), type,
                   MPI_COMM_WORLD);
  }
}

// gatherParts for items that MPI has no type for (an edge, a list entry): each item its bytes.
template <class T>
void gatherParts(T* data, const std::vector<uint64_t>& start) {
  MPI_Datatype item;
  MPI_Type_contiguous(sizeof(T), MPI_BYTE, &item);
  MPI_Type_commit(&item);
  gatherParts(data, start, item);
  MPI_Type_free(&item);
}

// Reads every byte of a file that is not a regular file (a pipe); errno on a failure.
int readWhole(const char* path, std::string& text) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return error;
}

}  // namespace

MpiTeam::MpiTeam() {
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &size_);
  char name[MPI_MAX_PROCESSOR_NAME] = {};
  int length = 0;
  MPI_Get_processor_name(name, &length);
  std::vector<char> all(static_cast<size_t>(size_) * MPI_MAX_PROCESSOR_NAME);
  MPI_Allgather(name, MPI_MAX_PROCESSOR_NAME, MPI_CHAR, all.data(), MPI_MAX_PROCESSOR_NAME, MPI_CHAR, MPI_COMM_WORLD);
  for (int k = 0; k < size_; ++k) {
    const char* at = all.data() + static_cast<size_t>(k) * MPI_MAX_PROCESSOR_NAME;
    hosts_.emplace_back(at, strnlen(at, MPI_MAX_PROCESSOR_NAME));
  }
}

int MpiTeam::agree(int status, int value) {
  // The largest status + 1, value, and P - rank of a failing process (the lowest failing rank).
  int mine[3] = {status ? status + 1 : 0, value, status ? size_ - rank_ : 0}, any[3] = {0, 0, 0};
  MPI_Allreduce(mine, any, 3, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  if (any[0] == 0) return any[1];
  ended_ = true;
  inStep_ = false;
  lowestFailing_ = size_ - any[2];
  if (status) return any[1];  // this process fails too: it ends as it was ending
  endRun(leads() ? printFailureOf(lowestFailing_) : any[0] - 1);
}

int MpiTeam::begin(int value) {
  const int any = agree(0, value);
  inStep_ = true;
  return any;
}

template <class Work>
void MpiTeam::ownPart(Work&& work) {
  bool outOfMemory = false;
  try {
    work();
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  agree(outOfMemory ? 7 : 0, 0);
  if (outOfMemory) throw std::bad_alloc();  // ends the run here as it ends one process (runGuarded)
}

void MpiTeam::quietOutput() {
  ownError_ = dup(STDERR_FILENO);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int kept = memfd_create("ubcount-mpi standard error", MFD_CLOEXEC);
  if (null >= 0) dup2(null, STDOUT_FILENO);
  if (kept >= 0 || null >= 0) dup2(kept >= 0 ? kept : null, STDERR_FILENO);
  for (int fd : {null, kept})
    if (fd > STDERR_FILENO) ::close(fd);
}

namespace {

// The last line written to standard error, when it is kept in memory (quietOutput); empty otherwise.
std::string lastErrorLine() {
  struct stat st {};
  if (fstat(STDERR_FILENO, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return {};
  const off_t size = st.st_size;
  std::string tail(static_cast<size_t>(std::min<off_t>(size, 4096)), '\0');
  if (pread(STDERR_FILENO, tail.data(), tail.size(), size - static_cast<off_t>(tail.size())) !=
      static_cast<ssize_t>(tail.size()))
    return {};
  if (tail.back() == '\n') tail.pop_back();
  const size_t from = tail.rfind('\n');
  return from == std::string::npos ? tail : tail.substr(from + 1);
}

}  // namespace

void MpiTeam::failing(const char* line, const std::string& detail) {
  try {
    own_.line = line;
    // A detail that the process printed itself before (the worker count's, say) is its last line there.
    own_.detail = detail.empty() && !leads() ? lastErrorLine() : detail;
  } catch (const std::bad_alloc&) {
    own_.detail.clear();
  }
}

void MpiTeam::sendFailure() {
  Writer w;
  w(own_.status);
  w(own_.line);
  w(own_.detail);
  int length = static_cast<int>(w.bytes.size());
  MPI_Send(&length, 1, MPI_INT, 0, 1, MPI_COMM_WORLD);
  MPI_Send(w.bytes.data(), length, MPI_BYTE, 0, 2, MPI_COMM_WORLD);
}

int MpiTeam::printFailureOf(int from) {
  if (from == 0) return own_.status;
  int length = 0;
  MPI_Recv(&length, 1, MPI_INT, from, 1, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  std::string bytes(static_cast<size_t>(length), '\0');
  MPI_Recv(bytes.data(), length, MPI_BYTE, from, 2, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  Failure f;
  Reader r{bytes.data()};
  r(f.status);
  r(f.line);
  r(f.detail);
  // The detail as that process would print it, after who and where: "ubcount: process K on HOST: ...".
  const std::string tool = std::string(toolName) + ": ";
  std::string detail = f.detail.rfind(tool, 0) == 0 ? f.detail.substr(tool.size()) : f.detail;
  if (detail.empty()) detail = "failed (status " + std::to_string(f.status) + ")";
  if (!f.line.empty()) printLine(f.line);
  std::fprintf(stderr, "%sprocess %d on %s: %s\n", tool.c_str(), from, hosts_[static_cast<size_t>(from)].c_str(),
               detail.c_str());
  return f.status;
}

int MpiTeam::end(int status) {
  if (inStep_) {  // the others are inside the step: they cannot be told
    if (!leads() && ownError_ >= 0)
      dprintf(ownError_, "ubcount: process %d of %d failed inside a step of the run (status %d)\n", rank_, size_,
              status);
    MPI_Abort(MPI_COMM_WORLD, status ? status : 1);
  }
  own_.status = status;
  if (!ended_) {
    try {
      agree(status, 0);
    } catch (const RunEnd& end) {  // rank 0 ends with another process's failure
      status = end.status;
    }
  }
  if (lowestFailing_ == rank_ && !leads()) sendFailure();
  return leads() ? status : 0;
}

bool MpiTeam::outputTo(const char* path) {
  int error = 0;
  if (leads()) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) error = errno;
    else if (fd != STDOUT_FILENO) {
      dup2(fd, STDOUT_FILENO);
      ::close(fd);
    }
    if (error)
      std::fprintf(stderr, "%s: --output %s: %s\n", toolName, printablePath(path).c_str(), std::strerror(error));
  }
  MPI_Bcast(&error, 1, MPI_INT, 0, MPI_COMM_WORLD);
  return error == 0;
}

FileFacts MpiTeam::sameInput(const char* path, FileKind kind) {
  const bool vertices = kind == FileKind::Vertices;
  FileFacts mine;
  ownPart([&] { mine = describeFile(path, vertices); });
  std::vector<FileFacts> all(static_cast<size_t>(size_));
  MPI_Allgather(&mine, sizeof mine, MPI_BYTE, all.data(), sizeof mine, MPI_BYTE, MPI_COMM_WORLD);
  const FileFacts& first = all[0];
  std::string detail;
  int status = 0;
  if (first.error == ENOENT && isDescriptorPath(path)) {
    detail = pathProblem(path, ENOENT) +
             " (mpirun passes no descriptor such as a shell's <(...) on to its processes: give a pipe as "
             "standard input, /dev/stdin, or as a named pipe, which process 0 reads)";
    status = vertices ? 2 : 3;
  }
  for (size_t k = 1; k < all.size() && !status && isRegular(first); ++k) {
    const std::string why = fileDifference(first, hosts_[0].c_str(), all[k]);
    if (why.empty()) continue;
    detail = std::string(toolName) + ": process " + std::to_string(k) + " on " + hosts_[k] + ": " +
             printablePath(path) + ": " + why + " (every process must read the same file)";
    status = vertices ? 2 : all[k].error ? 3 : 4;
  }
  if (status) {  // every process knows it: rank 0 prints it, the others end with it
    done();
    ended_ = true;
    if (leads())
      fail(vertices ? "Invalid File (vertices)" : status == 3 ? "Edges File DNE" : "Incorrect Edge File", status, detail);
    endRun(status);
  }
  return first;
}

ReadResult MpiTeam::readVertices(Graph& g, const char* path) {
  begin();
  const FileFacts first = sameInput(path, FileKind::Vertices);
  if (isRegular(first) || first.error) {  // every process reads the same file (or process 0 fails to)
    done();
    return initialiseID(g, path);
  }
  // A pipe: process 0 reads it and sends its bytes, which every process then reads as the file.
  std::string text;
  int error = 0;
  ownPart([&] {
    if (leads()) error = readWhole(path, text);
  });
  uint64_t size = text.size();
  MPI_Bcast(&error, 1, MPI_INT, 0, MPI_COMM_WORLD);
  MPI_Bcast(&size, 1, MPI_UINT64_T, 0, MPI_COMM_WORLD);
  ownPart([&] { text.resize(size); });
  constexpr uint64_t kChunk = uint64_t(1) << 30;
  for (uint64_t at = 0; at < size; at += kChunk)
    MPI_Bcast(text.data() + at, static_cast<int>(std::min(kChunk, size - at)), MPI_BYTE, 0, MPI_COMM_WORLD);
  done();
  if (error) {
    ReadResult r;
    r.status = ReadStatus::CannotOpen;
    r.fault = LineFault::SystemError;
    r.error = error;
    return r;
  }
  return ::readVertices(g, text.data(), text.size());
}

ReadResult MpiTeam::readEdges(Graph& g, const char* path, bool prune, double t, EdgeLists lists) {
  begin();
  // A file that process 0 cannot find or that is no regular file (a pipe) is read by process 0 alone,
  // whole; the others read nothing.
  const bool whole = !isRegular(sameInput(path, FileKind::Edges));
  EdgeShare mine;
  ownPart([&] {
    if (!whole) mine = readEdgeShare(g, path, prune, t, rank_, size_);
    else if (leads()) mine = readEdgeShare(g, path, prune, t, 0, 1);
    else g.allEdges.clear();
  });
  // Every share's outcome to every process.
  const std::string bytes = encode(mine);
  int length = static_cast<int>(bytes.size());
  std::vector<int> lengths(static_cast<size_t>(size_)), displs(static_cast<size_t>(size_));
  MPI_Allgather(&length, 1, MPI_INT, lengths.data(), 1, MPI_INT, MPI_COMM_WORLD);
  int all = 0;
  for (int k = 0; k < size_; ++k) {
    displs[static_cast<size_t>(k)] = all;
    all += lengths[static_cast<size_t>(k)];
  }
  std::string every(static_cast<size_t>(all), '\0');
  MPI_Allgatherv(bytes.data(), length, MPI_BYTE, every.data(), lengths.data(), displs.data(), MPI_BYTE,
                 MPI_COMM_WORLD);
  std::vector<EdgeShare> shares;
  bool failed = false;
  for (int k = 0; k < size_; ++k) {
    shares.push_back(decode(every.data() + displs[static_cast<size_t>(k)]));
    failed |= shares.back().r.status != ReadStatus::Ok;
  }
  // Every share's edges to every process, in file order (not needed when the file failed).
  if (!failed) {
    std::vector<size_t> at(static_cast<size_t>(size_) + 1, 0);
    for (int k = 0; k < size_; ++k) at[static_cast<size_t>(k) + 1] = at[static_cast<size_t>(k)] + shares[static_cast<size_t>(k)].edges;
    ownPart([&] { g.allEdges.resize(at.back()); });
    Edge* data = g.allEdges.data();
    std::memmove(data + at[static_cast<size_t>(rank_)], data, mine.edges * sizeof(Edge));
    gatherParts(data, at);
  }
  done();
  // The lists in id order are laid out in shares, each process its own (layOutTogether).
  ReadResult r = joinEdgeShares(g, shares, lists == EdgeLists::ById ? EdgeLists::Deferred : lists);
  return lists == EdgeLists::ById ? layOutTogether(g, std::move(r)) : r;
}

ReadResult MpiTeam::layOutTogether(Graph& g, ReadResult r) {
  const std::vector<SkippedRun> skipped = std::move(r.skipped);
  r.skipped.clear();  // as the reader that lays the lists out leaves it
  if (r.status != ReadStatus::Ok) return r;
  begin();
  const size_t n = static_cast<size_t>(g.nodeMap.size()), parts = static_cast<size_t>(size_), k = static_cast<size_t>(rank_);
  NodeMap& nodeMap = g.nodeMap;
  // The degrees of each process's vertices, to every process.
  const std::vector<size_t> counted = degreeShares(n, parts);
  ownPart([&] { countDegrees(g, counted[k], counted[k + 1]); });
  gatherParts(nodeMap.offsets.data() + 1, counted, MPI_UINT64_T);
  // The lists of each process's vertices (shares of about equal entries), to every process.
  std::vector<size_t> shares;
  ListFacts mine;
  ownPart([&] {
    sumDegrees(nodeMap);
    shares = listShares(nodeMap, parts);
    mine = layOutShare(g, shares[k], shares[k + 1]);
  });
  std::vector<size_t> entries(parts + 1);
  for (size_t j = 0; j <= parts; ++j) entries[j] = nodeMap.offsets[shares[j]];
  gatherParts(nodeMap.adj.data(), entries);
  gatherParts(nodeMap.neighbourDegrees.data(), shares, MPI_UINT64_T);
  // What the lists showed: the facts, and the vertices whose list names a neighbour twice.
  int facts[2] = {mine.simple, mine.unitProbabilities};
  MPI_Allreduce(MPI_IN_PLACE, facts, 2, MPI_INT, MPI_LAND, MPI_COMM_WORLD);
  int found = static_cast<int>(mine.repeated.size());
  std::vector<int> counts(parts), displs;
  MPI_Allgather(&found, 1, MPI_INT, counts.data(), 1, MPI_INT, MPI_COMM_WORLD);
  countsOf(std::vector<size_t>(counts.begin(), counts.end()), counts, displs);
  ListFacts all{facts[0] != 0, facts[1] != 0, {}};
  all.repeated.resize(static_cast<size_t>(displs.back() + counts.back()));
  MPI_Allgatherv(mine.repeated.data(), found, MPI_INT32_T, all.repeated.data(), counts.data(), displs.data(),
                 MPI_INT32_T, MPI_COMM_WORLD);
  done();
  return joinListFacts(g, std::move(r), skipped, {all});
}

void MpiTeam::exchangeRows(RankedGraph& g, RowShare& share) {
  begin();
  std::vector<RepeatTally> repeats;
  std::vector<uint64_t> start;
  ownPart([&] {
    repeats.resize(static_cast<size_t>(size_));
    for (const Rank r : share.cut) start.push_back(g.begin(r));
  });
  MPI_Allgather(&share.repeats, sizeof(RepeatTally), MPI_BYTE, repeats.data(), sizeof(RepeatTally), MPI_BYTE,
                MPI_COMM_WORLD);
  share.repeats = RepeatTally();
  for (const RepeatTally& r : repeats) share.repeats.add(r);
  static_assert(std::is_same_v<Rank, int32_t>);
  gatherParts(g.nbr.data(), start, MPI_INT32_T);
  gatherParts(g.prob.data(), start, MPI_DOUBLE);
  // The splits, every other word of the bounds from the second: a 64-bit word every 16 bytes.
  static_assert(std::is_same_v<ListPosition, uint64_t>);
  MPI_Datatype split;
  MPI_Type_create_resized(MPI_UINT64_T, 0, 2 * sizeof(ListPosition), &split);
  MPI_Type_commit(&split);
  std::vector<int> rows(static_cast<size_t>(size_)), first(static_cast<size_t>(size_));
  for (size_t k = 0; k < rows.size(); ++k) {
    first[k] = share.cut[k];
    rows[k] = share.cut[k + 1] - share.cut[k];
  }
  MPI_Allgatherv(MPI_IN_PLACE, 0, MPI_DATATYPE_NULL, g.bounds.data() + 1, rows.data(), first.data(), split,
                 MPI_COMM_WORLD);
  MPI_Type_free(&split);
  done();
}

void MpiTeam::sumCounts(std::vector<uint64_t>& counts) {
  begin();
  MPI_Allreduce(MPI_IN_PLACE, counts.data(), static_cast<int>(counts.size()), MPI_UINT64_T, MPI_SUM, MPI_COMM_WORLD);
  done();
}

int64_t MpiTeam::countExact(Rank ranks, const std::function<int64_t(const RankRanges&)>& count,
                            const std::function<std::vector<uint64_t>()>& steps) {
  begin();
  constexpr size_t kRangesPerProcess = 64;
  const size_t parts = static_cast<size_t>(size_);
  int64_t part = 0;
  ownPart([&] {
    const std::vector<size_t> bounds = parts > 1 ? splitByWork(steps(), parts * kRangesPerProcess)
                                                 : std::vector<size_t>{0, static_cast<size_t>(ranks)};
    RankRanges mine;
    for (size_t k = static_cast<size_t>(rank_); k + 1 < bounds.size(); k += parts)
      mine.emplace_back(static_cast<Rank>(bounds[k]), static_cast<Rank>(bounds[k + 1]));
    part = count(mine);
  });
  int64_t total = 0;
  MPI_Reduce(&part, &total, 1, MPI_INT64_T, MPI_SUM, 0, MPI_COMM_WORLD);
  done();
  return total;
}

SampleCounter MpiTeam::sampleCounter() const {
  MpiTeam* self = const_cast<MpiTeam*>(this);
  return [self](const std::vector<int32_t>& positions, const PositionCounts& f, PerWorker<CountScratch>& workers,
                std::vector<int64_t>& local) { self->countSample(positions, f, workers, local); };
}

void MpiTeam::countSample(const std::vector<int32_t>& positions, const PositionCounts& f,
                          PerWorker<CountScratch>& workers, std::vector<int64_t>& local) {
  // Rank 0's positions to every process (their number with the step's start).
  const int n = begin(leads() ? static_cast<int>(positions.size()) : 0);
  std::vector<int32_t> drawn = leads() ? positions : std::vector<int32_t>(static_cast<size_t>(n));
  MPI_Bcast(drawn.data(), n, MPI_INT32_T, 0, MPI_COMM_WORLD);
  // The positions dealt out to the processes by their work (known from the degrees, each process
  // weighing an equal part of them for all), the heaviest first, each to the process with the least so
  // far; each counts its own.
  const size_t parts = static_cast<size_t>(size_), k = static_cast<size_t>(rank_);
  std::vector<uint64_t> work(drawn.size());
  std::vector<size_t> weighed(parts + 1);
  for (size_t j = 0; j <= parts; ++j) weighed[j] = drawn.size() * j / parts;
  for (size_t i = weighed[k]; i < weighed[k + 1]; ++i) work[i] = f.work(drawn[i]);
  gatherParts(work.data(), weighed, MPI_UINT64_T);
  const SampleDeal deal(work, parts);
  const SampleSlices mine = deal.slicesOf(static_cast<uint32_t>(k));
  local.assign(drawn.size(), 0);
  ownPart([&] { countSlices(drawn, mine, f, workers, local); });
  // The counts to rank 0, each process's in draw order, put back in draw order there.
  std::vector<int64_t> packed;
  for (const auto& [first, last] : mine) packed.insert(packed.end(), local.begin() + first, local.begin() + last);
  std::vector<int> counts, displs;
  countsOf(deal.sizes(), counts, displs);
  std::vector<int64_t> all(leads() ? drawn.size() : 0);
  MPI_Gatherv(packed.data(), static_cast<int>(packed.size()), MPI_INT64_T, all.data(), counts.data(), displs.data(),
              MPI_INT64_T, 0, MPI_COMM_WORLD);
  if (leads()) deal.putBack(all, local);
  done();
  if (!leads()) local.clear();  // only rank 0 forms the mean
}
