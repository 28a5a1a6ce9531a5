#include "converter/converter.h"

int main(int argc, char** argv) {
  ParseCommandLine(argc, argv);
  if (DataType == 0) {
    ProcessTracerData();
  } else if (DataType <= 4) {
    ProcessUnstructuredData();
  } else {
    ProcessCartesianData();
  }
  return 0;
}
