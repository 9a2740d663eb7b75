// What process 0 cannot do when it is killed by SIGKILL (by hand, or the kernel's out-of-memory killer):
// remove the empty results file its run created, as a run that fails or is ended by a signal it catches
// does (driver/output.h). A small process started beside it waits for it to end, and removes that file
// when process 0 died without saying it ended by itself and the file is still there, empty.
//
// Callers: main.cpp, before MPI_Init when the command line names a results file (only process 0 keeps its
// watcher beyond MPI_Init). Plain POSIX calls (fork, a pipe): the watcher calls nothing else, and no MPI.
#pragma once

class ResultsWatch {
 public:
  // Starts the watcher of the results file at `path` unless something is at `path` already (a file that
  // was there before the run is never removed) or no process can be started.
  explicit ResultsWatch(const char* path);
  // The run ended by itself (whatever its status): the watcher ends and leaves the file alone.
  ~ResultsWatch();
  ResultsWatch(const ResultsWatch&) = delete;
  ResultsWatch& operator=(const ResultsWatch&) = delete;

 private:
  int told_ = -1;  // the pipe's end that the watcher reads: one byte when the run ended by itself
};
