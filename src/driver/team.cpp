#include "driver/team.h"

ReadResult Team::readVertices(Graph& g, const char* path) { return initialiseID(g, path); }

ReadResult Team::readEdges(Graph& g, const char* path, bool prune, double t, EdgeLists lists) {
  return prune ? initialiseEdgePrune(g, path, t, lists) : initialiseEdge(g, path, lists);
}

int64_t Team::countExact(Rank ranks, const std::function<int64_t(const RankRanges&)>& count,
                         const std::function<std::vector<uint64_t>()>&) {
  return count({{0, ranks}});
}

Team& soloTeam() {
  static Team solo;
  return solo;
}
