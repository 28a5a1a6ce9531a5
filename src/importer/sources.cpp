// The sources a frame is read from, each through VTK's own reader for it.
#include <glob.h>
#include <vtkAlgorithm.h>
#include <vtkCGNSReader.h>
#include <vtkCellTypes.h>
#include <vtkCompositeDataSet.h>
#include <vtkCutter.h>
#include <vtkDataObjectTreeIterator.h>
#include <vtkDataSetReader.h>
#include <vtkExodusIIReader.h>
#include <vtkGenericEnSightReader.h>
#include <vtkImageData.h>
#include <vtkInformation.h>
#include <vtkLogger.h>
#include <vtkMultiBlockDataSet.h>
#include <vtkObjectFactory.h>
#include <vtkOpenFOAMReader.h>
#include <vtkOutputWindow.h>
#include <vtkStreamingDemandDrivenPipeline.h>
#include <vtkXMLDataElement.h>
#include <vtkXMLDataParser.h>
#include <vtkXMLImageDataReader.h>
#include <vtkXMLMultiBlockDataReader.h>
#include <vtkXMLPImageDataReader.h>
#include <vtkXMLPPolyDataReader.h>
#include <vtkXMLPRectilinearGridReader.h>
#include <vtkXMLPStructuredGridReader.h>
#include <vtkXMLPUnstructuredGridReader.h>
#include <vtkXMLPolyDataReader.h>
#include <vtkXMLRectilinearGridReader.h>
#include <vtkXMLStructuredGridReader.h>
#include <vtkXMLUnstructuredGridReader.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <regex>

#include "importer/internal.h"
#include "importer/vtk_input.h"

namespace importer {

namespace fs = std::filesystem;

// ---- VTK's messages ----------------------------------------------------------------

namespace {

// Keeps what VTK would print. Its messages begin with the source file and
// line of VTK that raised them; the words after the object's name are kept.
class CollectingWindow : public vtkOutputWindow {
 public:
  static CollectingWindow* New();
  // Nothing is passed on to the base window, so warnings and later errors print nowhere; the first
  // error since the last Take is what survives, as later ones are often its consequences.
  vtkTypeMacro(CollectingWindow, vtkOutputWindow) void DisplayText(const char* text) override {
    if (GetCurrentMessageType() == MESSAGE_TYPE_ERROR && firstError_.empty()) {
      std::string s = text ? text : "";
      // A message such as "vtkFoo (0x1): bad header" becomes "bad header": three characters are
      // skipped past the start of "): ". Text without that mark is kept whole.
      const size_t words = s.find("): ");
      if (words != std::string::npos) s = s.substr(words + 3);
      while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
      // Inner line breaks become spaces, so that the text fits into the single message of a failed
      // import.
      for (char& c : s)
        if (c == '\n') c = ' ';
      // An error without words still needs a text here, because callers read an empty string as no
      // error.
      firstError_ = s.empty() ? "VTK reported an error" : s;
    }
  }
  // Hands over the kept error and makes room for the next one. The clear() matters: a moved-from
  // string has no guaranteed content, and DisplayText stores an error only while firstError_ is
  // empty.
  std::string Take() {
    std::string s = std::move(firstError_);
    firstError_.clear();
    return s;
  }

 private:
  std::string firstError_;
};
vtkStandardNewMacro(CollectingWindow)

