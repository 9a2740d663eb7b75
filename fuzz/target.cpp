// The libFuzzer entry point. build.sh compiles it once per target, with FUZZ_CHECK set to the check of
// harnesses.h that the target runs (for example fuzzcheck::checkVertices(data, size)), and links it with
// the readers' read() and fstat() calls wrapped, so that a check can make the reads short
// (fuzzcheck::ChunkedReads).
#include <sys/stat.h>
#include <unistd.h>

#include "harnesses.h"

extern "C" ssize_t __real_read(int fd, void* buf, size_t n);
extern "C" int __real_fstat(int fd, struct stat* st);

extern "C" ssize_t __wrap_read(int fd, void* buf, size_t n) {
  if (fuzzcheck::chunkReads && n > 0) {
    size_t chunk = fuzzcheck::nextChunk();
    if (chunk == 0) {
      errno = EINTR;
      return -1;
    }
    n = std::min(n, chunk);
  }
  return __real_read(fd, buf, n);
}

// With short reads the file also claims a size of 0, as pipes and /proc files do, so that the reader
// starts from its smallest block and a long line makes it grow.
extern "C" int __wrap_fstat(int fd, struct stat* st) {
  int r = __real_fstat(fd, st);
  if (r == 0 && fuzzcheck::chunkReads) st->st_size = 0;
  return r;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string err = FUZZ_CHECK;
  if (!err.empty()) {
    std::fprintf(stderr, "check failed: %s\n", err.c_str());
    std::abort();
  }
  return 0;
}
