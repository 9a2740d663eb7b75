// The run modes: one row per mode number, naming what the driver does for it. runUbcount walks the row
// of the mode on the command line; the tests and the fuzz checks run the exact modes from the same rows.
//
//   mode  banner     printed           edge reader  ordering pass  work                        runs
//   0     BASELINE   before loading    full         initialiseVP   ubfc                        single
//   1     VORNA-VP   after loading     thresholded  initialiseVP   vornavp                     single
//   2     VORNA-EP   after loading     thresholded  initialiseEP   vornaep                     single
//   3     UBS-V      after loading     full         none           ubsv over vertices          single
//   4     UBS-E      after loading     full         none           ubse over edges             single
//   5     PES-V      after Alpha line  full         none           propEs, pesv over vertices  single
//   6     PES-E      after Alpha line  full         none           propEs, pese over edges     single
//   13-16 none, as 3 to 6, each estimate 500 times into the results file                       repeated
//
// The exact modes leave the neighbour lists to their ordering pass (EdgeLists::Deferred); the estimators
// read the lists in id order.
#pragma once

#include <cstdint>
#include <span>

#include "exact/exact.h"
#include "graph/ranked.h"
#include "sampling/sampling.h"

enum class EdgeReader { Full, Thresholded };    // initialiseEdge, initialiseEdgePrune
enum class BannerAt { BeforeLoading, AfterLoading };  // after loading: after the "Alpha: " line too
enum class Population { Vertices, Edges };       // what an estimator samples: vID or allEdges positions
enum class Order { None, VertexPriority, EdgeProbability };  // the ordering pass: none, initialiseVP, initialiseEP
enum class Estimator { None, Ubsv, Ubse, Pesv, Pese };       // the estimator of modes 3 to 6 and 13 to 16

struct Mode {
  int mode = -1;                      // the number on the command line
  const char* banner = nullptr;       // the run's first line, or none (the repeated-run modes)
  BannerAt bannerAt = BannerAt::AfterLoading;
  EdgeReader reader = EdgeReader::Full;
  Order order = Order::None;          // the ordering pass of an exact mode
  // The counter of an exact mode, over a part of the start ranks (RankRanges); null for an estimator.
  int64_t (*count)(const RankedGraph& g, double t, const RankRanges& part) = nullptr;
  Population population = Population::Vertices;
  bool alpha = false;                 // alpha = propEs() before the estimate, a fresh one in each repeated run
  Estimator estimator = Estimator::None;
  bool repeated = false;              // 500 runs, one results-file line each

  bool exact() const { return count != nullptr; }
};

// Every mode, in mode-number order.
std::span<const Mode> modeTable();
// The row of mode `mode`, or nullptr when there is none ("Wrong Proc").
const Mode* findMode(int mode);

// The estimate of an estimator mode's estimator (ubsv, ubse, pesv or pese) over g with sampleSize samples,
// alpha for PES, the local counts computed by `counter`: the driver's, and the Python module's. 0 for an
// exact mode.
long double estimateWith(const Mode& m, const Graph& g, double t, int32_t sampleSize, double alpha, SampleScratch& s,
                         const SampleCounter& counter = countOnWorkers);
