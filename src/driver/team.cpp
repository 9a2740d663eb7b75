#include "driver/team.h"

ReadResult Team::readEdges(const char* path, bool prune, EdgeLists lists) {
  return prune ? initialiseEdgePrune(path, lists) : initialiseEdge(path, lists);
}

int64_t Team::countExact(Rank ranks, int64_t (*count)(const RankRanges&), const std::function<std::vector<uint64_t>()>&) {
  return count({{0, ranks}});
}

Team& soloTeam() {
  static Team solo;
  return solo;
}
