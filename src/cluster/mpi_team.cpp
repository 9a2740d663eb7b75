#include "cluster/mpi_team.h"

#include <mpi.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "driver/output.h"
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

// Sends `count` edges at `data` from process `root` to every process, in messages of at most 2^24 edges
// (MPI counts are int).
void broadcastEdges(Edge* data, size_t count, int root, MPI_Datatype edge) {
  constexpr size_t kChunk = size_t(1) << 24;
  for (size_t at = 0; at < count; at += kChunk)
    MPI_Bcast(data + at, static_cast<int>(std::min(kChunk, count - at)), edge, root, MPI_COMM_WORLD);
}

}  // namespace

MpiTeam::MpiTeam() {
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &size_);
}

int MpiTeam::begin(int value) {
  int mine[2] = {0, value}, any[2] = {0, 0};
  MPI_Allreduce(mine, any, 2, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  if (any[0] != 0) {  // another process is ending the run (end), with status any - 1
    ended_ = true;
    if (leads()) std::fprintf(stderr, "ubcount: another process of the run failed (status %d)\n", any[0] - 1);
    endRun(any[0] - 1);
  }
  inStep_ = true;
  return any[1];
}

int MpiTeam::end(int status) {
  if (inStep_) {  // the others are inside the step: they cannot be told
    if (!leads() && ownError_ >= 0)
      dprintf(ownError_, "ubcount: process %d of %d failed inside a step of the run (status %d)\n", rank_, size_,
              status);
    MPI_Abort(MPI_COMM_WORLD, status ? status : 1);
  }
  if (!ended_) {
    int mine[2] = {status + 1, 0}, any[2] = {0, 0};
    MPI_Allreduce(mine, any, 2, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  }
  return leads() ? status : 0;
}

ReadResult MpiTeam::readEdges(Graph& g, const char* path, bool prune, double t, EdgeLists lists) {
  begin();
  EdgeShare mine = readEdgeShare(g, path, prune, t, rank_, size_);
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
    g.allEdges.resize(at.back());
    Edge* data = g.allEdges.data();
    std::memmove(data + at[static_cast<size_t>(rank_)], data, mine.edges * sizeof(Edge));
    MPI_Datatype edge;
    MPI_Type_contiguous(sizeof(Edge), MPI_BYTE, &edge);
    MPI_Type_commit(&edge);
    for (int k = 0; k < size_; ++k)
      broadcastEdges(data + at[static_cast<size_t>(k)], shares[static_cast<size_t>(k)].edges, k, edge);
    MPI_Type_free(&edge);
  }
  done();
  return joinEdgeShares(g, shares, lists);
}

int64_t MpiTeam::countExact(Rank ranks, const std::function<int64_t(const RankRanges&)>& count,
                            const std::function<std::vector<uint64_t>()>& steps) {
  begin();
  constexpr size_t kRangesPerProcess = 64;
  const size_t parts = static_cast<size_t>(size_);
  const std::vector<size_t> bounds = parts > 1 ? splitByWork(steps(), parts * kRangesPerProcess)
                                               : std::vector<size_t>{0, static_cast<size_t>(ranks)};
  RankRanges mine;
  for (size_t k = static_cast<size_t>(rank_); k + 1 < bounds.size(); k += parts)
    mine.emplace_back(static_cast<Rank>(bounds[k]), static_cast<Rank>(bounds[k + 1]));
  const int64_t part = count(mine);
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
  // The positions cut into 16 P slices of about equal work (known from the degrees, so every process
  // cuts alike), dealt out in turn; each process counts its slices.
  constexpr size_t kSlicesPerProcess = 16;
  const size_t parts = static_cast<size_t>(size_);
  std::vector<uint64_t> work(drawn.size());
  for (size_t i = 0; i < drawn.size(); ++i) work[i] = f.work(drawn[i]);
  const std::vector<size_t> bounds = splitByWork(work, parts * kSlicesPerProcess);
  auto slicesOf = [&](size_t process) {
    SampleSlices slices;
    for (size_t k = process; k + 1 < bounds.size(); k += parts) slices.emplace_back(bounds[k], bounds[k + 1]);
    return slices;
  };
  local.assign(drawn.size(), 0);
  const SampleSlices mine = slicesOf(static_cast<size_t>(rank_));
  countSlices(drawn, mine, f, workers, local);
  // The counts to rank 0, each process's slices one after the other, put back in draw order there.
  std::vector<int64_t> packed;
  for (const auto& [first, last] : mine) packed.insert(packed.end(), local.begin() + first, local.begin() + last);
  std::vector<size_t> sizes(parts);
  for (size_t k = 0; k + 1 < bounds.size(); ++k) sizes[k % parts] += bounds[k + 1] - bounds[k];
  std::vector<int> counts, displs;
  countsOf(sizes, counts, displs);
  std::vector<int64_t> all(leads() ? drawn.size() : 0);
  MPI_Gatherv(packed.data(), static_cast<int>(packed.size()), MPI_INT64_T, all.data(), counts.data(), displs.data(),
              MPI_INT64_T, 0, MPI_COMM_WORLD);
  if (leads()) {
    auto from = all.begin();
    for (size_t process = 0; process < parts; ++process)
      for (const auto& [first, last] : slicesOf(process)) {
        std::copy(from, from + static_cast<ptrdiff_t>(last - first), local.begin() + static_cast<ptrdiff_t>(first));
        from += static_cast<ptrdiff_t>(last - first);
      }
  }
  done();
  if (!leads()) local.clear();  // only rank 0 forms the mean
}
