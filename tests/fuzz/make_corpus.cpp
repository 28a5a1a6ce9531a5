// make_fuzz_corpus: writes the seed inputs of the fuzz targets into
// <corpus>/<target>/seed-*, the input files made by meshkit's writers.
//
// Each seed is a small valid input (and a few near misses) in the layout the
// target in targets.cpp expects: one option byte, then files, each but the
// last preceded by its length as two little-endian bytes. Findings of
// fuzzing runs are added to the same folders by hand (as finding-*); this
// program only rewrites the seed-* files.
//
//     cmake --build build/default --target make_fuzz_corpus
//     build/default/tests/fuzz/make_fuzz_corpus            # into tests/fuzz/corpus
//     build/default/tests/fuzz/make_fuzz_corpus /tmp/seeds # anywhere else
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_targets.h"
#include "meshkit/meshkit.h"

namespace {

namespace fs = std::filesystem;
using meshkit::Bytes;
using meshkit::Quad;
using meshkit::Vec3;

using Seeds = std::map<std::string, std::string>;

// Builds small binary and text inputs in memory and writes them out as the seed files of each fuzz
// target. The main function walks a table that pairs a folder with a builder; the builder returns
// a map from seed name to bytes, and WriteSeeds swaps the folder's old seeds for these. Most
// builders encode their pieces with the short helpers and join them through Files, while the
// checkpoint seeds come from the target's own run. The first failed write ends the work, and an
// exception from a builder is not caught here.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The option byte, then every part but the last with its length.
std::string Files(int options, const std::vector<std::string>& parts) {
  // Parentheses are needed: with braces this would be a string of two characters, the first of
  // value 1. Only the low eight bits of the options survive.
  std::string out(1, static_cast<char>(options));
  // Written as p + 1 < size() because size() - 1 would wrap round for an empty list.
  for (size_t p = 0; p + 1 < parts.size(); ++p) {
    const size_t n = parts[p].size();
    if (n > 0xFFFF) throw std::length_error("a seed part longer than its 16-bit length");
    // Low byte first: a part of 300 bytes, 0x012C, is preceded by 2C 01.
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += parts[p];
  }
  // The last part carries no length, as it runs to the end of the input; an input with one part is
  // just the option byte and that part.
  if (!parts.empty()) out += parts.back();
  return out;
}

// The z defaults, one layer from 0 to 0, make a two-dimensional grid.
std::string Descriptor(double xmin, double xmax, int xres, double ymin, double ymax, int yres,
                       double zmin = 0, double zmax = 0, int zres = 1) {
  return meshkit::DescriptorBytes(
             meshkit::Grid(xmin, xmax, xres, ymin, ymax, yres, zmin, zmax, zres))
      .str();
}

std::string Coordinates(const std::vector<Vec3>& nodes) {
  return meshkit::CoordinatesBytes(nodes).str();
}

std::string Table(const std::vector<Quad>& rows) {
  return meshkit::ElementTableBytes(rows).str();
}

std::string Frame(double stamp, const std::vector<Vec3>& uvw) {
  return meshkit::VelocityFrameBytes(stamp, uvw).str();
}

// A stamp followed by the values 0, 1, ..., count - 1.
std::string StampAndCount(int count) {
  Bytes b;
  b.Double(0);
  for (int v = 0; v < count; ++v) b.Double(v);
  return b.str();
}

// Needs dropped <= bytes.size(); beyond that the subtraction wraps and substr returns the string
// uncut.
std::string Cut(const std::string& bytes, size_t dropped) {
  return bytes.substr(0, bytes.size() - dropped);
}

std::vector<Vec3> Repeat(const Vec3& v, size_t n) {
  return std::vector<Vec3>(n, v);
}

// The 80-byte record of a point: position, velocity 0, element, left-domain
// flag and time; the other fields 0.
Bytes& Lagrangian(Bytes& b, const Vec3& x, int32_t element = 0, int32_t left = 0,
                  double leftTime = 0) {
  // Six doubles, four 32-bit integers and two doubles: 48 + 16 + 16 = 80 bytes. The order of these
  // calls is the file layout, and returning b lets a caller append further fields to the same
  // record.
  b.Doubles({x[0], x[1], x[2]}).Doubles({0, 0, 0});
  b.Int32(element).Int32(0).Int32(left).Int32(0);
  return b.Doubles({leftTime, 0});
}

const std::vector<Vec3> kSquareNodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
// Two triangles that share the edge between nodes 1 and 2. A row has four places, so the last one
// is 0 filler for a triangle.
const std::vector<Quad> kSquareConn = {{0, 1, 2, 0}, {1, 3, 2, 0}};
// Neighbours by side, -1 where there is none. Slot 2 of triangle 0 names triangle 1, across the
// edge opposite its first node; slot 0 of triangle 1 points back. Changing the node order in
// kSquareConn would call for other slots here.
const std::vector<Quad> kSquareAdj = {{-1, -1, 1, 0}, {0, -1, -1, 0}};
const std::vector<Vec3> kTetNodes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
const std::vector<Quad> kTetConn = {{0, 1, 2, 3}, {1, 2, 3, 4}};
// The tetrahedra meet in the face of nodes 1, 2 and 3, which is slot 3 of the first and slot 2 of
// the second.
const std::vector<Quad> kTetAdj = {{-1, -1, -1, 1}, {-1, -1, 0, -1}};

// The malformed seeds each break one thing: a descriptor cut to 59 bytes, a single point along x,
// and a NaN as the lower z bound.
Seeds CartesianDescriptor() {
  return {
      {"2d", Files(0, {Descriptor(0, 1, 3, 0, 2, 4)})},
      {"3d", Files(1, {Descriptor(0, 1, 2, 0, 1, 2, 0, 1, 3)})},
      {"59_bytes", Files(0, {Descriptor(0, 1, 3, 0, 2, 4).substr(0, 59)})},
      {"coarse_x", Files(0, {Descriptor(0, 1, 1, 0, 1, 2)})},
      {"nan_bound", Files(1, {Descriptor(0, 1, 2, 0, 1, 2, kNaN, 1, 2)})},
  };
}

Seeds UnstructuredMesh() {
  const std::string square = Coordinates(kSquareNodes);
  // Node 4 at (2, 2) belongs to no element. In the cycle seed both rows are the same triangle and
  // name each other on every side, so a walk through neighbours towards that node meets no -1 to
  // stop it.
  std::vector<Vec3> fiveNodes = kSquareNodes;
  fiveNodes.push_back({2, 2, 0});
  return {
      {"square", Files(0, {square, Table(kSquareConn), Table(kSquareAdj)})},
      {"square_checking", Files(2, {square, Table(kSquareConn), Table(kSquareAdj)})},
      {"tets", Files(1, {Coordinates(kTetNodes), Table(kTetConn), Table(kTetAdj)})},
      {"cycle", Files(0, {Coordinates(fiveNodes), Table({{0, 1, 2, 0}, {0, 1, 2, 0}}),
                          Table({{1, 1, 1, 0}, {0, 0, 0, 0}})})},
      {"flat_triangle", Files(0, {Coordinates({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}),
                                  Table({{0, 1, 2, 0}}), Table({{-1, -1, -1, 0}})})},
      {"node_out_of_range", Files(0, {square, Table({{0, 1, 7, 0}}), Table({{-1, -1, -1, 0}})})},
      {"empty", Files(0, {Coordinates({}), Table({}), Table({})})},
  };
}

Seeds WallFiles() {
  // Three bytes (options, mesh nodes, mesh elements), then the two files.
  auto walls = [](int options, int nodes, int elements, const std::string& normals,
                  const std::string& flags) {
    // The three leading bytes replace the option byte that Files writes, hence substr(1). The
    // casts are required, since braces do not allow an int variable to narrow to char.
    return std::string{static_cast<char>(options), static_cast<char>(nodes),
                       static_cast<char>(elements)} +
           Files(0, {normals, flags}).substr(1);
  };
  const std::string normals = meshkit::NormalsBytes({0, 3}, {{0, 1, 0}, {0, -1, 0}}).str();
  // The node_past_mesh seed gives a normal to node 9 of a two-node mesh, while short_normal loses
  // the last 8 bytes of its normals file.
  return {
      {"normals_and_flags", walls(0, 4, 2, normals, meshkit::BoundaryFlagsBytes({1, 0}).str())},
      {"backward_3d", walls(3, 5, 2, normals, meshkit::BoundaryFlagsBytes({0, 1}).str())},
      {"no_wall_nodes",
       walls(0, 1, 0, meshkit::NormalsBytes({}, {}).str(), meshkit::BoundaryFlagsBytes({}).str())},
      {"node_past_mesh", walls(0, 2, 1, meshkit::NormalsBytes({9}, {{1, 0, 0}}).str(),
                               meshkit::BoundaryFlagsBytes({0}).str())},
      {"short_normal", walls(0, 4, 1, Cut(normals, 8), Bytes().Int32(1).str())},
  };
}

// Going by the seeds, option 1 selects an unstructured mesh, 2 three dimensions and 4 backward
// time; cartesian_3d_backward is thus 2 + 4 = 6.
Seeds VelocityFrame() {
  const std::string grid = Descriptor(0, 1, 2, 0, 1, 3);
  // One vector for each of the 2 x 3 grid nodes; a frame has to match its grid's node count to be
  // complete.
  const std::vector<Vec3> values = Repeat({1, 2, 3}, 6);
  const std::string tet = Coordinates({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  const std::vector<Vec3> triangle(kSquareNodes.begin(), kSquareNodes.begin() + 3);
  // In cartesian_short the frame is cut before Files measures it, so its length prefix is still
  // right and the second frame is found where it should be. Only the frame itself is short.
  return {
      {"cartesian_2d", Files(0, {grid, Frame(0, values), Frame(1, values)})},
      {"cartesian_3d_backward",
       Files(6, {Descriptor(0, 1, 2, 0, 1, 2, 0, 1, 2), Frame(0, Repeat({1, 0, 0}, 8)),
                 Frame(1, Repeat({0, 1, 0}, 8))})},
      {"cartesian_short", Files(0, {grid, Cut(Frame(0, values), 8), Frame(1, values)})},
      {"cartesian_nan", Files(0, {grid, Frame(0, Repeat({kNaN, 0, 0}, 6)), Frame(1, values)})},
      {"unstructured_3d",
       Files(3, {tet, Frame(0, Repeat({1, 0, 0}, 4)), Frame(1, Repeat({0, 1, 0}, 4))})},
      {"unstructured_2d", Files(1, {Coordinates(triangle), Frame(0, Repeat({1, 0, 0}, 3)),
                                    Frame(1, Repeat({0, 0, 1}, 3))})},
  };
}

Seeds FtleGridFile() {
  // The resolution, then the points with x slowest, each an 80-byte record,
  // whether the FTLE is known, and its two values.
  auto grid = [](int xr, int yr, int zr, int32_t element = 0) {
    // Three counts take 12 bytes and each point 80 + 4 + 4 + 16 = 104, so the 3 x 3 x 1 grid has
    // 12 + 9 * 104 = 948 bytes.
    Bytes b;
    b.Int32(xr).Int32(yr).Int32(zr);
    for (int i = 0; i < xr; ++i)
      for (int j = 0; j < yr; ++j)
        for (int k = 0; k < zr; ++k)
          Lagrangian(b, {i / 2.0, j / 2.0, k / 2.0}, element).Int32(0).Int32(0).Doubles({0, 0});
    return b.str();
  };
  // The unstructured seeds put two bytes before the grid, options and then a mesh size: element 3
  // fits a size of 4, element 5 does not fit 2. The short seed loses 50 bytes, less than one
  // record, so just its last point is incomplete.
  return {
      {"2d", Files(0, {grid(3, 3, 1)})},
      {"3d", Files(1, {grid(2, 2, 2)})},
      {"unstructured", std::string{2, 4} + grid(2, 3, 1, 3)},
      {"element_past_mesh", std::string{2, 2} + grid(2, 2, 1, 5)},
      {"short", Files(0, {Cut(grid(3, 3, 1), 50)})},
      {"one_column", Files(0, {grid(1, 3, 1)})},
  };
}

// The low three bits of the options hold a format number, not flags: 0 for records, 1 for plain
// text, 2 and 3 for VTK text, 4 for binary. Above them 8 means three dimensions, 16 unstructured,
// 32 a second file and 64 checking.
Seeds TracerSeeds() {
  const std::string text2 = "3\n0.5 0.5\n0.25 0.75\n2 2\n";
  const std::string text3 = "2\n0.1 0.1 0.1\n0.2 0.2 0.2\n";
  const std::string vtk =
      "# vtk DataFile Version 3.0\nseeds\nASCII\nDATASET POLYDATA\nPOINTS 2 float\n"
      "0.1 0.2 0.3 0.2 0.2 0.2\n";
  const std::string binary2 = Bytes().Int32(2).Doubles({0.5, 0.5, 0.1, 0.9}).str();
  const std::string binary3 = Bytes().Int32(1).Doubles({0.1, 0.1, 0.1}).str();
  // A count of 2, then two whole point records, in elements 0 and 1: 4 + 2 * 80 = 164 bytes.
  Bytes ic;
  ic.Int32(2);
  Lagrangian(ic, {0.25, 0.25, 0}, 0);
  Lagrangian(ic, {0.7, 0.7, 0}, 1);
  // For its second file the two-file binary seed borrows the first 4 bytes of binary3, the count
  // 1, and adds one x, y pair. The binary_count_beyond_file seed announces 100000000 points but
  // holds one, to try a reader that trusts the count.
  return {
      {"text_2d", Files(1, {text2})},
      {"text_3d_unstructured", Files(1 | 8 | 16, {text3})},
      {"vtk_3d", Files(2 | 8, {vtk})},
      {"vtk_3d_unstructured_checking", Files(3 | 8 | 16 | 64, {vtk})},
      {"binary_2d", Files(4, {binary2})},
      {"binary_2d_unstructured_two_files",
       Files(4 | 16 | 32, {binary2, binary3.substr(0, 4) + Bytes().Doubles({0.2, 0.3}).str()})},
      {"ic_file_unstructured", Files(0 | 16, {ic.str()})},
      {"ic_files_two_launches", Files(0 | 32, {ic.str(), Bytes().Int32(0).str()})},
      {"text_nan", Files(1, {"2\nnan 0.5\n0.5 inf\n"})},
      {"binary_count_beyond_file", Files(4, {Bytes().Int32(100000000).Doubles({0.5, 0.5}).str()})},
  };
}

Seeds VeloutPoints() {
  const std::string head =
      "# vtk DataFile Version 3.0\npoints\nASCII\nDATASET UNSTRUCTURED_GRID\n"
      "POINTS 3 float\n0.1 0.1 0.1 0.2 0.2 0.2 5 5 5\n";
  // One cell described by five integers: its size 4, then four node numbers. Node 0 appears twice
  // because there are only three points. The vtk_2d seed uses NOCELLS, a word that merely contains
  // the keyword.
  const std::string cells = head + "CELLS 1 5\n4 0 1 2 0\n";
  return {
      {"text_2d", Files(0, {"3\n0.5 0.5\n0.1 0.9\n7 7\n"})},
      {"text_3d_unstructured", Files(4 | 8, {"2\n0.1 0.1 0.1\n0.3 0.2 0.1\n"})},
      {"vtk_2d", Files(1, {head + "NOCELLS 1 5\n4 0 1 2 0\n"})},
      {"cells_3d", Files(2 | 4, {cells})},
      {"cells_3d_unstructured_checking", Files(2 | 4 | 8 | 16, {cells})},
      {"text_nan", Files(0, {"2\nnan 0.5\n0.5 -inf\n"})},
      {"count_beyond_file", Files(0, {"99999999\n0.5 0.5\n"})},
  };
}

// After the stamp, scalars_3d holds two records of x, y, z and a scalar: (1, 2, 3) with 9 and (4,
// 5, 6) with 8. The points_2d seed ends in two stray bytes, too few for another double.
Seeds KelvaneTracers() {
  return {
      {"points_2d", Files(0, {Bytes().Double(1.5).Doubles({1, 2, 3, 4, 5, 6}).str() + "\x01\x02"})},
      {"scalars_3d", Files(3, {Bytes().Double(2).Doubles({1, 2, 3, 9, 4, 5, 6, 8}).str()})},
      {"stamp_only", Files(1, {Bytes().Double(0.25).str()})},
      {"short_scalar", Files(1, {Bytes().Double(0).Doubles({1, 2, 3}).str()})},
  };
}

// The low two options bits choose the field: 0 node scalars, 1 node vectors, 2 element scalars, 3
// element vectors; 8 makes the values integers. With four nodes and one element the complete
// fields have 4, 12, 1 and 3 values.
Seeds KelvaneUnstructured() {
  const std::string coords =
      Coordinates(std::vector<Vec3>(kTetNodes.begin(), kTetNodes.begin() + 4));
  const std::string conn = Table({{0, 1, 2, 3}});
  return {
      {"node_scalars_3d",
       Files(0 | 4, {coords, conn, Bytes().Double(0).Doubles({1, 2, 3, 4}).str()})},
      {"node_vectors_2d", Files(1, {coords, conn, StampAndCount(12)})},
      {"element_scalars_int", Files(2 | 8, {coords, conn, Bytes().Double(0).Int32(7).str()})},
      {"element_vectors_int_2d",
       Files(3 | 8, {coords, conn, Bytes().Double(0).Int32(1).Int32(2).Int32(3).str()})},
      {"short_field", Files(0, {coords, conn, Bytes().Double(0).Doubles({1, 2}).str()})},
      {"count_beyond_file",
       Files(0, {Bytes().Int32(1 << 30).Doubles({1, 2, 3}).str(), conn, Bytes().Double(0).str()})},
  };
}

Seeds KelvaneCartesian() {
  // 3 x 2 nodes but only 2 x 1 cells, so six values serve both as node scalars and as cell vectors
  // of three components.
  const std::string grid2 = Descriptor(0, 1, 3, 0, 1, 2);
  const std::string grid3 = Descriptor(0, 1, 2, 0, 1, 2, 0, 1, 2);
  Bytes ints;
  ints.Double(0);
  for (int32_t v = 0; v < 6; ++v) ints.Int32(v);
  // The huge_grid seed asks for 2^30 * 2^30 = 2^60 nodes; at 8 bytes each that is 2^63 bytes, one
  // more than a signed 64-bit size can express. In short_scalar the second value lacks its last 3
  // bytes.
  return {
      {"node_scalars_2d", Files(0, {grid2, StampAndCount(6)})},
      {"node_vectors_3d", Files(1 | 4, {grid3, StampAndCount(24)})},
      {"cell_scalars_3d", Files(2 | 4, {grid3, Bytes().Double(0).Double(5).str()})},
      {"cell_vectors_2d", Files(3, {grid2, StampAndCount(6)})},
      {"int_scalars", Files(8, {grid2, ints.str()})},
      {"short_scalar",
       Files(0, {grid2, Bytes().Double(0).str() + Cut(Bytes().Doubles({1, 2}).str(), 3)})},
      {"huge_grid",
       Files(0, {Descriptor(0, 1, 1 << 30, 0, 1, 1 << 30), Bytes().Double(0).Double(1).str()})},
  };
}

// The folder has to equal the target's name in FuzzTargets(), since CorpusReplayTest opens the
// corpus folder by that name. Holding a function rather than the seeds puts off building them
// until main reaches the row.
struct Target {
  const char* folder;
  Seeds (*seeds)();
};

// Checkpoints of the target's own small run, written by the run's own
// code; and two near misses, cut short and with a byte changed.
Seeds CheckpointFile() {
  Seeds seeds;
  // The position in this list is the kind passed to CheckpointSeed, so the order matters.
  const char* kinds[] = {"ftle_in_memory", "ftle_in_files", "tracers", "velocity_output"};
  for (int kind = 0; kind < 4; ++kind) {
    const std::string seed = CheckpointSeed(kind);
    if (seed.empty()) throw std::runtime_error("could not write a checkpoint");
    seeds[kinds[kind]] = seed;
    if (kind == 0) {
      seeds["ftle_in_memory_cut"] = seed.substr(0, seed.size() / 2);
      std::string changed = seed;
      // The 1 steps over the option byte to reach byte 40 of the checkpoint. Flipping a bit,
      // unlike storing a fixed value, is sure to change it.
      changed[1 + 40] ^= 1;
      seeds["ftle_in_memory_changed"] = std::string(1, '\0') + changed.substr(1);
    }
  }
  return seeds;
}

// The parameter file seeds were written when that target was made; they are
// kept as they are.
const Target kTargets[] = {
    {"cartesian_descriptor", CartesianDescriptor},
    {"unstructured_mesh", UnstructuredMesh},
    {"wall_files", WallFiles},
    {"velocity_frame", VelocityFrame},
    {"ftle_grid_file", FtleGridFile},
    {"tracer_seeds", TracerSeeds},
    {"velout_points", VeloutPoints},
    {"kelvane_tracers", KelvaneTracers},
    {"kelvane_unstructured", KelvaneUnstructured},
    {"kelvane_cartesian", KelvaneCartesian},
    {"checkpoint_file", CheckpointFile},
};

// Replaces the seeds of one folder, leaving findings and fuzzing results.
bool WriteSeeds(const fs::path& folder, const Seeds& seeds) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "Could not make folder %s\n", folder.string().c_str());
    return false;
  }
  // Names are gathered before anything is deleted, because it is unspecified whether a directory
  // iterator notices files removed during the walk. Clearing them first also drops seeds whose
  // names are no longer built.
  std::vector<fs::path> old;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
    if (entry.path().filename().string().starts_with("seed-")) old.push_back(entry.path());
  for (const fs::path& p : old) fs::remove(p, ec);
  for (const auto& [name, bytes] : seeds) {
    const meshkit::Status written = meshkit::WriteFile(folder / ("seed-" + name), bytes);
    if (!written.ok()) {
      std::fprintf(stderr, "%s\n", written.message().c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // An argument that starts with a dash gets the usage text instead of becoming a folder name.
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: %s [CORPUS_FOLDER]\n", argv[0]);
    return 2;
  }
  const fs::path root = argc == 2 ? fs::path(argv[1]) : fs::path(TARNWELL_CORPUS_DIR);
  bool ok = true;
  // Once ok is false the && also skips t.seeds(), so no later builder runs and later folders keep
  // their old seeds.
  for (const Target& t : kTargets)
    if (ok && !WriteSeeds(root / t.folder, t.seeds())) ok = false;
  std::error_code ec;
  fs::remove_all(FuzzFolder(), ec);  // where the checkpoint seeds' run left its files
  return ok ? 0 : 1;
}
