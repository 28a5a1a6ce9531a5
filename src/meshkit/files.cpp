// The binary input files of the velocity data, byte by byte.
#include <bit>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "meshkit/meshkit.h"

namespace meshkit {

// Builds each input file as a complete byte image in memory, then writes it in one go. The
// functions ending in Bytes lay out the fields through the chained appends of the Bytes class, and
// the matching Write functions pass the result to WriteFile. Tables that open with a count go
// through WriteBuilt, which turns the exception for an oversized table into a Status before the
// file is opened. Values are copied as they lie in memory with no byte swapping, so this assertion
// is what guarantees little-endian output.
static_assert(std::endian::native == std::endian::little,
              "the files are little-endian and written in native byte order");

namespace {

// The count that opens a table. A table longer than it can hold cannot be
// written at all: the reader would take the count for something else.
int32_t Count(size_t rows) {
  // Compared as size_t before the cast: 2147483647 rows pass, while 2147483648 would turn negative
  // as an int32_t.
  if (rows > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw std::length_error("a table longer than its 32-bit count holds");
  return static_cast<int32_t>(rows);
}

Bytes& Vec(Bytes& b, const Vec3& v) {
  return b.Double(v[0]).Double(v[1]).Double(v[2]);
}

template <typename Build>
Status WriteBuilt(const std::filesystem::path& path, Build&& build) {
  Bytes bytes;
  try {
    bytes = build();
  } catch (const std::length_error&) {
    return Status::Error(Format("Too many entries for the count of %s", path.string().c_str()));
  }
  // Reached only once the build has succeeded, so an existing file at the path is not truncated
  // for a table that cannot be written.
  return WriteFile(path, bytes.str());
}

}  // namespace

Bytes& Bytes::Int32(int32_t v) {
  // The explicit length keeps zero bytes: the value 1 is appended as 01 00 00 00.
  data_.append(reinterpret_cast<const char*>(&v), sizeof v);
  return *this;
}
Bytes& Bytes::Double(double v) {
  data_.append(reinterpret_cast<const char*>(&v), sizeof v);
  return *this;
}
Bytes& Bytes::Doubles(std::initializer_list<double> vs) {
  for (double v : vs) Double(v);
  return *this;
}
Bytes& Bytes::Raw(const std::string& s) {
  data_ += s;
  return *this;
}

CartMesh Grid(double xmin, double xmax, int xres, double ymin, double ymax, int yres, double zmin,
              double zmax, int zres) {
  CartMesh g{};
  g.XMin = xmin;
  g.XMax = xmax;
  g.XRes = xres;
  g.YMin = ymin;
  g.YMax = ymax;
  g.YRes = yres;
  g.ZMin = zmin;
  g.ZMax = zmax;
  g.ZRes = zres;
  return g;
}

// Goes field by field, not as a copy of the struct, so no padding or spacing gets in: 8 + 8 + 4 =
// 20 bytes per axis, 60 for three.
Bytes DescriptorBytes(const CartMesh& g) {
  Bytes b;
  b.Double(g.XMin).Double(g.XMax).Int32(g.XRes);
  b.Double(g.YMin).Double(g.YMax).Int32(g.YRes);
  b.Double(g.ZMin).Double(g.ZMax).Int32(g.ZRes);
  return b;
}

Bytes CoordinatesBytes(const std::vector<Vec3>& nodes) {
  Bytes b;
  b.Int32(Count(nodes.size()));
  for (const Vec3& p : nodes) Vec(b, p);
  return b;
}

Bytes ElementTableBytes(const std::vector<Quad>& rows) {
  Bytes b;
  b.Int32(Count(rows.size()));
  for (const Quad& r : rows) b.Int32(r[0]).Int32(r[1]).Int32(r[2]).Int32(r[3]);
  return b;
}

// No count is written, so a reader must know the number of nodes from elsewhere; node i starts at
// byte 8 + 24 * i.
Bytes VelocityFrameBytes(double stamp, const std::vector<Vec3>& uvw) {
  Bytes b;
  b.Double(stamp);
  for (const Vec3& v : uvw) Vec(b, v);
  return b;
}

// The count comes from nodes alone, so normals must have the same length. Three nodes give 4 + 12
// + 72 = 88 bytes.
Bytes NormalsBytes(const std::vector<int32_t>& nodes, const std::vector<Vec3>& normals) {
  Bytes b;
  b.Int32(Count(nodes.size()));
  for (int32_t n : nodes) b.Int32(n);
  for (const Vec3& v : normals) Vec(b, v);
  return b;
}

Bytes BoundaryFlagsBytes(const std::vector<int32_t>& flags) {
  Bytes b;
  b.Int32(Count(flags.size()));
  for (int32_t f : flags) b.Int32(f);
  return b;
}

Status WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  File f = OpenFile(path.string(), "wb");
  if (!f) return Status::Error(Format("Could not open file %s", path.string().c_str()));
  const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
  // FinishFile stands first so that the file is closed even after a short write.
  if (!FinishFile(f) || !wrote)
    return Status::Error(Format("Could not write %s", path.string().c_str()));
  return {};
}

Status WriteCartesianDescriptor(const std::filesystem::path& path, const CartMesh& grid) {
  return WriteFile(path, DescriptorBytes(grid).str());
}
Status WriteCoordinates(const std::filesystem::path& path, const std::vector<Vec3>& nodes) {
  return WriteBuilt(path, [&] { return CoordinatesBytes(nodes); });
}
Status WriteConnectivity(const std::filesystem::path& path, const std::vector<Quad>& elements) {
  return WriteBuilt(path, [&] { return ElementTableBytes(elements); });
}
Status WriteAdjacency(const std::filesystem::path& path, const std::vector<Quad>& neighbours) {
  return WriteBuilt(path, [&] { return ElementTableBytes(neighbours); });
}
Status WriteVelocityFrame(const std::filesystem::path& path, double stamp,
                          const std::vector<Vec3>& uvw) {
  return WriteFile(path, VelocityFrameBytes(stamp, uvw).str());
}
Status WriteNormals(const std::filesystem::path& path, const std::vector<int32_t>& nodes,
                    const std::vector<Vec3>& normals) {
  return WriteBuilt(path, [&] { return NormalsBytes(nodes, normals); });
}
Status WriteBoundaryFlags(const std::filesystem::path& path, const std::vector<int32_t>& flags) {
  return WriteBuilt(path, [&] { return BoundaryFlagsBytes(flags); });
}

}  // namespace meshkit
