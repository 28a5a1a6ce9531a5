/*
 * Parses the command line into the global settings, then hands the whole series to the XML path or
 * to one of the three legacy text writers picked by DataType.
 */
#include <cstdio>
#include <cstring>

#include "converter/converter.h"
#ifdef TARNWELL_VTK_XML
#include "vtkxml/vtkxml.h"
#endif

int main(int argc, char** argv) {
  // Alone on the line only: with more words it stays what it always was.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("kelvane " TARNWELL_VERSION "\n");
    return 0;
  }
  ParseCommandLine(argc, argv);
  if (XmlTag) {
#ifdef TARNWELL_VTK_XML
    const std::unique_ptr<XmlWriter> writer = NewVtkXmlWriter(CompressTag != 0);
    ProcessXmlSeries(*writer);
    return 0;
#else
    FatalError("This kelvane was built without VTK, so -x is not available");
#endif
  }
  if (DataType == 0) {
    ProcessTracerData();
  } else if (DataType <= 4) {
    ProcessUnstructuredData();
  } else {
    // ParseCommandLine has already refused anything outside 0 to 8, so 5 to 8 remain here.
    ProcessCartesianData();
  }
  return 0;
}
