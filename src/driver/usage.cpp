// The usage text and the detail lines of command-line failures, printed on standard error.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "driver/driver.h"
#include "messages/messages.h"

// The pieces are adjacent literals joined into one string, and the last line ends in a newline
// too, unlike the single-line results of argumentProblem.
std::string usageText() {
  return "usage: ubcount <mode> <t> <vertex file> <edge file> [sample size] [results file]\n"
         "  mode 0   BASELINE  exact count\n"
         "  mode 1   VORNA-VP  exact count on the graph pruned at t, vertex-priority order\n"
         "  mode 2   VORNA-EP  exact count on the graph pruned at t, edge-probability order\n"
         "  mode 3   UBS-V     estimate from sampled vertices\n"
         "  mode 4   UBS-E     estimate from sampled edges\n"
         "  mode 5   PES-V     alpha times the certain count estimated from sampled vertices\n"
         "  mode 6   PES-E     alpha times the certain count estimated from sampled edges\n"
         "  13 to 16           modes 3 to 6 run 500 times, one results-file line per run\n"
         "  t: a butterfly counts when its probability is at least t, 0 <= t <= 1\n"
         "  sample size: vertices or edges per estimate (default 1000); modes 0 to 2 ignore it\n"
         "  UBCOUNT_SEED=<n> in the environment seeds the estimators for a reproducible run\n"
         "  Formats, messages and exit statuses: README.md of the ubcount sources\n";
}

// Builds one line without a final newline. The position does more than label the argument: 2 is t,
// the only one parsed as a double, and every other position is taken as a whole number.
std::string argumentProblem(int position, const char* name, const char* arg, ArgProblem problem) {
  std::string head = "ubcount: argument " + std::to_string(position) + " (" + name + "): ";
  std::string quoted = quoteText(std::string(arg));
  switch (problem) {
    case ArgProblem::NotANumber: {
      // Which of the two: no number at all, or one beyond its type's range.
      errno = 0;
      // The parse is repeated only to see where it stops, and its value is dropped. For "abc" end
      // stays at arg, so there is no number; for "99999999999" end moves past the digits, so the
      // number was there and its size is the problem.
      char* end = nullptr;
      if (position == 2) std::strtod(arg, &end);
      else std::strtol(arg, &end, 10);
      if (end == arg) return head + "no number at its start, " + quoted;
      return head + (position == 2 ? "overflows a double, " : "out of the 32-bit range, ") + quoted;
    }
    case ArgProblem::OutOfRange: return head + quoted + " is not in [0, 1]";
    case ArgProblem::NotAMode: return head + quoted + " is not a mode (0 to 6, 13 to 16)";
  }
  // Reached only for a problem value that no case names; the argument is still quoted.
  return head + quoted;
}
