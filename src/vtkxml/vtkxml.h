// vtkxml.h: the XmlWriter of kelvane's -x output, made with VTK's own XML
// writers.
#pragma once

#include <memory>

#include "converter/converter.h"

// A writer whose files keep their data raw, or compressed with zlib.
std::unique_ptr<XmlWriter> NewVtkXmlWriter(bool compress);
