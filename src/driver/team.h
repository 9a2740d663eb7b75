// The processes of one run, as the driver sees them: a run of ubcount is one process; a run of
// ubcount-mpi is P processes started by mpirun (src/cluster), each holding the whole graph. The driver
// runs the same steps on every process and asks its team for the few that the processes do together:
// reading the edge file (each its share, then every process holds every edge), the exact modes' rows (each
// process builds its share of them, then every process holds every row), an exact count (each its
// part of the start vertices, the counts summed), the vertex or edge counts of a drawn sample (each a slice), and
// the run's end. Only the leading process (rank 0) writes standard output and the results file.
//
// Callers: runUbcount (driver.cpp). soloTeam() is the one-process team of ubcount: every step is the
// plain call it stands for. Every process calls the collective steps in the same order; a failure that
// one process meets alone between them is told to the others at their next step (they end with it).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "exact/exact.h"
#include "graph/graph.h"
#include "graph/load.h"
#include "graph/ranked.h"
#include "sampling/sampling.h"

class Team {
 public:
  virtual ~Team() = default;

  // True on the process that writes standard output and the results file.
  virtual bool leads() const { return true; }

  // Loads the vertex file into g (initialiseID).
  virtual ReadResult readVertices(Graph& g, const char* path);

  // Loads the edge file into g with the full or the thresholded reader at t (initialiseEdge,
  // initialiseEdgePrune).
  virtual ReadResult readEdges(Graph& g, const char* path, bool prune, double t, EdgeLists lists);

  // The exact modes' ordering pass in parts: this process builds the rows of part part() of parts()
  // (rankShare); one process, the only part, builds every row (rankGraph).
  virtual int parts() const { return 1; }
  virtual int part() const { return 0; }
  // After every process has built the rows of its part: each part's rows (share.cut), their entries and
  // splits, from its process to every other, written in place into g, and the repeated edges found in
  // every part summed into share.repeats (the earliest of them kept), so that every process holds
  // rankGraph's graph and warning. Nothing to do in one process.
  virtual void exchangeRows(RankedGraph& /*g*/, RowShare& /*share*/) {}
  // Adds every process's counts into each's (the same number of them in every process): the degrees
  // that each part of the ordering pass counted over its share of the edges. Nothing to do in one process.
  virtual void sumCounts(std::vector<uint64_t>& /*counts*/) {}

  // An exact count over the start ranks 0 .. ranks - 1, count(part) counting a part of them; the total,
  // known to the leading process. `steps` gives each rank's walk steps, by which the ranks are split
  // between processes (asked only when there are several).
  virtual int64_t countExact(Rank ranks, const std::function<int64_t(const RankRanges& part)>& count,
                             const std::function<std::vector<uint64_t>()>& steps);

  // The estimators' SampleCounter: the vertex or edge counts of the leading process's drawn positions, every
  // process counting a slice; the counts known to the leading process.
  virtual SampleCounter sampleCounter() const { return countOnWorkers; }

  // This process is ending the run with a failure: its standard-output line and its detail line (empty
  // when none), as it prints them (fail, or "Out Of Memory"). A run over several processes tells the
  // leading process, which prints them.
  virtual void failing(const char* /*line*/, const std::string& /*detail*/) {}

  // The run's end with `status` (0: success) on this process; returns the process's exit status.
  virtual int end(int status) { return status; }
};

// The team of a run in one process.
Team& soloTeam();
