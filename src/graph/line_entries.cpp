#include "graph/line_entries.h"

std::vector<uint32_t> entryLines(const RankedGraph& g, const std::vector<std::pair<Rank, Rank>>& lineRanks) {
  std::vector<uint32_t> line(g.nbr.size(), kNoLine);
  forEachLineEntry(g, lineRanks, [&](ListPosition lower, ListPosition upper, uint32_t k) { line[lower] = line[upper] = k; });
  return line;
}
