// The team of a run of ubcount-mpi: P processes started by mpirun, which MPI numbers 0 .. P - 1 (their
// ranks). This module and main.cpp beside it are the only ones that include <mpi.h>; the counters know
// nothing of it, and take their part of the work as a parameter.
//
//   reading       each process reads its share of the edge file's bytes (readEdgeShare); the shares'
//                 outcomes go to every process, and each process's edges to every other, so that every
//                 process holds the whole store; every process then joins them (joinEdgeShares), so all
//                 reach the same outcome, the failure of the first failing share included.
//   exact count   the start ranks cut into 64 P ranges of about equal walk steps (startSteps), process
//                 k counting ranges k, k + P, k + 2P, ... with all its workers (so that every process
//                 gets low and high ranks alike: a step of a low rank's walk costs more than one of a
//                 hub's); the 64-bit counts summed on rank 0.
//   estimators    rank 0 draws the sample (the random source is read by rank 0 alone, in the order of
//                 one process), sends the positions to every process; each counts its slices (16 P
//                 slices of about equal work, known from the degrees, dealt out in turn), and rank 0
//                 gathers the counts, puts them in draw order and forms the mean.
//
// Every collective step begins with an agreement (MPI_Allreduce) that a process ending the run joins
// instead: a process meeting a failure of its own between two steps (rank 0's results file or standard
// output, a command line that only it refuses) ends the run and the others end with it at their next
// step, quietly. A failure inside a step (memory) cannot wait for the others: it aborts the job with the
// run's status. A process that dies ends the whole job (mpirun kills the others).
//
// Callers: main.cpp, after MPI_Init; the team lives until MPI_Finalize.
#pragma once

#include "driver/team.h"

class MpiTeam : public Team {
 public:
  MpiTeam();
  bool leads() const override { return rank_ == 0; }
  ReadResult readEdges(Graph& g, const char* path, bool prune, double t, EdgeLists lists) override;
  int64_t countExact(Rank ranks, const std::function<int64_t(const RankRanges& part)>& count,
                     const std::function<std::vector<uint64_t>()>& steps) override;
  SampleCounter sampleCounter() const override;
  int end(int status) override;

  // Where a process other than rank 0 writes when it must end the job alone (its standard error, saved
  // before standard output and standard error are put on /dev/null); -1 for none.
  void setOwnError(int fd) { ownError_ = fd; }

 private:
  // The start of a collective step: throws RunEnd when another process has ended the run; otherwise
  // returns the largest `value` given by any process (rank 0 passes the size of what follows).
  int begin(int value = 0);
  void done() { inStep_ = false; }
  void countSample(const std::vector<int32_t>& positions, const PositionCounts& f, PerWorker<CountScratch>& workers,
                   std::vector<int64_t>& local);

  int rank_ = 0;
  int size_ = 1;
  bool inStep_ = false;  // between begin() and done(): the others are in the step too
  bool ended_ = false;   // the end was agreed at a step's start
  int ownError_ = -1;
};
