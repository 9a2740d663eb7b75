#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "driver/driver.h"
#include "messages/messages.h"
#include "parallel/parallel.h"
#include "text/numbers.h"

bool parseThreadCount(const char* s, int& out) {
  uint64_t v;
  if (!parseDigits(s, INT32_MAX, v) || v == 0) return false;
  out = static_cast<int>(v);
  return true;
}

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
  // Workers beyond the hardware threads gain nothing, and each holds its own scratch (a value of 10^9
  // asks for memory by the worker).
  const unsigned hardware = std::thread::hardware_concurrency();
  if (hardware > 0 && static_cast<unsigned>(n) > hardware)
    std::fprintf(stderr,
                 "%s: warning: UBCOUNT_THREADS=%d is more than the %u hardware threads: the workers beyond them "
                 "gain nothing, and each holds scratch memory of its own\n",
                 toolName, n, hardware);
  setThreadCount(n);
  return true;
}
