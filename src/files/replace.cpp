#include "files/replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

// The temporary files not yet committed, for a signal handler: each slot holds the path of one (owned by
// its ReplacedFile) or null.
constexpr int kSlots = 16;
std::atomic<const char*> uncommitted[kSlots];

int takeSlot(const char* path) {
  for (int i = 0; i < kSlots; ++i) {
    const char* none = nullptr;
    if (uncommitted[i].compare_exchange_strong(none, path)) return i;
  }
  return -1;  // more files open at once than slots: such a file is left behind by a signal
}

void freeSlot(int& slot) {
  if (slot >= 0) uncommitted[slot].store(nullptr);
  slot = -1;
}

// The temporary file beside `path`: ".NAME.partial-PID-N" in its directory.
std::string tempBeside(const std::string& path, unsigned n) {
  const size_t cut = path.find_last_of('/');
  const std::string dir = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  return dir + "." + name + ".partial-" + std::to_string(getpid()) + "-" + std::to_string(n);
}

void onEndingSignal(int sig) {
  removeUncommittedFiles();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

bool ReplacedFile::open(const std::string& path) {
  discard();
  path_ = path;
  struct stat st {};
  const bool exists = lstat(path.c_str(), &st) == 0;
  // Written in place: what a rename would change into something else (see replace.h).
  inPlace_ = exists && (!S_ISREG(st.st_mode) || st.st_nlink > 1 || st.st_uid != geteuid());
  if (!inPlace_ && !path.empty() && path.back() != '/') {
    for (unsigned n = 0; n < 100 && fd_ < 0; ++n) {
      temp_ = tempBeside(path, n);
      fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) slot_ = takeSlot(temp_.c_str());
      else if (errno != EEXIST) break;
    }
    if (fd_ >= 0) {
      if (exists) (void)fchmod(fd_, st.st_mode & 07777);
      return true;
    }
    temp_.clear();
    // No temporary file here (a directory this user cannot write): the file itself, as before.
  }
  inPlace_ = true;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd_ >= 0;
}

bool ReplacedFile::write(const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd_, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool ReplacedFile::commit() {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  const int closed = ::close(fd_);
  fd_ = -1;
  int error = closed != 0 ? errno : 0;
  if (!error && !inPlace_ && std::rename(temp_.c_str(), path_.c_str()) != 0) error = errno;
  if (error) {
    discard();
    errno = error;
    return false;
  }
  freeSlot(slot_);
  temp_.clear();
  return true;
}

void ReplacedFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  freeSlot(slot_);
  temp_.clear();
}

void removeUncommittedFiles() {
  for (std::atomic<const char*>& slot : uncommitted)
    if (const char* path = slot.load()) ::unlink(path);
}

void removeUncommittedOnSignals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction sa {}, old {};
    sa.sa_handler = onEndingSignal;
    sigemptyset(&sa.sa_mask);
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaction(sig, &sa, nullptr);
  }
}
