/*
 * Keeps the fixed table of run modes and finds a row by its mode number. Rows 0 to 2 pair an
 * ordering pass with a counter; the others pair a population with an estimator, and 13 to 16 reuse
 * the estimators of 3 to 6 in the same order.
 */
#include "driver/modes.h"

#include <array>

#include "exact/exact.h"
#include "proportion/proportion.h"
#include "sampling/sampling.h"

namespace {

// Drops the double it is passed, so that ubsv fits the same table field as pesv and pese, whose
// rows set alpha.
long double ubsvOf(int32_t sampleSize, double, const SampleCounter& counter) { return ubsv(sampleSize, counter); }
long double ubseOf(int32_t sampleSize, double, const SampleCounter& counter) { return ubse(sampleSize, counter); }

using enum BannerAt;
using enum EdgeReader;
using enum Population;

// Fields left out keep the defaults of Mode: banner after loading, the full reader, no ordering pass, no
// alpha, a single run.
const std::array<Mode, 11> kModes = {{
    {.mode = 0, .banner = "BASELINE", .bannerAt = BeforeLoading, .reader = Full, .order = initialiseVP, .count = ubfc},
    {.mode = 1, .banner = "VORNA-VP", .reader = Thresholded, .order = initialiseVP, .count = vornavp},
    {.mode = 2, .banner = "VORNA-EP", .reader = Thresholded, .order = initialiseEP, .count = vornaep},
    {.mode = 3, .banner = "UBS-V", .population = Vertices, .estimate = ubsvOf},
    {.mode = 4, .banner = "UBS-E", .population = Edges, .estimate = ubseOf},
    {.mode = 5, .banner = "PES-V", .population = Vertices, .alpha = true, .estimate = pesv},
    {.mode = 6, .banner = "PES-E", .population = Edges, .alpha = true, .estimate = pese},
    {.mode = 13, .population = Vertices, .estimate = ubsvOf, .repeated = true},
    {.mode = 14, .population = Edges, .estimate = ubseOf, .repeated = true},
    {.mode = 15, .population = Vertices, .alpha = true, .estimate = pesv, .repeated = true},
    {.mode = 16, .population = Edges, .alpha = true, .estimate = pese, .repeated = true},
}};

}  // namespace

std::span<const Mode> modeTable() { return kModes; }

// Compares numbers instead of indexing, because they have a gap: mode 13 sits at index 7.
const Mode* findMode(int mode) {
  // Bound by reference, so the address returned is that of the table row and outlives the call.
  for (const Mode& m : kModes)
    if (m.mode == mode) return &m;
  // Reached for 7 to 12, negative numbers and anything above 16.
  return nullptr;
}
