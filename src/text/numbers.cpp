#include "text/numbers.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

// Reads an id as strtol with base 10 does (leading white space, an optional sign, digits). Sets `stop`
// to the position after the number. NoNumber when the field has no number at its start, Range when the
// value does not fit in 32 bits.
Num parseId(const char* s, const char* e, int32_t& out, const char*& stop) {
  if ((stop = fastId(s, e, out))) return Num::Ok;
  std::string field(s, e);
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(field.c_str(), &end, 10);
  if (end == field.c_str()) return Num::NoNumber;
  if (errno == ERANGE || v > INT32_MAX || v < INT32_MIN) return Num::Range;
  stop = s + (end - field.c_str());
  out = static_cast<int32_t>(v);
  return Num::Ok;
}

// Reads a probability as strtod in the POSIX locale does (exponents, hexadecimal, inf and nan too).
// NoNumber when the field has no number at its start, Range when the value overflows a double.
Num parseProb(const char* s, const char* e, double& out, const char*& stop) {
  if ((stop = fastProb(s, e, out))) return Num::Ok;
  std::string field(s, e);
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(field.c_str(), &end);
  if (end == field.c_str()) return Num::NoNumber;
  if (errno == ERANGE && std::isinf(v)) return Num::Range;
  stop = s + (end - field.c_str());
  out = v;
  return Num::Ok;
}

bool parseDigits(const char* s, uint64_t max, uint64_t& out) {
  if (!s || *s < '0' || *s > '9') return false;  // from_chars would take a '-'
  const char* e = s + std::strlen(s);
  uint64_t v = 0;
  const std::from_chars_result r = std::from_chars(s, e, v, 10);
  if (r.ec != std::errc() || r.ptr != e || v > max) return false;
  out = v;
  return true;
}
