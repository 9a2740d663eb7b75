#include "cluster/results_watch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

ResultsWatch::ResultsWatch(const char* path) {
  struct stat st {};
  if (lstat(path, &st) == 0 || errno != ENOENT) return;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  const pid_t pid = fork();
  if (pid == 0) {
    // The watcher: only async-signal-safe calls from here on (the process that forked may have threads). A
    // session of its own, so that what stops the job's processes does not stop it; no descriptor of
    // process 0's kept open (mpirun waits for its standard output and standard error to close).
    setsid();
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
    const long last = sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (last > 0 && last < 65536 ? last : 65536); ++fd)
      if (fd != ends[0]) ::close(fd);
    char said;
    ssize_t n;
    do n = ::read(ends[0], &said, 1);
    while (n < 0 && errno == EINTR);
    if (n == 0 && lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) ::unlink(path);
    _exit(0);
  }
  ::close(ends[0]);
  if (pid > 0) told_ = ends[1];
  else ::close(ends[1]);
}

ResultsWatch::~ResultsWatch() {
  if (told_ < 0) return;
  const char ended = 1;
  (void)!::write(told_, &ended, 1);
  ::close(told_);
}
