#include "converter/converter.h"
#ifdef TARNWELL_VTK_XML
#include "vtkxml/vtkxml.h"
#endif

int main(int argc, char** argv) {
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
    ProcessCartesianData();
  }
  return 0;
}
