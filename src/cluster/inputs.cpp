#include "cluster/inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// A 64-bit hash of bytes, eight at a time (not for security: it tells a stale copy from the file).
struct Hash {
  uint64_t h = 0x243F6A8885A308D3ull;
  void add(const char* p, size_t n) {
    for (; n >= 8; p += 8, n -= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      mix(w);
    }
    uint64_t w = 0;
    std::memcpy(&w, p, n);
    mix(w ^ (uint64_t(n) << 56));
  }
  void mix(uint64_t w) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
};

// Reads n bytes at offset `at` (all of them, unless the file ends first); false with errno on a failure.
bool readAt(int fd, char* p, size_t n, uint64_t at, size_t& got) {
  got = 0;
  while (got < n) {
    ssize_t r = pread(fd, p + got, n - got, static_cast<off_t>(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return true;
}

// The hash of the whole file or of its blocks; errno on a failure.
int hashFile(const char* path, bool whole, uint64_t size, uint64_t& out) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  Hash h;
  int error = 0;
  size_t got = 0;
  if (whole) {
    std::vector<char> buf(size_t(1) << 20);
    for (uint64_t at = 0;; at += got) {
      if (!readAt(fd, buf.data(), buf.size(), at, got)) {
        error = errno;
        break;
      }
      h.add(buf.data(), got);
      if (got < buf.size()) break;
    }
  } else {
    std::vector<char> buf(kHashBlockBytes);
    const uint64_t last = size > kHashBlockBytes ? size - kHashBlockBytes : 0;
    for (int k = 0; k < kHashBlocks && !error; ++k) {
      if (!readAt(fd, buf.data(), buf.size(), last / (kHashBlocks - 1) * static_cast<uint64_t>(k), got))
        error = errno;
      h.add(buf.data(), got);
    }
  }
  ::close(fd);
  out = h.h;
  return error;
}

std::string bytesAndTime(const FileFacts& f) {
  char when[64] = "?";
  const time_t sec = static_cast<time_t>(f.modifiedSec);
  struct tm tm {};
  if (gmtime_r(&sec, &tm)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  char ns[16];
  std::snprintf(ns, sizeof ns, ".%09lld", static_cast<long long>(f.modifiedNsec));
  return std::to_string(f.size) + " bytes modified " + when + ns + " UTC";
}

}  // namespace

FileFacts describeFile(const char* path, bool whole) {
  FileFacts f;
  struct stat st {};
  if (stat(path, &st) != 0) {
    f.error = errno;
    return f;
  }
  f.type = st.st_mode & S_IFMT;
  f.size = static_cast<uint64_t>(st.st_size);
  f.modifiedSec = st.st_mtim.tv_sec;
  f.modifiedNsec = st.st_mtim.tv_nsec;
  if (isRegular(f)) f.error = hashFile(path, whole, f.size, f.hash);
  return f;
}

bool isRegular(const FileFacts& f) { return f.error == 0 && f.type == S_IFREG; }

std::string fileDifference(const FileFacts& first, const char* firstHost, const FileFacts& mine) {
  const std::string theirs = std::string("process 0 on ") + firstHost + " reads ";
  if (mine.error) return std::string(std::strerror(mine.error)) + ", but " + theirs + "it";
  if (!isRegular(mine)) return "not a regular file, but " + theirs + "a regular file";
  if (mine.size != first.size || mine.modifiedSec != first.modifiedSec || mine.modifiedNsec != first.modifiedNsec)
    return bytesAndTime(mine) + ", but " + theirs + bytesAndTime(first);
  if (mine.hash != first.hash)
    return "other bytes than the file " + theirs + "(of the same size and modification time)";
  return {};
}

bool isDescriptorPath(const char* path) {
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"})
    if (std::strncmp(path, prefix, std::strlen(prefix)) == 0) return true;
  return false;
}
