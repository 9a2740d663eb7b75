// ubcount-mpi: ubcount run by several processes over MPI, started as
//
//   mpirun -np P ubcount-mpi [--output FILE] <mode> <t> <vertex file> <edge file> [sample size] [results file]
//
// Same arguments, standard output, results file and exit statuses as ubcount (see mpi_team.h for how the
// processes share the work). Only rank 0 writes: the other processes keep their standard output and
// standard error to themselves (quietOutput), so that every line, warning and failure appears once.
// `--output FILE` has rank 0 write its standard output to FILE itself (created, or emptied), each line
// whole, a failed write ending the run with status 6, as ubcount does on its standard output; through
// mpirun, which forwards rank 0's standard output, a full disk or a closed output is not seen.
#include <mpi.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "cluster/mpi_team.h"
#include "cluster/results_watch.h"
#include "driver/driver.h"

int main(int argc, char** argv) {
  // A process waiting in a collective step for a slower one gives up its core at every turn of Open MPI's
  // wait instead of spinning on it, unless the user set otherwise: a process that shares its core with
  // other work then gets it back at once (gowalla, mode 14, 7 processes, one of their cores busy with
  // other work: 4.5 times faster; docs/cluster.md). Other MPI libraries ignore the variable.
  setenv("OMPI_MCA_mpi_yield_when_idle", "1", 0);
  std::vector<char*> args(argv, argv + argc + 1);  // with the null pointer after the last
  const bool output = argc > 2 && std::strcmp(argv[1], "--output") == 0;
  if (output) args.erase(args.begin() + 1, args.begin() + 3);
  const int count = static_cast<int>(args.size()) - 1;
  // The watcher of the results file, started before MPI is (a process that uses MPI had better not fork);
  // only process 0 writes the file, so the others dismiss theirs at once.
  std::optional<ResultsWatch> watch;
  if (count == 7) watch.emplace(args[6]);
  int provided = 0;
  // The workers of a process never call MPI: only the thread that called MPI_Init does.
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  int status = 0;
  {
    MpiTeam team;
    if (!team.leads()) {
      watch.reset();
      team.quietOutput();
    }
    if (output && !team.outputTo(argv[2])) status = team.leads() ? 6 : 0;
    else status = runUbcount(count, args.data(), team);
  }
  watch.reset();  // the run ended by itself
  MPI_Finalize();
  return status;
}
