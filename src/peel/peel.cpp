#include "peel/peel.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "parallel/parallel.h"
#include "peel/rounds.h"

using namespace peel_detail;

PeelGraph peelGraph(Rank n, std::vector<std::pair<Rank, Rank>> lineRanks, std::vector<double> lineProb, double t) {
  PeelGraph g;
  const size_t m = lineRanks.size();
  g.prob = std::move(lineProb);
  g.ends = std::move(lineRanks);
  g.begin.assign(static_cast<size_t>(n) + 1, 0);
  double least = INFINITY;
  bool unit = true;
  for (size_t k = 0; k < m; ++k) {
    auto& [a, b] = g.ends[k];
    if (a < 0) continue;
    if (a == b) {  // a loop is in no butterfly
      a = ~a;
      continue;
    }
    ++g.begin[a + 1];
    ++g.begin[b + 1];
    const double p = g.prob[k];
    unit &= p >= 0 && p <= 1;  // (false for a probability that is not a number)
    least = std::min(least, p);
  }
  for (Rank r = 0; r < n; ++r) g.begin[r + 1] += g.begin[r];
  g.allHold = unit && (least * least) * (least * least) >= t;
  const ListPosition entries = g.begin[n];
  g.nbr.resize(entries);
  g.line.resize(entries);
  std::vector<ListPosition> at(g.begin.begin(), g.begin.end() - 1);
  for (size_t k = 0; k < m; ++k) {
    const auto [a, b] = g.ends[k];
    if (a < 0) continue;
    g.nbr[at[a]] = b;
    g.line[at[a]++] = static_cast<uint32_t>(k);
    g.nbr[at[b]] = a;
    g.line[at[b]++] = static_cast<uint32_t>(k);
  }
  // Every row in ascending neighbour rank; the lines were entered in file order, which a stable sort keeps.
  parallelFor(equalPlan(n, workersFor(entries)), [] { return std::vector<std::pair<Rank, uint32_t>>(); },
              [&](std::vector<std::pair<Rank, uint32_t>>& row, size_t lo, size_t hi) {
                for (size_t r = lo; r < hi; ++r) {
                  const ListPosition b = g.begin[r], e = g.begin[r + 1];
                  row.clear();
                  for (ListPosition i = b; i < e; ++i) row.emplace_back(g.nbr[i], g.line[i]);
                  std::sort(row.begin(), row.end());
                  for (ListPosition i = b; i < e; ++i) std::tie(g.nbr[i], g.line[i]) = row[i - b];
                }
              });
  return g;
}

namespace {

// The work of the walks two steps out of every rank r: the degrees of r's neighbours summed.
std::vector<uint64_t> twoStepWork(const PeelGraph& g) {
  std::vector<uint64_t> w(static_cast<size_t>(g.size()), 0);
  parallelFor(equalPlan(w.size(), workersFor(g.nbr.size())), [] { return 0; }, [&](int&, size_t lo, size_t hi) {
    for (size_t r = lo; r < hi; ++r)
      for (ListPosition i = g.begin[r]; i < g.begin[r + 1]; ++i) w[r] += g.degree(g.nbr[i]);
  });
  return w;
}

// A worker's marker over the ranks: for one vertex x, where x's run of entries naming each neighbour
// begins (plus one; 0: no entry).
struct Marker {
  std::vector<uint32_t> at;
};

}  // namespace

