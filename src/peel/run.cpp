#include "peel/run.h"

#include "local/local.h"

PeelInput orderForPeel(Graph& g, double t) {
  PeelInput in;
  in.lineProb.resize(g.allEdges.size());
  for (size_t k = 0; k < in.lineProb.size(); ++k) in.lineProb[k] = g.allEdges[k].prob;
  // Per edge every line was read, so the repeated edges' line numbers need no runs of skipped lines.
  in.ordered = orderForLocal(g, t, LocalPer::Edge, {});
  return in;
}

PeelRun peelOrdered(PeelInput in, double t, const PeelRunOptions& options) {
  LocalInput& ordered = in.ordered;
  const Rank n = ordered.graph.size();
  auto step = [&](PeelStep s) {
    if (options.step) options.step(s, n);
  };
  PeelRun run;
  if (options.perVertex) {
    step(PeelStep::Sides);
    run.oddLine = oddCycleLine(n, ordered.lineRanks);
    if (run.oddLine) {
      run.ids = std::move(ordered.graph.ids);
      run.order = std::move(ordered.order);
      run.ends = std::move(ordered.lineRanks);
      return run;
    }
  }

  step(PeelStep::LocalCounts);
  LocalOptions local;
  local.per = options.perVertex ? LocalPer::Vertex : LocalPer::Edge;
  LocalCounts counts = localCounts(ordered.graph, t, ordered.graph.maxT, local, ordered.lineRanks);
  decltype(ordered.graph.prob)().swap(ordered.graph.prob);
  countLines(ordered.graph, ordered.lineRanks, counts);
  run.ids = std::move(ordered.graph.ids);
  run.order = std::move(ordered.order);
  ordered.graph = RankedGraph{};

  step(PeelStep::Rows);
  PeelGraph pg = peelGraph(n, std::move(ordered.lineRanks), std::move(in.lineProb), t);
  step(PeelStep::Peeling);
  PeelResult result = options.perVertex ? tipNumbers(pg, t, std::move(counts.count), options.peel)
                                        : bitrussNumbers(pg, t, std::move(counts.count), options.peel);
  run.number = std::move(result.number);
  run.rounds = result.rounds;
  run.ends = std::move(pg.ends);
  return run;
}

std::string oddCycleText(const PeelRun& run) {
  const auto [a, b] = run.ends[*run.oddLine];
  return "the line " + std::to_string(run.ids[a < 0 ? ~a : a]) + " " + std::to_string(run.ids[b]) +
         " closes a cycle of odd length: --per vertex needs two sides";
}
