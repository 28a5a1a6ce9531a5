// meshkit.h: unstructured meshes and the binary input files of the velocity
// data, for every program that makes or checks them (the example sets, the
// tests, the fuzz seeds, the importer) and for the loader's checks. Nothing
// here ends the process: each failure comes back as a Status whose message
// is the program's own text, and the caller decides what to do with it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "common/common.h"

namespace meshkit {

using Vec3 = std::array<double, 3>;
using Quad = std::array<int32_t, 4>;

// Success, or what went wrong in the words the program prints for it.
class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status Error(std::string message) {
    Status s;
    s.failed_ = true;
    s.message_ = std::move(message);
    return s;
  }
  bool ok() const { return !failed_; }
  const std::string& message() const { return message_; }

 private:
  bool failed_ = false;
  std::string message_;
};

// ---- Meshes ---------------------------------------------------------------------

// An unstructured mesh of linear triangles (dims 2) or tetrahedra (dims 3).
// A triangle's fourth node and fourth neighbour are stored in the files but
// never read.
struct Mesh {
  int dims = 2;
  std::vector<Vec3> nodes;
  std::vector<Quad> elements;
  std::vector<Quad> neighbours;
};

// The neighbour table of elements of dims 2 or 3, from their node numbers
// alone: entry m (m below dims) is the element across the face without corner
// m + 1, entry dims the one across the face without corner 0, and -1 where the
// face is on the boundary (and in a triangle's fourth entry). That is the
// order the element walk and the loader's checks rely on. A face shared by
// three or more elements has no answer: the error names the element that
// brought the third, and neighbours is left as it was.
Status BuildAdjacency(int dims, const std::vector<Quad>& elements, std::vector<Quad>& neighbours);

// A read-only view of a table of rows of numbers where it lies: a vector of
// std::array rows, a flat vector cut into rows of Width, or one array member
// of every record of a vector (the loader's element records). Nothing is
// copied, so the checks run on a table of any size as it is; the table must
// outlive the view.
template <typename T>
class Rows {
 public:
  template <size_t N>
  Rows(const std::vector<std::array<T, N>>& rows)  // NOLINT: converts on purpose
      : Rows(rows.data(), rows.size(), [](const void* data, size_t i) {
          return static_cast<const std::array<T, N>*>(data)[i].data();
        }) {}

  template <size_t Width>
  static Rows Flat(const std::vector<T>& values) {
    return Rows(values.data(), values.size() / Width,
                [](const void* data, size_t i) { return static_cast<const T*>(data) + Width * i; });
  }

  template <auto Member, typename Record>
  static Rows Of(const std::vector<Record>& records) {
    return Rows(records.data(), records.size(), [](const void* data, size_t i) -> const T* {
      return static_cast<const Record*>(data)[i].*Member;
    });
  }

  size_t size() const { return size_; }
  const T* operator[](size_t i) const { return row_(data_, i); }

 private:
  using RowOf = const T* (*)(const void* data, size_t i);
  Rows(const void* data, size_t size, RowOf row) : data_(data), size_(size), row_(row) {}

  const void* data_;
  size_t size_;
  RowOf row_;
};

// A mesh as the checks see it: x y z of every node, the node numbers and the
// neighbours of every element.
struct MeshView {
  int dims;
  Rows<double> nodes;
  Rows<int32_t> elements;
  Rows<int32_t> neighbours;
};

// The files the tables of a mesh came from (or go to), named in the messages.
struct MeshFileNames {
  std::string coordinates;
  std::string connectivity;
  std::string adjacency;
};

// The connectivity and the adjacency must list the same number of elements.
Status CheckElementCounts(int64_t connectivity, int64_t adjacency);

// What a mesh must pass before anything is located in it, in the order the
// loader tests it, each test reporting its first defect in node or element
// order: the element counts; coordinates that are numbers (x and y only in
// 2D); node numbers that index the node table; neighbour numbers that index
// the element table or are -1; every neighbour holding the nodes of the face
// it is listed for. Only the corners and neighbours an element of dims uses
// are looked at.
Status CheckMesh(const MeshView& mesh, const MeshFileNames& files);
Status CheckMesh(const Mesh& mesh, const MeshFileNames& files);

// ---- The binary input files --------------------------------------------------------

// Little-endian bytes built value by value, for whole files or cut ones.
class Bytes {
 public:
  Bytes& Int32(int32_t v);
  Bytes& Double(double v);
  Bytes& Doubles(std::initializer_list<double> vs);
  Bytes& Raw(const std::string& s);
  const std::string& str() const { return data_; }
  size_t size() const { return data_.size(); }
  // The first n bytes, to cut a file at any field boundary.
  std::string Prefix(size_t n) const { return data_.substr(0, n); }

 private:
  std::string data_;
};

// The bytes of each file. A table opens with its 32-bit count; one longer
// than that count holds throws std::length_error, which the file writers
// below report as their failure.

// A grid as its descriptor gives it: bounds and node counts, the spacings
// left at 0 for the reader to derive.
CartMesh Grid(double xmin, double xmax, int xres, double ymin, double ymax, int yres,
              double zmin = 0, double zmax = 0, int zres = 1);
// The 60-byte grid descriptor: XMin XMax XRes YMin YMax YRes ZMin ZMax ZRes.
Bytes DescriptorBytes(const CartMesh& grid);
// Count, then x y z of every node.
Bytes CoordinatesBytes(const std::vector<Vec3>& nodes);
// Count, then four numbers per element: connectivity or adjacency.
Bytes ElementTableBytes(const std::vector<Quad>& rows);
// A velocity frame: time stamp, then u v w per node (Cartesian: x fastest).
Bytes VelocityFrameBytes(double stamp, const std::vector<Vec3>& uvw);
// Wall normals: count, the node numbers, then one normal per node.
Bytes NormalsBytes(const std::vector<int32_t>& nodes, const std::vector<Vec3>& normals);
// Boundary flags: count, then one flag per element.
Bytes BoundaryFlagsBytes(const std::vector<int32_t>& flags);

// Writes a whole file and closes it checked, so that a full disk, which
// often shows only at the close, is reported: "Could not open file <path>"
// or "Could not write <path>".
Status WriteFile(const std::filesystem::path& path, const std::string& bytes);

Status WriteCartesianDescriptor(const std::filesystem::path& path, const CartMesh& grid);
Status WriteCoordinates(const std::filesystem::path& path, const std::vector<Vec3>& nodes);
Status WriteConnectivity(const std::filesystem::path& path, const std::vector<Quad>& elements);
Status WriteAdjacency(const std::filesystem::path& path, const std::vector<Quad>& neighbours);
Status WriteVelocityFrame(const std::filesystem::path& path, double stamp,
                          const std::vector<Vec3>& uvw);
Status WriteNormals(const std::filesystem::path& path, const std::vector<int32_t>& nodes,
                    const std::vector<Vec3>& normals);
Status WriteBoundaryFlags(const std::filesystem::path& path, const std::vector<int32_t>& flags);

}  // namespace meshkit
