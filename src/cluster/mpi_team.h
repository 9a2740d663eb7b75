// The team of a run of ubcount-mpi: P processes started by mpirun, which MPI numbers 0 .. P - 1 (their
// ranks). This module and main.cpp beside it are the only ones that include <mpi.h>; the counters know
// nothing of it, and take their part of the work as a parameter.
//
//   reading       each process reads its share of the edge file's bytes (readEdgeShare); the shares'
//                 outcomes go to every process, and each process's edges to every other (in place:
//                 gatherParts), so that every process holds the whole edge list; every process then joins
//                 them (joinEdgeShares), so all reach the same outcome, the failure of the first failing
//                 share included. The lists in id order (the estimators' store) are laid out in shares of
//                 the vertices, each process its own, and exchanged in place (layOutTogether,
//                 graph/layout.h): the same bytes as one process lays out.
//   ordering      each process builds the rows of its share of the ranks (rankShare, cut by entries);
//                 every share's entries go to every process, written in place, in rounds of at most 2^30
//                 bytes (MPI_Allgatherv, whose counts and displacements are int), and its rows' splits
//                 (one gather, in place in the bounds, every other word); the degrees, counted by each
//                 process over a P-th of the edges, summed first (MPI_Allreduce); the repeated edges
//                 found in each share are summed, the earliest kept, so every process warns as ubcount.
//   exact count   the start ranks cut into 64 P ranges of about equal walk steps (startSteps), process
//                 k counting ranges k, k + P, k + 2P, ... with all its workers (so that every process
//                 gets low and high ranks alike: a step of a low rank's walk costs more than one of a
//                 hub's); the 64-bit counts summed on rank 0.
//   estimators    rank 0 draws the sample (the random source is read by rank 0 alone, in the order of
//                 one process), sends the positions to every process; each counts its own positions
//                 (dealt out by their work, known from the degrees: the heaviest first, each to the
//                 process with the least so far), and rank 0 gathers the counts, puts them in draw
//                 order and forms the mean.
//
// Before either file is read, every process describes it (type, size, modification time, a hash of the
// vertex file and of 16 blocks of 64 KiB of the edge file: inputs.h) and the descriptions go to every process: a
// process that sees another file than process 0 (missing, stale, another copy) ends the run as an input
// failure naming the process, its host and the path. A file that process 0 sees as no regular file (a
// pipe, a FIFO, /dev/stdin, which mpirun feeds to process 0 only) is read by process 0 alone and sent:
// the other processes never open it.
//
// Every collective step begins with an agreement (MPI_Allreduce) that a process ending the run joins
// instead: a process meeting a failure of its own between two steps (rank 0's results file or standard
// output, a file or memory that only it lacks) ends the run, and the others end with it at their next
// step; the lowest such process sends its standard-output line and detail to rank 0, which prints them
// ("ubcount: process K on HOST: ..."). Memory running out in a process's own part of a step is agreed
// the same way at the step's end. Any other failure inside a step cannot wait for the others: it aborts
// the job with the run's status. A process that dies ends the whole job (mpirun kills the others).
//
// Callers: main.cpp, after MPI_Init; the team lives until MPI_Finalize.
#pragma once

#include <string>
#include <vector>

#include "cluster/inputs.h"
#include "driver/team.h"
#include "messages/messages.h"

class MpiTeam : public Team {
 public:
  MpiTeam();
  bool leads() const override { return rank_ == 0; }
  ReadResult readVertices(Graph& g, const char* path) override;
  ReadResult readEdges(Graph& g, const char* path, bool prune, double t, EdgeLists lists) override;
  int parts() const override { return size_; }
  int part() const override { return rank_; }
  void exchangeRows(RankedGraph& g, RowShare& share) override;
  void sumCounts(std::vector<uint64_t>& counts) override;
  int64_t countExact(Rank ranks, const std::function<int64_t(const RankRanges& part)>& count,
                     const std::function<std::vector<uint64_t>()>& steps) override;
  SampleCounter sampleCounter() const override;
  void failing(const char* line, const std::string& detail) override;
  int end(int status) override;

  // Rank 0's standard output to the file at `path` (created, or emptied) for the rest of the run, every
  // process learning whether it could be opened; false (rank 0 saying why on standard error) when not.
  bool outputTo(const char* path);

  // On a process other than rank 0: /dev/null as standard output, and standard error kept in memory (its
  // last line is the detail of a failure that the process prints there itself), the standard error it
  // had saved for a failure that must end the job alone.
  void quietOutput();

 private:
  // The start of a collective step: throws RunEnd when another process has ended the run; otherwise
  // returns the largest `value` given by any process (rank 0 passes the size of what follows).
  int begin(int value = 0);
  void done() { inStep_ = false; }
  // The agreement: every process's status (0 while it goes on) and value; the run's end, as the
  // processes agree it, when any status is not 0 (the lowest failing process's failure printed by rank
  // 0). Returns the largest value.
  int agree(int status, int value);
  // Runs this process's own part of a step, then agrees with the others that every part succeeded; a
  // process that ran out of memory ends the run, and every process with it.
  template <class Work>
  void ownPart(Work&& work);
  // Rank 0 prints the failure that process `from` sends (sendFailure); returns its status.
  int printFailureOf(int from);
  void sendFailure();
  // The facts of the input at `path` on every process, compared with process 0's; ends the run (an
  // input failure of `kind`) when a process sees another file. Returns process 0's facts.
  FileFacts sameInput(const char* path, FileKind kind);
  // The lists in id order of the store that readEdges joined (r its outcome, the lists left unbuilt), laid
  // out in shares of the vertices, each process its own, and exchanged (graph/layout.h); r as the reader
  // that lays them out returns it.
  ReadResult layOutTogether(Graph& g, ReadResult r);
  void countSample(const std::vector<int32_t>& positions, const PositionCounts& f, PerWorker<CountScratch>& workers,
                   std::vector<int64_t>& local);

  int rank_ = 0;
  int size_ = 1;
  bool inStep_ = false;  // between begin() and done(): the others are in the step too
  bool ended_ = false;   // the end was agreed
  int lowestFailing_ = -1;  // the lowest process that failed, as agreed (-1: none, or every process knew)
  int ownError_ = -1;  // the standard error the process was started with, on processes other than rank 0
  std::vector<std::string> hosts_;  // each process's host name
  struct Failure {
    int status = 0;
    std::string line, detail;
  } own_;  // this process's failure, as it printed it
};
