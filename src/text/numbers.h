// Numbers in text: the ids and probabilities of the input files, read as strtol (base 10) and strtod in
// the POSIX locale read them, the common forms by std::from_chars; and plain decimal digits, for the
// environment's values.
//
// Callers: the graph readers (graph/load.cpp), the driver (UBCOUNT_SEED) and the parallel layer
// (UBCOUNT_THREADS). Knows nothing of graphs.
#pragma once

#include <charconv>
#include <cstdint>
#include <system_error>

// The common forms, by std::from_chars. Each returns the position after the number, or nullptr for the
// forms from_chars does not read as strtol / strtod do: leading white space, a '+', a value out of range
// (strtol's overflow, strtod's underflow to a subnormal or zero), and for probabilities hexadecimal and
// the inf / nan spellings; parseId and parseProb then fall back to the C functions.
// An optional '-' and decimal digits whose value fits in 32 bits.
inline const char* fastId(const char* p, const char* e, int32_t& out) {
  const std::from_chars_result r = std::from_chars(p, e, out, 10);
  return r.ec == std::errc() ? r.ptr : nullptr;
}

// An optional '-', digits with an optional fraction and an exponent; a value that from_chars finds out
// of range goes to strtod.
inline const char* fastProb(const char* p, const char* e, double& out) {
  const char* digit = p < e && *p == '-' ? p + 1 : p;
  if (digit == e || !((*digit >= '0' && *digit <= '9') || *digit == '.')) return nullptr;  // inf, nan, '+', ...
  double v;
  const std::from_chars_result r = std::from_chars(p, e, v);
  if (r.ec != std::errc() || (r.ptr < e && (*r.ptr == 'x' || *r.ptr == 'X'))) return nullptr;  // 0x...: hexadecimal
  out = v;
  return r.ptr;
}

enum class Num { Ok, NoNumber, Range };

// Reads an id as strtol with base 10 does (leading white space, an optional sign, digits). Sets `stop`
// to the position after the number. NoNumber when the field has no number at its start, Range when the
// value does not fit in 32 bits.
Num parseId(const char* s, const char* e, int32_t& out, const char*& stop);
// Reads a probability as strtod in the POSIX locale does (exponents, hexadecimal, inf and nan too).
// NoNumber when the field has no number at its start, Range when the value overflows a double.
Num parseProb(const char* s, const char* e, double& out, const char*& stop);

// A whole C string of decimal digits only (no sign, no white space, not empty) whose value is at most
// `max`. False for anything else.
bool parseDigits(const char* s, uint64_t max, uint64_t& out);
