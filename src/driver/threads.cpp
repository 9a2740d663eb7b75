#include <cstdio>
#include <cstdlib>

#include "driver/driver.h"
#include "graph/diagnostics.h"
#include "graph/parallel.h"

bool threadsFromEnvironment() {
  const char* value = std::getenv("UBCOUNT_THREADS");
  if (!value) return true;
  int n;
  if (!parseThreadCount(value, n)) {
    // The value as given, cut short and with unprintable bytes shown as '?', so the line stays one line.
    char shown[41];
    size_t k = 0;
    for (; value[k] && k + 1 < sizeof shown; ++k) shown[k] = (value[k] >= ' ' && value[k] < 127) ? value[k] : '?';
    shown[k] = '\0';
    std::fprintf(stderr, "%s: UBCOUNT_THREADS must be a whole number from 1 to 2147483647, not \"%s%s\"\n", toolName,
                 shown, value[k] ? "..." : "");
    return false;
  }
  setThreadCount(n);
  return true;
}