    // The one window of the process, installed once by CaptureVtkMessages.
    vtkSmartPointer<CollectingWindow> window;

}  // namespace

// Has to run before any reader is used: without the window TakeVtkError returns an empty string
// and errors reported as messages go unnoticed. Further calls return at once.
void CaptureVtkMessages() {
  if (window) return;
  // VTK's logger writes to standard error on its own besides the window.
  vtkLogger::SetStderrVerbosity(vtkLogger::VERBOSITY_OFF);
  window = vtkSmartPointer<CollectingWindow>::New();
  vtkOutputWindow::SetInstance(window);
}

// Reading the error also removes it, so a caller that needs the text twice must keep it. Callers
// use this before an operation to drop stale errors and after it to fetch its own.
std::string TakeVtkError() {
  return window ? window->Take() : std::string();
}

// ---- Frames and blocks ---------------------------------------------------------------

namespace {

// The dimension of each kind of cell, as VTK's cutter knows it.
unsigned char typeDimensions[VTK_NUMBER_OF_CELL_TYPES];
bool typeDimensionsKnown = false;

}  // namespace

// Gives 3 for a hexahedron, 2 for a quad and -1 for a number outside VTK's table. The table is
// filled on the first call, without a lock.
int CellTypeDimension(int type) {
  if (!typeDimensionsKnown) {
    vtkCutter::GetCellTypeDimensions(typeDimensions);
    typeDimensionsKnown = true;
  }
  return type >= 0 && type < VTK_NUMBER_OF_CELL_TYPES ? typeDimensions[type] : -1;
}

// The highest dimension among the cells decides, so a block of hexahedra with some quads counts as
// 3. A null or cell-less dataset gives -1.
int CellDimension(vtkDataSet* data) {
  if (!data || data->GetNumberOfCells() == 0) return -1;
  // An image answers from its extent, without a look at its cells: 10 x 10 x 1 points make it 2.
  if (auto* image = vtkImageData::SafeDownCast(data)) return image->GetDataDimension();
  // Collects the distinct types, so the loop below runs over a handful of types and not over the
  // cells.
  auto types = vtkSmartPointer<vtkCellTypes>::New();
  data->GetCellTypes(types);
  int dimension = -1;
  for (vtkIdType i = 0; i < types->GetNumberOfTypes(); ++i)
    dimension = std::max(dimension, CellTypeDimension(types->GetCellType(i)));
  return dimension;
}

namespace {

// The datasets of a reader's output: itself, or the leaves of a multiblock
// with their names.
void AddBlocks(vtkDataObject* output, const std::string& fallbackName, FrameData& frame) {
  if (auto* data = vtkDataSet::SafeDownCast(output)) {
    // The copy is a new object of the same class that shares the arrays by reference count. It
    // stays valid when the reader is destroyed, as in FileSeries, or updated to another time, as
    // in TimedReader.
    auto copy = vtkSmartPointer<vtkDataSet>::Take(data->NewInstance());
    copy->ShallowCopy(data);
    frame.blocks.push_back({fallbackName, copy, CellDimension(copy)});
    return;
  }
  auto* tree = vtkDataObjectTree::SafeDownCast(output);
  // Output that is neither a dataset nor a tree of blocks adds nothing to the frame and raises no
  // error here.
  if (!tree) return;
  auto it = vtkSmartPointer<vtkDataObjectTreeIterator>::New();
  it->SetDataSet(tree);
  it->VisitOnlyLeavesOn();
  it->SkipEmptyNodesOn();
  for (it->InitTraversal(); !it->IsDoneWithTraversal(); it->GoToNextItem()) {
    auto* data = vtkDataSet::SafeDownCast(it->GetCurrentDataObject());
    // Leaves that are no datasets, such as tables, and datasets without points are passed over, so
    // the frame can end up with fewer blocks than the tree has leaves.
    if (!data || data->GetNumberOfPoints() == 0) continue;
    // A leaf without a name of its own takes the fallback, so several blocks of one frame may
    // share a name.
    std::string name = fallbackName;
    if (it->HasCurrentMetaData() && it->GetCurrentMetaData()->Has(vtkCompositeDataSet::NAME()))
      name = it->GetCurrentMetaData()->Get(vtkCompositeDataSet::NAME());
    auto copy = vtkSmartPointer<vtkDataSet>::Take(data->NewInstance());
    copy->ShallowCopy(data);
    frame.blocks.push_back({name, copy, CellDimension(copy)});
  }
}

// Runs a reader and stops, naming the file, when VTK reported an error.
void Run(vtkAlgorithm* reader, const std::string& what) {
  // Drops an error left from earlier work, which would otherwise be blamed on this file.
  TakeVtkError();
  reader->Update();
  const std::string error = TakeVtkError();
  // Either sign is enough: some failures arrive as a message in the window, others as the reader's
  // error code alone.
  if (!error.empty() || reader->GetErrorCode() != 0)
    Fail("Could not read " + what + ": " + (error.empty() ? "VTK reported an error" : error));
}

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes beyond ASCII can have.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The result keeps its dot, so "Flow.VTU" gives ".vtu"; a name without an extension gives an empty
// string.
std::string Extension(const std::string& path) {
  return Lower(fs::path(path).extension().string());
}

// ---- Series of files ---------------------------------------------------------------

// A reader for one file of a series, by its extension.
vtkSmartPointer<vtkAlgorithm> FileReader(const std::string& path) {
  // Only sets the reader up; the file is opened when Run updates it. An unknown extension gives a
  // null pointer, which the caller has to check.
  const std::string ext = Extension(path);
  auto xml = [&path](auto reader) -> vtkSmartPointer<vtkAlgorithm> {
    reader->SetFileName(path.c_str());
    return reader;
  };
  if (ext == ".vtu") return xml(vtkSmartPointer<vtkXMLUnstructuredGridReader>::New());
  if (ext == ".vti") return xml(vtkSmartPointer<vtkXMLImageDataReader>::New());
  if (ext == ".vtr") return xml(vtkSmartPointer<vtkXMLRectilinearGridReader>::New());
  if (ext == ".vts") return xml(vtkSmartPointer<vtkXMLStructuredGridReader>::New());
  if (ext == ".vtp") return xml(vtkSmartPointer<vtkXMLPolyDataReader>::New());
  if (ext == ".pvtu") return xml(vtkSmartPointer<vtkXMLPUnstructuredGridReader>::New());
  if (ext == ".pvti") return xml(vtkSmartPointer<vtkXMLPImageDataReader>::New());
  if (ext == ".pvtr") return xml(vtkSmartPointer<vtkXMLPRectilinearGridReader>::New());
  if (ext == ".pvts") return xml(vtkSmartPointer<vtkXMLPStructuredGridReader>::New());
  if (ext == ".pvtp") return xml(vtkSmartPointer<vtkXMLPPolyDataReader>::New());
  if (ext == ".vtm") return xml(vtkSmartPointer<vtkXMLMultiBlockDataReader>::New());
  if (ext == ".vtk") {
    auto reader = vtkSmartPointer<vtkDataSetReader>::New();
    reader->SetFileName(path.c_str());
    // Without these switches the legacy reader keeps just one scalar and one vector array, and the
    // velocity could be among those left out.
    reader->ReadAllScalarsOn();
    reader->ReadAllVectorsOn();
    reader->ReadAllFieldsOn();
    return reader;
  }
  return nullptr;
}

// The list must match the extensions FileReader handles. One missing here is refused when the
// source is opened; one missing there fails only when its frame is read.
bool IsFileOfSeries(const std::string& path) {
  static const char* const kExtensions[] = {".vtu",  ".vti",  ".vtr",  ".vts",  ".vtp", ".pvtu",
                                            ".pvti", ".pvtr", ".pvts", ".pvtp", ".vtm", ".vtk"};
  const std::string ext = Extension(path);
  return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                     [&ext](const char* e) { return ext == e; });
}

// Names in the order a person numbers them: flow_2 before flow_10.
bool NaturalLess(const std::string& a, const std::string& b) {
  // Both names are walked side by side, with i and j apart because runs of digits that stand for
  // the same number can differ in length, as in 007 and 7.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) &&
        std::isdigit(static_cast<unsigned char>(b[j]))) {
      size_t ie = i, je = j;
      while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
      while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
      std::string x = a.substr(i, ie - i), y = b.substr(j, je - j);
      // Leading zeros go, so that length can stand for size. For a run of zeros find_first_not_of
      // gives npos, the minimum turns it into the whole length, and an empty string is left.
      x.erase(0, std::min(x.find_first_not_of('0'), x.size()));
      y.erase(0, std::min(y.find_first_not_of('0'), y.size()));
      // The number with more digits is the larger, and equal lengths compare as text, so no run of
      // digits can overflow an integer. For flow_2 and flow_10, "2" is shorter than "10" and comes
      // first.
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      i = ie;
      j = je;
    } else {
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
  }
  // One name has run out: the one with less left sorts first. Names that differ just in leading
  // zeros, such as f_1 and f_01, count as equal, which a strict ordering allows.
  return a.size() - i < b.size() - j;
}

