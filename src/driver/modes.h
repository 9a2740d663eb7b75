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
#include <vector>

#include "graph/graph.h"

#include "exact/exact.h"
#include "graph/graph.h"
#include "sampling/sampling.h"

enum class EdgeReader { Full, Thresholded };    // initialiseEdge, initialiseEdgePrune
enum class BannerAt { BeforeLoading, AfterLoading };  // after loading: after the "Alpha: " line too
enum class Population { Vertices, Edges };       // what an estimator samples: vID or allEdges positions

struct Mode {
  int mode = -1;                      // the number on the command line
  const char* banner = nullptr;       // the run's first line, or none (the repeated-run modes)
  BannerAt bannerAt = BannerAt::AfterLoading;
  EdgeReader reader = EdgeReader::Full;
  // The ordering pass of an exact mode (given the reader's skipped lines, returns the repeated edges).
  WarningCount (*order)(const std::vector<SkippedRun>& skipped) = nullptr;
  // The counter of an exact mode, over a part of the start ranks; null for an estimator.
  int64_t (*count)(const RankRanges& part) = nullptr;
  Population population = Population::Vertices;
  bool alpha = false;                 // alpha = propEs() before the estimate, a fresh one in each repeated run
  // The estimator, its local counts computed by `counter`; ubsv and ubse ignore alpha.
  long double (*estimate)(int32_t sampleSize, double alpha, const SampleCounter& counter) = nullptr;
  bool repeated = false;              // 500 runs, one results-file line each

  bool exact() const { return count != nullptr; }
};

// Every mode, in mode-number order.
std::span<const Mode> modeTable();
// The row of mode `mode`, or nullptr when there is none ("Wrong Proc").
const Mode* findMode(int mode);
