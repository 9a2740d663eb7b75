// fixedtime: a preload library that makes time() return one fixed calendar time.
//
//   LD_PRELOAD=build/bench/libfixedtime.so UBCOUNT_FIXED_TIME=1700000000 build/ubcount 3 0.1 V E
//
// ubcount seeds its random source from time(), so under this library every run with the same arguments
// draws the same samples: instruction counts become repeatable and estimates can be compared before and
// after a change. The clocks that the tool reads for its timings are untouched. Without
// UBCOUNT_FIXED_TIME the time is 1700000000.
#include <cstdlib>
#include <ctime>

extern "C" time_t time(time_t* out) {
  const char* text = std::getenv("UBCOUNT_FIXED_TIME");
  const time_t value = text ? static_cast<time_t>(std::strtoll(text, nullptr, 10)) : 1700000000;
  if (out) *out = value;
  return value;
}
