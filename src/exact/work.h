// The work of the exact counters' start vertices, known from the degrees before any walk, for sharing the
// start vertices out to workers in ranges of about equal work (parallel/parallel.h).
//
// Callers: the exact counters, and bench/split.cpp. Needs the store after an ordering pass.
#pragma once

#include <cstdint>
#include <vector>

// The work of the start vertex of rank r: 1, plus the degree of every neighbour of lower priority (a bound
// on the wedges walked through that neighbour).
uint64_t rankWork(int32_t r);
// Entry k is the work of the start vertex vID[k].
std::vector<uint64_t> startWork();
