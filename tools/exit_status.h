// What ubconvert and ubgen share with ubspread: the exit statuses, the failure that carries one, and the
// checks that what a tool prints on standard output arrives.
#pragma once

#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace exit_status {

constexpr int kUsage = 1;  // the command line
constexpr int kFile = 2;   // a file that cannot be read or written, standard output included
constexpr int kLine = 3;   // an input line that cannot be read
constexpr int kInput = 4;  // an input that cannot be converted

// A failure: the exit status and the one-line message that main prints on standard error.
struct Failure {
  int status;
  std::string text;
};

// Call first in main. A standard stream closed at start gets /dev/null opened the wrong way round in its
// place: no file the tool opens can take its number (and receive what was meant for the stream), and
// reading standard input or writing standard output fails with EBADF as it would on the closed stream.
// A reader that has gone becomes a write error (EPIPE) with a message instead of a silent SIGPIPE death.
inline void guardStandardStreams() {
  for (int fd = 0; fd <= 2; fd++)
    if (fcntl(fd, F_GETFD) < 0) open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
  std::signal(SIGPIPE, SIG_IGN);
}

// Writes text to standard output and flushes it; a failure is a Failure "TOOL: standard output: reason".
inline void printChecked(const char* tool, const std::string& text) {
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
    throw Failure{kFile, std::string(tool) + ": standard output: " + std::strerror(errno)};
}

}  // namespace exit_status
