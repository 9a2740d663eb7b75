#include "driver/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/progress.h"
#include "files/replace.h"
#include "messages/messages.h"

namespace {

// ---- standard output ----------------------------------------------------------------------------

struct Out {
  std::string buf;     // the line being written
  int error = 0;       // errno of the first failed write, 0 while every byte got through
};
Out out;

// Writes the buffer; on failure records the reason and drops what is left.
void flushOut() {
  size_t done = 0;
  while (out.error == 0 && done < out.buf.size()) {
    ssize_t n = ::write(STDOUT_FILENO, out.buf.data() + done, out.buf.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) out.error = n < 0 ? errno : EIO;
    else done += static_cast<size_t>(n);
  }
  out.buf.clear();
}

// ---- results file -------------------------------------------------------------------------------

// Set while the results file is one this run made and no line has gone into it: a signal that ends the run
// then removes it.
volatile std::sig_atomic_t madeAndEmpty = 0;

struct Results {
  int fd = -1;
  std::string path;
  bool created = false;  // this run made the file
  bool regular = false;  // a regular file, which a failed write can be cut back in
  long long lines = 0;   // lines written whole
};
Results results;

bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

void closeResults(bool failed) {
  if (results.fd < 0) return;
  struct stat st {};
  bool empty = fstat(results.fd, &st) == 0 && st.st_size == 0;
  ::close(results.fd);
  results.fd = -1;
  if (failed && results.created && results.lines == 0 && empty) ::unlink(results.path.c_str());
  madeAndEmpty = 0;
}

// SIGINT, SIGTERM, SIGHUP: the run ends as the signal says, but leaves neither a progress line on the
// screen, nor an empty results file it made, nor the temporary file of an output not yet complete.
void onEndingSignal(int sig) {
  progressEraseInSignal();
  if (madeAndEmpty) ::unlink(results.path.c_str());
  removeUncommittedFiles();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

void openOutput() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction sa {}, old {};
    sa.sa_handler = onEndingSignal;
    sigemptyset(&sa.sa_mask);
    // A signal the caller ignores (nohup, a background job) stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaction(sig, &sa, nullptr);
  }
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    if (fd == STDOUT_FILENO) out.error = EBADF;
    int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      ::close(null);
    }
  }
}

void printLine(const std::string& line) {
  out.buf += line;
  out.buf += '\n';
  printLines(std::string());
}

void printLines(const std::string& lines) {
  out.buf += lines;
  progressHide();
  flushOut();
  progressRedraw();
  if (out.error) endRun(6);
}

bool openResults(const char* path) {
  results.path = path;
  // O_EXCL tells whether this run made the file; a file that was there (or a name that O_EXCL refuses,
  // such as a symbolic link) is opened without it and never removed.
  results.fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  results.created = results.fd >= 0;
  if (results.fd < 0 && errno == EEXIST) results.fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (results.fd < 0) return false;
  struct stat st {};
  results.regular = fstat(results.fd, &st) == 0 && S_ISREG(st.st_mode);
  madeAndEmpty = results.created;
  return true;
}

bool writeToFile(const std::string& s) {
  if (results.fd < 0) return false;
  std::string line = s + '\n';
  struct stat st {};
  off_t before = results.regular && fstat(results.fd, &st) == 0 ? st.st_size : -1;
  madeAndEmpty = 0;  // before the write: a signal must never remove a file holding a line
  ssize_t n;
  do n = ::write(results.fd, line.data(), line.size());
  while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(line.size())) {
    ++results.lines;
    return true;
  }
  if (n > 0) {
    // A pipe may take a line in parts: its reader still gets it whole. A file that took part of a line is
    // out of room, and the write of the rest says why (a full disk, a file-size limit); the part is cut
    // off again.
    if (writeAll(results.fd, line.data() + n, line.size() - static_cast<size_t>(n))) {
      ++results.lines;
      return true;
    }
    const int reason = errno;
    if (before >= 0) (void)ftruncate(results.fd, before);
    errno = reason;
  }
  madeAndEmpty = results.created && results.lines == 0;
  return false;
}

int finishRun(int status) {
  progressEnd();
  flushOut();
  closeResults(status != 0 || out.error != 0);
  if (out.error) {
    std::fprintf(stderr, "%s: standard output: %s\n", toolName, std::strerror(out.error));
    return 6;
  }
  return status;
}

void endRun(int status) { throw RunEnd{status}; }