// One frame of a series: one file, or the parts a .pvd lists for one time.
struct SeriesFrame {
  // Holds at least one name, as Where takes the first without a check; each function that builds
  // frames sees to that.
  std::vector<std::string> files;
};

// Opening a series reads none of its data files; Read makes a fresh reader for each file and keeps
// nothing between calls. times_ is either empty or runs parallel to frames_.
class FileSeries : public Source {
 public:
  FileSeries(std::string kind, std::vector<SeriesFrame> frames, std::vector<double> times)
      : kind_(std::move(kind)), frames_(std::move(frames)), times_(std::move(times)) {}
  std::string Kind() const override { return kind_; }
  size_t Frames() const override { return frames_.size(); }
  const std::vector<double>& Times() const override { return times_; }
  std::string Where(size_t f) const override { return frames_[f].files[0]; }
  // The flag for boundary patches is ignored, since a file delivers whatever blocks it holds.
  // Parts of one frame are appended in their listed order, each under its file name unless it
  // names its blocks itself.
  FrameData Read(size_t f, bool) override {
    FrameData frame;
    for (const std::string& file : frames_[f].files) {
      // Names from a .pvd were not checked when it was opened, so a listed file that does not
      // exist is first noticed here.
      if (!fs::exists(file)) Fail("Could not read " + file + ": no such file");
      vtkSmartPointer<vtkAlgorithm> reader = FileReader(file);
      if (!reader)
        Fail("Unknown kind of file " + file + " (tarnwell-import --help lists the kinds)");
      Run(reader, file);
      AddBlocks(reader->GetOutputDataObject(0), fs::path(file).filename().string(), frame);
    }
    return frame;
  }

