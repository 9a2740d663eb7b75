// Preloaded into test_progress (and so into the ubcount it starts): widens the moment between the program's
// reading of the terminal's width and its writing of the progress line, where a resize makes the drawing
// land at the old width. See bench/resize/flake.sh.
//
// In the program: once it has been stopped for more than half a second (a gap between two readings of the
// width, as the test's first, held resize makes), every TIOCGWINSZ of the next half second sleeps 20 ms
// after it. In the test: every SIGSTOP is sent 10 ms late, so that it lands in such a sleep rather than in
// the sample the program computes after each line.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int ioctl(int fd, unsigned long req, ...) {
  static int (*real)(int, unsigned long, ...);
  static double last, slowUntil;
  if (!real) real = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
  va_list ap;
  va_start(ap, req);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  const int r = real(fd, req, arg);
  if (req == TIOCGWINSZ) {
    const double t = now();
    if (last > 0 && t - last > 0.5) slowUntil = t + 0.5;
    last = t;
    if (t < slowUntil) usleep(20000);
  }
  return r;
}

int kill(pid_t pid, int sig) {
  static int (*real)(pid_t, int);
  if (!real) real = (int (*)(pid_t, int))dlsym(RTLD_NEXT, "kill");
  if (sig == SIGSTOP) usleep(10000);
  return real(pid, sig);
}
