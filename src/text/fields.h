// Fields of a line: tab-separated, a run of tabs one separator, tabs at the start of a line skipped, so
// that no field is empty.
//
// Callers: the graph readers (graph/load.cpp). Knows nothing of graphs.
#pragma once

#include <cstring>

// The next field at or after p; false when the line has none.
inline bool nextField(const char*& p, const char* end, const char*& fieldEnd) {
  while (p < end && *p == '\t') ++p;
  if (p == end) return false;
  fieldEnd = static_cast<const char*>(memchr(p, '\t', end - p));
  if (!fieldEnd) fieldEnd = end;
  return true;
}

// The first `n` fields of the line [b, e) into f (begin and end of each); the number found, at most n.
inline int splitFields(const char* b, const char* e, int n, const char* (*f)[2]) {
  int found = 0;
  const char* fe;
  while (found < n && nextField(b, e, fe)) {
    f[found][0] = b;
    f[found][1] = b = fe;
    ++found;
  }
  return found;
}