 private:
  std::string kind_;
  std::vector<SeriesFrame> frames_;
  std::vector<double> times_;
};

// A missing attribute and an empty one both come back as an empty string, so callers test for one
// case only.
std::string Attribute(vtkXMLDataElement* e, const char* name) {
  const char* v = e->GetAttribute(name);
  return v ? v : "";
}

// A .pvd names the files of a series and their times in a small XML file,
// which VTK's parser reads; each file it names is read by its own reader.
std::unique_ptr<Source> OpenPvd(const std::string& path) {
  auto parser = vtkSmartPointer<vtkXMLDataParser>::New();
  parser->SetFileName(path.c_str());
  TakeVtkError();
  if (!parser->Parse() || !parser->GetRootElement()) {
    const std::string error = TakeVtkError();
    Fail("Could not read " + path + ": " + (error.empty() ? "not an XML file" : error));
  }
  vtkXMLDataElement* root = parser->GetRootElement();
  vtkXMLDataElement* collection = root->FindNestedElementWithName("Collection");
  if (std::string(root->GetName()) != "VTKFile" || !collection)
    Fail("Could not read " + path + ": no Collection of a VTKFile in it");
  const fs::path folder = fs::path(path).parent_path();
  // Parts of one time, in the order listed, make one frame.
  std::map<double, SeriesFrame> byTime;
  bool timed = true;
  std::vector<SeriesFrame> untimed;
  for (int i = 0; i < collection->GetNumberOfNestedElements(); ++i) {
    vtkXMLDataElement* dataset = collection->GetNestedElement(i);
    if (std::string(dataset->GetName()) != "DataSet") continue;
    const std::string file = Attribute(dataset, "file");
    if (file.empty())
      Fail("Could not read " + path + ": DataSet " + std::to_string(i) + " names no file");
    // Relative names count from the folder of the .pvd and not from the working directory:
    // runs/a.pvd listing f0.vtu means runs/f0.vtu.
    const std::string name = fs::path(file).is_absolute() ? file : (folder / file).string();
    const std::string step = Attribute(dataset, "timestep");
    if (step.empty()) {
      timed = false;
      // Without a time to group by, the file becomes a frame of its own, in the order listed.
      untimed.push_back({{name}});
      continue;
    }
    char* end = nullptr;
    const double t = std::strtod(step.c_str(), &end);
    // The whole attribute has to be a number: "0.5s" stops strtod at the s and is refused.
    if (end == step.c_str() || *end != '\0')
      Fail("Could not read " + path + ": timestep \"" + step + "\" of " + file +
           " is not a number");
    // Parts belong together when their times parse to the same double, so "0.1" and "0.10" share a
    // frame while the slightest difference starts another.
    byTime[t].files.push_back(name);
  }
  std::vector<SeriesFrame> frames;
  std::vector<double> times;
  if (timed) {
    // The map yields its keys in rising order, so frames come sorted by time however the file
    // lists them, and times[i] belongs to frames[i].
    for (auto& [t, frame] : byTime) {
      times.push_back(t);
      frames.push_back(std::move(frame));
    }
  } else {
    frames = std::move(untimed);
  }
  if (frames.empty()) Fail("Could not read " + path + ": it lists no files");
  return std::make_unique<FileSeries>("VTK series (.pvd)", std::move(frames), std::move(times));
}