PeelResult bitrussNumbers(PeelGraph& g, double t, std::vector<int64_t> count, const PeelOptions& options) {
  const size_t m = g.ends.size();
  std::vector<uint8_t> state(m, kGone);
  for (size_t k = 0; k < m; ++k)
    if (g.ends[k].first >= 0) state[k] = kAlive;
    else count[k] = 0;
  const std::vector<uint64_t> two = twoStepWork(g);
  const Rank n = g.size();
  // A line x-y is removed from the end whose neighbours' rows are shorter: the other end's row is marked,
  // and every path y-c-d of lines left ends at a marked d for each butterfly x-y-c-d-x.
  auto from = [&](uint32_t e) {
    const auto [a, b] = g.ends[e];
    return two[a] <= two[b] ? std::pair(b, a) : std::pair(a, b);  // (marked, walked)
  };
  auto work = [&](uint32_t e) { return two[from(e).second] + g.degree(from(e).first) + 1; };
  const bool allHold = g.allHold;
  // Row r is entries [begin[r], end[r]): the lines gone are taken out of the rows (the rest kept in order)
  // whenever they make half of the entries.
  std::vector<ListPosition> end(g.begin.begin() + 1, g.begin.end());
  uint64_t entries = g.nbr.size(), goneEntries = 0;
  auto afterRound = [&](const std::vector<uint32_t>& gone) {
    goneEntries += 2 * gone.size();
    if (goneEntries * 2 < entries) return;
    parallelFor(equalPlan(static_cast<size_t>(n), workersFor(entries)), [] { return 0; }, [&](int&, size_t lo, size_t hi) {
      for (size_t r = lo; r < hi; ++r) {
        ListPosition to = g.begin[r];
        for (ListPosition i = g.begin[r]; i < end[r]; ++i)
          if (state[g.line[i]] != kGone) {
            g.nbr[to] = g.nbr[i];
            g.line[to++] = g.line[i];
          }
        end[r] = to;
      }
    });
    entries -= goneEntries;
    goneEntries = 0;
  };
  auto removeOne = [&](Marker& mark, uint32_t e, uint32_t part, uint32_t parts, auto& lower) {
    if (mark.at.empty()) mark.at.assign(static_cast<size_t>(n), 0);
    const auto [x, y] = from(e);
    const double pxy = g.prob[e];
    const ListPosition bx = g.begin[x], ex = end[x];
    for (ListPosition i = ex; i-- > bx;) mark.at[g.nbr[i]] = static_cast<uint32_t>(i - bx + 1);
    // (states change only between rounds)
    auto state_of = [&](uint32_t l) { return state[l]; };
    // Part `part` of y's row: each butterfly is found from one entry of it. The butterfly's other lines, are passed over when one of them is taken in this round
    // with a smaller number than e: that line lowers the others for it.
    // (the parts cut where the rows they lead to, summed, pass part / parts of the whole)
    ListPosition bi = g.begin[y], ei = end[y];
    if (parts > 1) {
      uint64_t whole = 0;
      for (ListPosition i = bi; i < ei; ++i) whole += end[g.nbr[i]] - g.begin[g.nbr[i]] + 1;
      const uint64_t from = whole * part / parts, to = whole * (part + 1) / parts;
      uint64_t sum = 0;
      ListPosition i = g.begin[y];
      for (; i < end[y] && sum < from; ++i) sum += end[g.nbr[i]] - g.begin[g.nbr[i]] + 1;
      bi = i;
      for (; i < end[y] && sum < to; ++i) sum += end[g.nbr[i]] - g.begin[g.nbr[i]] + 1;
      ei = i;
    }
    for (ListPosition i = bi; i < ei; ++i) {
      const Rank c = g.nbr[i];
      const uint32_t l1 = g.line[i];
      const uint8_t s1 = state_of(l1);
      if (c == x || s1 == kGone || (s1 == kTaken && l1 < e)) continue;
      int64_t n1 = 0;  // the butterflies through l1 (and through l2 below), lowered at once
      for (ListPosition j = g.begin[c]; j < end[c]; ++j) {
        const Rank d = g.nbr[j];
        if (d == y || d == x || mark.at[d] == 0) continue;
        const uint32_t l2 = g.line[j];
        const uint8_t s2 = state_of(l2);
        if (s2 == kGone || (s2 == kTaken && l2 < e)) continue;
        const bool xcTop = std::max(x, c) > std::max(y, d);
        int64_t n2 = 0;
        for (ListPosition k = bx + mark.at[d] - 1; k < ex && g.nbr[k] == d; ++k) {
          const uint32_t l3 = g.line[k];
          const uint8_t s3 = state_of(l3);
          if (s3 == kGone || (s3 == kTaken && l3 < e)) continue;
          if (!allHold && !butterflyHolds(pxy, g.prob[l1], g.prob[l2], g.prob[l3], xcTop, t)) continue;
          ++n2;
          if (s3 == kAlive) lower(l3, 1);
        }
        if (n2 > 0 && s2 == kAlive) lower(l2, n2);
        n1 += n2;
      }
      if (n1 > 0 && s1 == kAlive) lower(l1, n1);
    }
    for (ListPosition i = bx; i < ex; ++i) mark.at[g.nbr[i]] = 0;
  };
  return peelRounds<Marker, true>(std::move(count), state, work, removeOne, afterRound, options);
}

