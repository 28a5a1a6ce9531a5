#include "common/fixtures.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace fixtures {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  fs::path root = base && *base ? fs::path(base) : fs::temp_directory_path();
  std::string name = "tarnwell-test-";
  if (const auto* info = testing::UnitTest::GetInstance()->current_test_info()) {
    name += std::string(info->test_suite_name()) + "-" + info->name() + "-";
  }
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = root / (name + std::to_string(getpid()) + "-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("could not create a temporary folder");
}

TempDir::~TempDir() {
  if (std::getenv("TARNWELL_KEEP_TEST_DIRS")) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// ---- Bytes ------------------------------------------------------------------------

Bytes& Bytes::Int32(int32_t v) {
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

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("could not write " + path.string());
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("could not read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  WriteBytes(path, text);
}

// ---- Velocity data formats ----------------------------------------------------------

Bytes DescriptorBytes(const CartMesh& m) {
  Bytes b;
  b.Double(m.XMin).Double(m.XMax).Int32(m.XRes);
  b.Double(m.YMin).Double(m.YMax).Int32(m.YRes);
  b.Double(m.ZMin).Double(m.ZMax).Int32(m.ZRes);
  return b;
}
void WriteCartesianDescriptor(const fs::path& path, const CartMesh& mesh) {
  WriteBytes(path, DescriptorBytes(mesh).str());
}

CartMesh Grid(double xmin, double xmax, int xres, double ymin, double ymax, int yres, double zmin,
              double zmax, int zres) {
  CartMesh m{};
  m.XMin = xmin;
  m.XMax = xmax;
  m.XRes = xres;
  m.YMin = ymin;
  m.YMax = ymax;
  m.YRes = yres;
  m.ZMin = zmin;
  m.ZMax = zmax;
  m.ZRes = zres;
  return m;
}

Bytes CoordinatesBytes(const std::vector<Vec3>& nodes) {
  Bytes b;
  b.Int32(static_cast<int32_t>(nodes.size()));
  for (const Vec3& n : nodes) b.Double(n[0]).Double(n[1]).Double(n[2]);
  return b;
}
void WriteCoordinates(const fs::path& path, const std::vector<Vec3>& nodes) {
  WriteBytes(path, CoordinatesBytes(nodes).str());
}

Bytes ElementTableBytes(const std::vector<Quad>& rows) {
  Bytes b;
  b.Int32(static_cast<int32_t>(rows.size()));
  for (const Quad& r : rows) b.Int32(r[0]).Int32(r[1]).Int32(r[2]).Int32(r[3]);
  return b;
}
void WriteConnectivity(const fs::path& path, const std::vector<Quad>& elements) {
  WriteBytes(path, ElementTableBytes(elements).str());
}
void WriteAdjacency(const fs::path& path, const std::vector<Quad>& neighbours) {
  WriteBytes(path, ElementTableBytes(neighbours).str());
}

Bytes VelocityFrameBytes(double stamp, const std::vector<Vec3>& uvw) {
  Bytes b;
  b.Double(stamp);
  for (const Vec3& v : uvw) b.Double(v[0]).Double(v[1]).Double(v[2]);
  return b;
}
void WriteVelocityFrame(const fs::path& path, double stamp, const std::vector<Vec3>& uvw) {
  WriteBytes(path, VelocityFrameBytes(stamp, uvw).str());
}

Bytes NormalsBytes(const std::vector<int32_t>& nodes, const std::vector<Vec3>& normals) {
  Bytes b;
  b.Int32(static_cast<int32_t>(nodes.size()));
  for (int32_t n : nodes) b.Int32(n);
  for (const Vec3& v : normals) b.Double(v[0]).Double(v[1]).Double(v[2]);
  return b;
}
void WriteNormals(const fs::path& path, const std::vector<int32_t>& nodes,
                  const std::vector<Vec3>& normals) {
  WriteBytes(path, NormalsBytes(nodes, normals).str());
}

Bytes BoundaryFlagsBytes(const std::vector<int32_t>& flags) {
  Bytes b;
  b.Int32(static_cast<int32_t>(flags.size()));
  for (int32_t f : flags) b.Int32(f);
  return b;
}
void WriteBoundaryFlags(const fs::path& path, const std::vector<int32_t>& flags) {
  WriteBytes(path, BoundaryFlagsBytes(flags).str());
}

std::vector<double> ReadDoubles(const fs::path& path, size_t offset) {
  const std::string bytes = ReadBytes(path);
  std::vector<double> out;
  for (size_t p = offset; p + sizeof(double) <= bytes.size(); p += sizeof(double)) {
    double v;
    std::memcpy(&v, bytes.data() + p, sizeof v);
    out.push_back(v);
  }
  return out;
}

// ---- Program runs -------------------------------------------------------------------------

RunResult Run(const std::string& exe, const std::vector<std::string>& args, const fs::path& cwd) {
  char outName[] = "/tmp/tarnwell-run-out-XXXXXX";
  char errName[] = "/tmp/tarnwell-run-err-XXXXXX";
  const int outFd = mkstemp(outName);
  const int errFd = mkstemp(errName);
  if (outFd < 0 || errFd < 0) throw std::runtime_error("mkstemp failed");
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  close(outFd);
  close(errFd);
  RunResult r;
  r.out = ReadBytes(outName);
  r.err = ReadBytes(errName);
  unlink(outName);
  unlink(errName);
  if (WIFEXITED(wstatus)) {
    r.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    r.status = 128 + WTERMSIG(wstatus);
  }
  return r;
}

RunResult RunTarnwell(const std::vector<std::string>& args, const fs::path& cwd) {
  return Run(TARNWELL_EXE, args, cwd);
}

RunResult RunKelvane(const std::vector<std::string>& args, const fs::path& cwd) {
#ifdef KELVANE_EXE
  return Run(KELVANE_EXE, args, cwd);
#else
  (void)args;
  (void)cwd;
  throw std::runtime_error("kelvane is not part of this build");
#endif
}

std::string RegexQuote(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string MaskTimes(const std::string& out) {
  static const std::regex init(R"(Initialization time: \d+ hr \d+ min \d+ s)");
  static const std::regex total(R"(Total run time: \d+:\d+:\d+)");
  static const std::regex cpu(R"(Processor time: \d+:\d+:\d+)");
  std::string s = std::regex_replace(out, init, "Initialization time: # hr # min # s");
  s = std::regex_replace(s, total, "Total run time: #");
  return std::regex_replace(s, cpu, "Processor time: #");
}

}  // namespace fixtures