// flow_%04d.vtu: the files of the folder whose names the pattern makes,
// in the order of their numbers.
std::unique_ptr<Source> OpenPattern(const std::string& path) {
  const fs::path p(path);
  const std::string name = p.filename().string();
  const std::regex conversion("%(0?)([0-9]*)d");
  std::smatch m;
  // A name with % but no integer conversion is no pattern; the null pointer lets OpenSource carry
  // on with its other checks.
  if (!std::regex_search(name, m, conversion)) return nullptr;
  // The rest of the name must match literally: the dot of ".vtu" becomes "\." and stands for a dot
  // alone.
  auto quote = [](const std::string& s) {
    return std::regex_replace(s, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
  };
  const std::string width = m[2].str();
  // %d takes any number of digits, %4d allows spaces before them, and %04d wants exactly four:
  // flow_0010.vtu matches and flow_10.vtu does not.
  const std::string digits =
      width.empty() ? "([0-9]+)" : (m[1].str().empty() ? " *([0-9]+)" : "([0-9]{" + width + "})");
  const std::regex files(quote(m.prefix().str()) + digits + quote(m.suffix().str()));
  const fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
  std::vector<std::pair<long long, std::string>> found;
  std::error_code ec;
  // With the error code the iterator does not throw on a folder it cannot open; it yields no
  // entries, and the import stops with the message below.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string n = entry.path().filename().string();
    std::smatch fm;
    if (std::regex_match(n, fm, files))
      found.emplace_back(std::stoll(fm[1].str()),
                         (p.has_parent_path() ? folder / n : fs::path(n)).string());
  }
  if (found.empty()) Fail("Could not read " + path + ": no file matches the pattern");
  // Pairs sort by number first and by name on a tie, so with %d the files f_01 and f_1 both stay,
  // as neighbouring frames.
  std::sort(found.begin(), found.end());
  std::vector<SeriesFrame> frames;
  for (auto& [number, file] : found) frames.push_back({{file}});
  // The numbers give the order only and are not taken as times, hence the empty list.
  return std::make_unique<FileSeries>("numbered series " + name, std::move(frames),
                                      std::vector<double>());
}

std::unique_ptr<Source> OpenFiles(std::vector<std::string> files, const std::string& kind) {
  // Sorting here makes the order of the arguments irrelevant, and it also replaces the plain text
  // order of glob, which puts flow_10 before flow_2.
  std::sort(files.begin(), files.end(), NaturalLess);
  std::vector<SeriesFrame> frames;
  for (auto& f : files) {
    if (!IsFileOfSeries(f))
      Fail("Unknown kind of source " + f + " (tarnwell-import --help lists the kinds)");
    frames.push_back({{f}});
  }
  return std::make_unique<FileSeries>(kind, std::move(frames), std::vector<double>());
}

std::unique_ptr<Source> OpenGlob(const std::string& pattern) {
  glob_t g{};
  const int status = glob(pattern.c_str(), 0, nullptr, &g);
  std::vector<std::string> files;
  // The names are copied because globfree releases the originals. A failed glob and one without
  // matches both leave the list empty and end in the same message.
  for (size_t i = 0; status == 0 && i < g.gl_pathc; ++i) files.emplace_back(g.gl_pathv[i]);
  globfree(&g);
  if (files.empty()) Fail("Could not read " + pattern + ": no file matches the pattern");
  return OpenFiles(std::move(files), "series " + fs::path(pattern).filename().string());
}