namespace {

// A worker's scratch for removing one vertex u: the wedges u-v-x to the vertices x left, grouped by x.
struct TipScratch {
  std::vector<uint32_t> slot;  // by rank: x's group (plus one; 0: none yet)
  std::vector<Rank> far;       // by group: its x
  std::vector<int64_t> size;   // by group: its wedges (then where its wedges begin)
  std::vector<int64_t> same;   // by group: its pairs of wedges through one middle vertex
  struct Wedge {
    Rank v;
    double a, b;  // the probabilities of u-v and v-x
  };
  std::vector<Wedge> wedges;
  std::vector<double> low;
};

// The butterflies u-v1-x-v2-u of the group of wedges [w, e) (u-v-x, in ascending v) that hold: pairs of
// wedges through two different middle vertices. A pair whose middle vertices are both below the higher of
// u and x (rank ux) has its two wedges' products multiplied; a pair with a middle vertex above it, the
// products of the lines at u and at x (the wedges from that middle vertex).
int64_t groupPairs(const TipScratch::Wedge* w, const TipScratch::Wedge* e, Rank ux, double t,
                   std::vector<double>& low) {
  int64_t pairs = 0;
  low.clear();
  for (const TipScratch::Wedge* p = w; p != e; ++p) {
    if (p->v < ux) {
      const double product = p->a * p->b;
      if (!std::isnan(product)) low.push_back(product);  // (one that is not a number pairs with none)
      continue;
    }
    // a middle vertex above u and x: every pair with it pair by pair (with the wedges after it among those
    // above, so that each such pair is taken once)
    for (const TipScratch::Wedge* q = w; q != e; ++q)
      if (q->v != p->v && (q->v < ux || q > p) && (p->a * q->a) * (p->b * q->b) >= t) ++pairs;
  }
  // The pairs below: a sweep over the products in ascending order (each product's partners are a range
  // that ends at it), less the pairs through one middle vertex (the wedges through one v stand together).
  std::sort(low.begin(), low.end());
  size_t lo = 0;  // the least partner of low[i]: it only rises as low[i] falls
  for (size_t i = low.size(); i-- > 0;) {
    while (lo < i && !(low[lo] * low[i] >= t)) ++lo;
    if (lo >= i) break;
    pairs += static_cast<int64_t>(i - lo);
  }
  for (const TipScratch::Wedge* p = w; p != e;) {
    const TipScratch::Wedge* q = p;
    while (q != e && q->v == p->v) ++q;
    if (p->v < ux)
      for (const TipScratch::Wedge* i = p; i != q; ++i)
        for (const TipScratch::Wedge* j = i + 1; j != q; ++j) pairs -= (i->a * i->b) * (j->a * j->b) >= t;
    p = q;
  }
  return pairs;
}

}  // namespace

