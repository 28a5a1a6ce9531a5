// tarnwell-import: a CFD time series in, a tarnwell data set out.
#include "importer/importer.h"

int main(int argc, char** argv) {
  return importer::Main(argc, argv);
}
