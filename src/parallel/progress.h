// The progress hook of the counting steps: the exact counters and the local counts pass it to parallelFor
// (parallel.h), which calls it now and then from the calling thread.
//
// Callers: src/exact and src/local pass it on; the driver and tools/ublocal set it (a progress line on a
// terminal). Null, nothing is reported.
#pragma once

#include <cstddef>

// When set, the counters call it now and then with the work done and the total: the work of a start
// vertex is the sum of the degrees of its lower-priority neighbours, known before its walk (rankWork).
extern void (*countProgress)(size_t done, size_t total);
