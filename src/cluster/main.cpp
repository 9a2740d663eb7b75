// ubcount-mpi: ubcount run by several processes over MPI, started as
//
//   mpirun -np P ubcount-mpi <mode> <t> <vertex file> <edge file> [sample size] [results file]
//
// Same arguments, standard output, results file and exit statuses as ubcount (see mpi_team.h for how the
// processes share the work). Only rank 0 writes: the other processes put /dev/null on their standard
// output and standard error, so that every line, warning and failure appears once.
#include <fcntl.h>
#include <mpi.h>
#include <unistd.h>

#include "cluster/mpi_team.h"
#include "driver/driver.h"

int main(int argc, char** argv) {
  int provided = 0;
  // The workers of a process never call MPI: only the thread that called MPI_Init does.
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  int status = 0;
  {
    MpiTeam team;
    if (!team.leads()) {
      team.setOwnError(dup(2));
      const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
        close(null);
      }
    }
    status = runUbcount(argc, argv, team);
  }
  MPI_Finalize();
  return status;
}