// ---- Readers with time steps ------------------------------------------------------------

// A source read by one reader that knows its own times (OpenFOAM, EnSight,
// CGNS, Exodus II): frame f is the reader's output at its time step f.
class TimedReader : public Source {
 public:
  // Asks the reader for its metadata only; the time steps are copied out and no field is loaded
  // yet. Derived classes can set their array switches after this, before the first Read.
  TimedReader(std::string kind, std::string where, vtkSmartPointer<vtkAlgorithm> reader)
      : kind_(std::move(kind)), where_(std::move(where)), reader_(std::move(reader)) {
    TakeVtkError();
    reader_->UpdateInformation();
    const std::string error = TakeVtkError();
    if (!error.empty()) Fail("Could not read " + where_ + ": " + error);
    vtkInformation* info = reader_->GetOutputInformation(0);
    const auto key = vtkStreamingDemandDrivenPipeline::TIME_STEPS();
    if (info && info->Has(key)) {
      const double* steps = info->Get(key);
      times_.assign(steps, steps + info->Length(key));
    }
  }
  std::string Kind() const override { return kind_; }
  // A source without time steps still holds one frame, which Read fetches with a plain Update.
  size_t Frames() const override { return times_.empty() ? 1 : times_.size(); }
  const std::vector<double>& Times() const override { return times_; }
  std::string Where(size_t) const override { return where_; }
  FrameData Read(size_t f, bool patches) override {
    // Comes before the update because the selection decides what the reader loads.
    SelectPatches(patches);
    TakeVtkError();
    if (times_.empty()) {
      reader_->Update();
    } else {
      reader_->UpdateTimeStep(times_[f]);
    }
    const std::string error = TakeVtkError();
    if (!error.empty() || reader_->GetErrorCode() != 0)
      Fail("Could not read " + where_ + (times_.empty() ? "" : " at t = " + Number(times_[f])) +
           ": " + (error.empty() ? "VTK reported an error" : error));
    FrameData frame;
    AddBlocks(reader_->GetOutputDataObject(0), fs::path(where_).filename().string(), frame);
    return frame;
  }

 protected:
  // Does nothing for a source without a selection of its own, such as EnSight, which uses this
  // class directly.
  virtual void SelectPatches(bool) {}
  vtkAlgorithm* reader() { return reader_; }

 private:
  std::string kind_, where_;
  vtkSmartPointer<vtkAlgorithm> reader_;
  std::vector<double> times_;
};

class OpenFoamCase : public TimedReader {
 public:
  OpenFoamCase(const std::string& where, vtkSmartPointer<vtkOpenFOAMReader> r)
      : TimedReader("OpenFOAM case", where, r), foam_(r) {}

 protected:
  // The boundary patches once, for the walls; the cell zones and particle
  // clouds never.
  void SelectPatches(bool patches) override {
    for (int i = 0; i < foam_->GetNumberOfPatchArrays(); ++i) {
      const std::string name = foam_->GetPatchArrayName(i);
      // rfind with position 0 tests for a prefix: "patch/inlet" is on only when patches are
      // wanted, "internalMesh" is always on, and other entries are switched off.
      foam_->SetPatchArrayStatus(
          name.c_str(), name == "internalMesh" || (patches && name.rfind("patch/", 0) == 0));
    }
  }

 private:
  // A plain pointer suffices, as the base class holds the reference that keeps the reader alive;
  // the Exodus and CGNS classes do the same.
  vtkOpenFOAMReader* foam_;
};

class ExodusFile : public TimedReader {
 public:
  ExodusFile(const std::string& where, vtkSmartPointer<vtkExodusIIReader> r)
      : TimedReader("Exodus II file", where, r), exodus_(r) {
    // Runs after the base constructor, whose UpdateInformation tells the reader which arrays the
    // file has. Values at nodes and in elements are both loaded.
    exodus_->SetAllArrayStatus(vtkExodusIIReader::NODAL, 1);
    exodus_->SetAllArrayStatus(vtkExodusIIReader::ELEM_BLOCK, 1);
  }

