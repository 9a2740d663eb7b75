// Exact threshold counting: vertex priority, the baseline counter, wedge probability lists with their
// sorted pair counting, and the pruned counters.
//
// A butterfly counts when the product of its four edge probabilities is at least t. Every counter counts
// each butterfly once, from its highest-priority vertex (larger degree first, ties to the larger id).
//
// Callers: the driver runs, after loading,
//   mode 0: initialiseEdge,      initialiseVP, ubfc
//   mode 1: initialiseEdgePrune, initialiseVP, vornavp
//   mode 2: initialiseEdgePrune, initialiseEP, vornaep
// The ordering passes rewrite the neighbour lists for the counters: afterwards every neighbour entry names
// its vertex by priority rank (0 = lowest priority) instead of by index, and the lists are in
// vertex-priority order (initialiseVP) or descending probability (initialiseEP). rankToIndex[r] is the
// index of the vertex of rank r. The sampling estimators read the lists in the readers' order and never
// run after an ordering pass.
//
// The local uncertain counts of the sampling estimators reuse the wedge map and its pair counting.
#pragma once

#include <cstdint>
#include <vector>

#include "graph/graph.h"

// When set, the counters call it now and then with the number of start vertices done and their total
// (the driver shows a progress line with it).
extern void (*countProgress)(size_t done, size_t total);

// ---- vertex priority --------------------------------------------------------------------------------

// True when vertex index n1 has higher priority than vertex index n2 (degree first, then id).
bool vpComp(int32_t n1, int32_t n2);
// True when vertex index n1 has lower priority than vertex index n2.
bool vpRevComp(int32_t n1, int32_t n2);

// Priority rank of each vertex index (0 = lowest) and the inverse, filled by the ordering passes.
extern std::vector<int32_t> vpRank;
extern std::vector<int32_t> rankToIndex;

// Sorts the neighbour list of vertex index n into vertex-priority order (lowest priority first); its
// entries must already name their vertices by rank.
void vpNeighbourSort(int32_t n);
// Ranks the vertices, renames every neighbour entry by rank and sorts every list with vpNeighbourSort.
void initialiseVP();
// Sorts the neighbour list of vertex index n by descending probability.
void epNeighbourSort(int32_t n);
// Ranks the vertices, renames every neighbour entry by rank and sorts every list with epNeighbourSort.
void initialiseEP();

// ---- baseline ---------------------------------------------------------------------------------------

// The wedge probability u-v-w read from v's neighbour list [b, e) (entries by rank): the product of the
// probabilities of the entries naming u and w, at the first position where both have been seen; 0 when
// one is missing.
double baseListProbCalc(int32_t u, int32_t w, const Adj* b, const Adj* e);
// Pairs of middle vertices (ranks) in `wedges` whose butterfly u-v-w-x reaches t; every pair rescans
// both middle vertices' lists.
int64_t baseListCount(int32_t u, int32_t w, const int32_t* wedges, int32_t n);
// The baseline count: every butterfly of the loaded graph whose probability is at least t.
int64_t ubfc();

// ---- wedge probability lists ------------------------------------------------------------------------

// Wedge map of probabilities: far vertex -> list of wedge probabilities, kept as the log of insertions in
// order. Far vertices are non-negative (vertex indices or ranks).
struct WedgeMap {
  std::vector<int32_t> far;
  std::vector<double> prob;
  void clear() {
    far.clear();
    prob.clear();
  }
};

// Appends prob to the list of far vertex target.
void insertWedge(WedgeMap& wMap, int32_t target, double prob);
// Sum over the far vertices of the qualifying pairs in their lists; wMap is left unchanged.
int64_t wMapCount(const WedgeMap& wMap);
// Qualifying pairs (product >= t) of the list [b, e); sorts the list descending.
int64_t imprListCount(double* b, double* e);
// On a list sorted descending: the k in [top, bottom] with wedges[k] >= val > wedges[k + 1], or -1.
int32_t gtBinarySearch(const double* wedges, int32_t top, int32_t bottom, double val);
// imprListCount, but a list none of whose pairs can fail is counted without sorting it.
int64_t listCount(double* b, double* e);

// ---- pruned counters --------------------------------------------------------------------------------

int64_t vornavp();
int64_t vornaep();
