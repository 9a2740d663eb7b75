// How a byte of a file or the command line is shown in a message: backslash and double quote escaped, tab,
// carriage return and line feed as \t, \r, \n, and every other byte that is not printable ASCII as \xHH (a
// byte-order mark is \xEF\xBB\xBF), so that a message stays one line of plain text whatever the input holds.
// Used by ubcount's messages (messages/messages.cpp) and by ubconvert's, which escape alike. Header-only, no
// dependencies.
#pragma once

#include <string>

inline void appendEscaped(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  switch (c) {
    case '\\': out += "\\\\"; return;
    case '"': out += "\\\""; return;
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    default: break;
  }
  if (c >= 0x20 && c < 0x7F) {
    out += static_cast<char>(c);
    return;
  }
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 15];
}
