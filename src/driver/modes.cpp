#include "driver/modes.h"

#include <array>

#include "exact/exact.h"
#include "proportion/proportion.h"

namespace {

using enum BannerAt;
using enum EdgeReader;
using enum Population;

// Fields left out keep the defaults of Mode: banner after loading, the full reader, no ordering pass, no
// alpha, a single run.
const std::array<Mode, 11> kModes = {{
    {.mode = 0, .banner = "BASELINE", .bannerAt = BeforeLoading, .reader = Full, .order = Order::VertexPriority, .count = ubfc},
    {.mode = 1, .banner = "VORNA-VP", .reader = Thresholded, .order = Order::VertexPriority, .count = vornavp},
    {.mode = 2, .banner = "VORNA-EP", .reader = Thresholded, .order = Order::EdgeProbability, .count = vornaep},
    {.mode = 3, .banner = "UBS-V", .population = Vertices, .estimator = Estimator::Ubsv},
    {.mode = 4, .banner = "UBS-E", .population = Edges, .estimator = Estimator::Ubse},
    {.mode = 5, .banner = "PES-V", .population = Vertices, .alpha = true, .estimator = Estimator::Pesv},
    {.mode = 6, .banner = "PES-E", .population = Edges, .alpha = true, .estimator = Estimator::Pese},
    {.mode = 13, .population = Vertices, .estimator = Estimator::Ubsv, .repeated = true},
    {.mode = 14, .population = Edges, .estimator = Estimator::Ubse, .repeated = true},
    {.mode = 15, .population = Vertices, .alpha = true, .estimator = Estimator::Pesv, .repeated = true},
    {.mode = 16, .population = Edges, .alpha = true, .estimator = Estimator::Pese, .repeated = true},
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

long double estimateWith(const Mode& m, const Graph& g, double t, int32_t sampleSize, double alpha, SampleScratch& s,
                         const SampleCounter& counter) {
  switch (m.estimator) {
    case Estimator::Ubsv: return ubsv(g, t, sampleSize, s, counter);
    case Estimator::Ubse: return ubse(g, t, sampleSize, s, counter);
    case Estimator::Pesv: return pesv(g, sampleSize, alpha, s, counter);
    case Estimator::Pese: return pese(g, sampleSize, alpha, s, counter);
    case Estimator::None: break;
  }
  return 0;
}
