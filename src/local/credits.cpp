#include "local/credits.h"

#include <algorithm>

void LineCredits::flush() {
  if (!stripes_) {
    add(held_.data(), nHeld_);
    nHeld_ = 0;
    return;
  }
  // In stripes (a counting sort), each added under its lock.
  size_t start[kStripes + 1] = {};
  const int shift = stripes_->shift;
  for (size_t k = 0; k < nHeld_; ++k) ++start[(held_[k].line >> shift) + 1];
  for (int s = 0; s < kStripes; ++s) start[s + 1] += start[s];
  byStripe_.resize(nHeld_);
  size_t fill[kStripes];
  std::copy(start, start + kStripes, fill);
  for (size_t k = 0; k < nHeld_; ++k) byStripe_[fill[held_[k].line >> shift]++] = held_[k];
  for (int s = 0; s < kStripes; ++s) {
    if (start[s] == start[s + 1]) continue;
    std::lock_guard<std::mutex> guard(stripes_->lock[s]);
    add(byStripe_.data() + start[s], start[s + 1] - start[s]);
  }
  nHeld_ = 0;
}

// Adds credits to the results, each fetched a few credits ahead.
void LineCredits::add(const Credit* c, size_t n) {
  constexpr size_t kAhead = 16;
  int64_t* count = out_.count.data();
  for (size_t k = 0; k < n; ++k) {
    if (k + kAhead < n) __builtin_prefetch(count + c[k + kAhead].line, 1);
    count[c[k].line] += c[k].count;
  }
  if (!expected_) return;
  FixedSum* expected = out_.expectedOf.data();
  for (size_t k = 0; k < n; ++k) {
    if (k + kAhead < n) __builtin_prefetch(expected + c[k + kAhead].line, 1);
    expected[c[k].line].add(c[k].expected);
  }
}