 protected:
  void SelectPatches(bool patches) override {
    // Side sets hold boundary faces, so they are switched on for a read that wants patches and off
    // again for the others.
    for (int i = 0; i < exodus_->GetNumberOfObjects(vtkExodusIIReader::SIDE_SET); ++i)
      exodus_->SetObjectStatus(vtkExodusIIReader::SIDE_SET, i, patches ? 1 : 0);
  }

 private:
  vtkExodusIIReader* exodus_;
};

class CgnsFile : public TimedReader {
 public:
  CgnsFile(const std::string& where, vtkSmartPointer<vtkCGNSReader> r)
      : TimedReader("CGNS file", where, r), cgns_(r) {
    cgns_->EnableAllBases();
    cgns_->EnableAllPointArrays();
    cgns_->EnableAllCellArrays();
    // Keeps the coordinates in double precision instead of rounding them to float.
    cgns_->DoublePrecisionMeshOn();
  }

 protected:
  void SelectPatches(bool patches) override { cgns_->SetLoadBndPatch(patches); }

 private:
  vtkCGNSReader* cgns_;
};

// file is what the reader opens, given is what the user typed and what messages name; for a case
// folder the two differ.
std::unique_ptr<Source> OpenFoam(const std::string& file, const std::string& given) {
  auto r = vtkSmartPointer<vtkOpenFOAMReader>::New();
  r->SetFileName(file.c_str());
  // OpenFOAM stores its fields at cell centres; this adds values at the points. The next switch
  // splits polyhedra into simpler cells, and the one after keeps time 0 as a frame.
  r->CreateCellToPointOn();
  r->DecomposePolyhedraOn();
  r->SkipZeroTimeOff();
  r->ReadZonesOff();
  return std::make_unique<OpenFoamCase>(given, r);
}

}  // namespace

// Expects at least one source. Wildcards and patterns are tried only when no file has that very
// name, so an existing file called a[1].vtu is opened as itself.
std::unique_ptr<Source> OpenSource(const Options& o) {
  if (o.sources.size() > 1) return OpenFiles(o.sources, "list of files");
  const std::string& path = o.sources[0];
  const std::string ext = Extension(path);
  const std::string name = fs::path(path).filename().string();
  if (path.find_first_of("*?[") != std::string::npos && !fs::exists(path)) return OpenGlob(path);
  if (path.find('%') != std::string::npos && !fs::exists(path)) {
    // When this gives null, the path is known not to exist, so the next check reports it.
    if (auto s = OpenPattern(path)) return s;
  }
  if (!fs::exists(path)) Fail("Could not read " + path + ": no such file or folder");
  if (fs::is_directory(path)) {
    const fs::path dict = fs::path(path) / "system" / "controlDict";
    if (!fs::exists(dict))
      Fail("Could not read " + path +
           ": a folder must be an OpenFOAM case, with system/controlDict in it");
    return OpenFoam(dict.string(), path);
  }
  if (ext == ".foam" || name == "controlDict") return OpenFoam(path, path);
  if (ext == ".pvd") return OpenPvd(path);
  if (ext == ".case") {
    auto r = vtkSmartPointer<vtkGenericEnSightReader>::New();
    r->SetCaseFileName(path.c_str());
    r->ReadAllVariablesOn();
    return std::make_unique<TimedReader>("EnSight case", path, r);
  }
  if (ext == ".cgns") {
    auto r = vtkSmartPointer<vtkCGNSReader>::New();
    r->SetFileName(path.c_str());
    return std::make_unique<CgnsFile>(path, r);
  }
  if (ext == ".exo" || ext == ".e" || ext == ".ex2" || ext == ".exii" || ext == ".g") {
    auto r = vtkSmartPointer<vtkExodusIIReader>::New();
    r->SetFileName(path.c_str());
    return std::make_unique<ExodusFile>(path, r);
  }
  if (IsFileOfSeries(path))
    return std::make_unique<FileSeries>("VTK file " + name, std::vector<SeriesFrame>{{{path}}},
                                        std::vector<double>());
  Fail("Unknown kind of source " + path + " (tarnwell-import --help lists the kinds)");
}

}  // namespace importer
