// The converter's settings: written by the command-line reader before the
// first file is converted, read-only from then on.
#include "converter/converter.h"

int DataType = 0;            // which writer and which kind of field
int ND = 0;                  // spatial dimension of the data
std::string FilePrefix;      // prefix of the series' input and output names
int Start = 0;               // first file number
int End = 0;                 // upper end of the file numbers
int Delta = 0;               // file number step
std::string MeshFilePrefix;  // prefix of the mesh or grid files
int ScalarTag = 0;           // tracer records carry a scalar
int IntegerTag = 0;          // field values are 32-bit integers
int64_t NumFiles = 0;        // number of files in the series
int XmlTag = 0;              // VTK XML output asked for
int CompressTag = 0;         // compressed XML data asked for