PeelResult tipNumbers(const PeelGraph& g, double t, std::vector<int64_t> count, const PeelOptions& options) {
  const Rank n = g.size();
  std::vector<uint8_t> state(static_cast<size_t>(n), kAlive);
  const std::vector<uint64_t> two = twoStepWork(g);
  auto work = [&](uint32_t u) { return two[u] + 1; };
  const bool allHold = g.allHold;
  // A vertex's row is read whole once, when it is removed (its middle vertices stay, gone or not); as the
  // middle of others' wedges it is read from a copy of the rows (entries [g.begin[v], midEnd[v]) of midNbr,
  // midLine) out of which the vertices gone are taken whenever they make half of its entries.
  std::vector<Rank> midNbr(g.nbr);
  std::vector<uint32_t> midLine(g.line);
  std::vector<ListPosition> midEnd(g.begin.begin() + 1, g.begin.end());
  uint64_t entries = g.nbr.size(), goneEntries = 0;
  auto afterRound = [&](const std::vector<uint32_t>& gone) {
    for (const uint32_t x : gone) goneEntries += g.degree(static_cast<Rank>(x));
    if (goneEntries * 2 < entries) return;
    parallelFor(equalPlan(static_cast<size_t>(n), workersFor(entries)), [] { return 0; }, [&](int&, size_t lo, size_t hi) {
      for (size_t r = lo; r < hi; ++r) {
        ListPosition to = g.begin[r];
        for (ListPosition i = g.begin[r]; i < midEnd[r]; ++i)
          if (state[midNbr[i]] != kGone) {
            midNbr[to] = midNbr[i];
            midLine[to++] = midLine[i];
          }
        midEnd[r] = to;
      }
    });
    entries -= goneEntries;
    goneEntries = 0;
  };
  auto removeOne = [&](TipScratch& s, uint32_t u, uint32_t, uint32_t, auto& lower) {
    if (s.slot.empty()) s.slot.assign(static_cast<size_t>(n), 0);
    auto left = [&](Rank x) { return state[x] == kAlive; };  // (states change only between rounds)
    s.far.clear();
    s.size.clear();
    s.same.clear();
    const ListPosition bu = g.begin[u], eu = g.begin[u + 1];
    // The groups and their sizes; every probability 1 (or every product at or above t), also the pairs
    // through one middle vertex: k1 lines u-v and k2 lines v-x make k1 * k2 wedges through v.
    for (ListPosition i = bu; i < eu;) {
      const Rank v = g.nbr[i];
      ListPosition i2 = i;
      while (i2 < eu && g.nbr[i2] == v) ++i2;
      const int64_t k1 = static_cast<int64_t>(i2 - i);
      for (ListPosition j = g.begin[v], ev = midEnd[v]; j < ev;) {
        const Rank x = midNbr[j];
        ListPosition j2 = j;
        while (j2 < ev && midNbr[j2] == x) ++j2;
        if (x != static_cast<Rank>(u) && left(x)) {
          uint32_t& slot = s.slot[x];
          if (slot == 0) {
            s.far.push_back(x);
            s.size.push_back(0);
            s.same.push_back(0);
            slot = static_cast<uint32_t>(s.far.size());
          }
          const int64_t c = k1 * static_cast<int64_t>(j2 - j);
          s.size[slot - 1] += c;
          s.same[slot - 1] += c * (c - 1) / 2;
        }
        j = j2;
      }
      i = i2;
    }
    const size_t groups = s.far.size();
    if (allHold) {
      for (size_t q = 0; q < groups; ++q) {
        const int64_t c = s.size[q] * (s.size[q] - 1) / 2 - s.same[q];
        if (c > 0) lower(static_cast<uint32_t>(s.far[q]), c);
        s.slot[s.far[q]] = 0;
      }
      return;
    }
    // Otherwise the wedges themselves, grouped by x in the order of the walk (ascending v in each group).
    int64_t at = 0;
    for (size_t q = 0; q < groups; ++q) std::swap(at, s.size[q]), at += s.size[q];
    std::vector<int64_t>& start = s.size;  // now where each group's wedges begin
    s.wedges.resize(static_cast<size_t>(at));
    std::vector<int64_t> fill(start);
    for (ListPosition i = bu; i < eu; ++i) {
      const Rank v = g.nbr[i];
      const double a = g.prob[g.line[i]];
      for (ListPosition j = g.begin[v]; j < midEnd[v]; ++j) {
        const Rank x = midNbr[j];
        const uint32_t slot = s.slot[x];
        if (slot == 0) continue;  // u itself, or a vertex gone
        s.wedges[static_cast<size_t>(fill[slot - 1]++)] = TipScratch::Wedge{v, a, g.prob[midLine[j]]};
      }
    }
    for (size_t q = 0; q < groups; ++q) {
      const Rank x = s.far[q];
      const TipScratch::Wedge* w = s.wedges.data() + start[q];
      const TipScratch::Wedge* e = s.wedges.data() + fill[q];
      const int64_t c = groupPairs(w, e, std::max(static_cast<Rank>(u), x), t, s.low);
      if (c > 0) lower(static_cast<uint32_t>(x), c);
      s.slot[x] = 0;
    }
  };
  return peelRounds<TipScratch, false>(std::move(count), state, work, removeOne, afterRound, options);
}

std::optional<size_t> oddCycleLine(Rank n, const std::vector<std::pair<Rank, Rank>>& lineRanks) {
  // The lines by vertex (both ends), then a breadth-first colouring from every vertex not yet reached.
  std::vector<uint64_t> begin(static_cast<size_t>(n) + 1, 0);
  auto ends = [&](size_t k) {
    const auto [a, b] = lineRanks[k];
    return std::pair(a < 0 ? ~a : a, b);
  };
  for (size_t k = 0; k < lineRanks.size(); ++k) {
    const auto [a, b] = ends(k);
    if (a == b) continue;
    ++begin[a + 1];
    ++begin[b + 1];
  }
  for (Rank r = 0; r < n; ++r) begin[r + 1] += begin[r];
  std::vector<Rank> other(begin[n]);
  {
    std::vector<uint64_t> at(begin.begin(), begin.end() - 1);
    for (size_t k = 0; k < lineRanks.size(); ++k) {
      const auto [a, b] = ends(k);
      if (a == b) continue;
      other[at[a]++] = b;
      other[at[b]++] = a;
    }
  }
  std::vector<int8_t> colour(static_cast<size_t>(n), -1);
  std::vector<Rank> queue;
  for (Rank s = 0; s < n; ++s) {
    if (colour[s] >= 0) continue;
    colour[s] = 0;
    queue.assign(1, s);
    for (size_t h = 0; h < queue.size(); ++h) {
      const Rank v = queue[h];
      for (uint64_t i = begin[v]; i < begin[v + 1]; ++i)
        if (colour[other[i]] < 0) {
          colour[other[i]] = static_cast<int8_t>(1 - colour[v]);
          queue.push_back(other[i]);
        }
    }
  }
  for (size_t k = 0; k < lineRanks.size(); ++k) {
    const auto [a, b] = ends(k);
    if (a != b && colour[a] == colour[b]) return k;
  }
  return std::nullopt;
}
