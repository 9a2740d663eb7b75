// The process counts P given to the bench programs that look at a split over P machines (ubsplit,
// ubpartition): arguments 3 on, each from 2 to 1024; `fallback` when none is given. Calls usage() on any
// other argument.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <vector>

inline std::vector<size_t> processCounts(int argc, char** argv, std::vector<size_t> fallback, void (*usage)()) {
  std::vector<size_t> parts;
  for (int i = 3; i < argc; ++i) {
    char* end = nullptr;
    const long p = std::strtol(argv[i], &end, 10);
    if (*end || p < 2 || p > 1024) usage();
    parts.push_back(static_cast<size_t>(p));
  }
  return parts.empty() ? fallback : parts;
}
