// tarnwell-mpi: tarnwell's run shared among the processes of an MPI job.
#include "app/driver.h"
#include "mpi/mpi_share.h"

int main(int argc, char** argv) {
  MpiShare share(argc, argv);
  ShareRunWith(&share);
  const int status = RunTarnwell(argc, argv);
  share.Finish();
  return status;
}
