/*
 * Gives the tests fresh folders, input files and captured program runs. The writers pass meshkit's
 * status to Expect, so a failed write throws rather than leaving a status to be checked. Run
 * starts a child process with its output sent to two temporary files, waits for it and reads them
 * back through ReadBytes, which also serves ReadDoubles. RegexQuote and MaskTimes prepare text for
 * comparison with such output.
 */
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
  // Parameterised tests have slashes in their names, as in Threads/ParallelForTest; left in, they
  // would be taken for parent folders that do not exist.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = root / (name + std::to_string(getpid()) + "-" + std::to_string(rd()));
    std::error_code ec;
    // create_directory also returns false when the folder is already there, so only a folder made
    // by this call is taken. That matters because the destructor deletes everything in it.
    if (fs::create_directory(p, ec)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("could not create a temporary folder");
}

TempDir::~TempDir() {
  if (std::getenv("TARNWELL_KEEP_TEST_DIRS")) return;
  // The error_code form reports file system errors without throwing; an exception leaving a
  // destructor would end the process.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// ---- Bytes ------------------------------------------------------------------------

namespace {

void Expect(const meshkit::Status& status) {
  if (!status.ok()) throw std::runtime_error(status.message());
}

}  // namespace

void WriteBytes(const fs::path& path, const std::string& bytes) {
  Expect(meshkit::WriteFile(path, bytes));
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("could not read " + path.string());
  std::ostringstream s;
  // For an empty file this sets the fail bit of s, but str() still returns the empty string, so an
  // empty file is not an error.
  s << in.rdbuf();
  return s.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  WriteBytes(path, text);
}

// ---- Velocity data formats ----------------------------------------------------------

void WriteCartesianDescriptor(const fs::path& path, const CartMesh& mesh) {
  Expect(meshkit::WriteCartesianDescriptor(path, mesh));
}

void WriteCoordinates(const fs::path& path, const std::vector<Vec3>& nodes) {
  Expect(meshkit::WriteCoordinates(path, nodes));
}
void WriteConnectivity(const fs::path& path, const std::vector<Quad>& elements) {
  Expect(meshkit::WriteConnectivity(path, elements));
}
void WriteAdjacency(const fs::path& path, const std::vector<Quad>& neighbours) {
  Expect(meshkit::WriteAdjacency(path, neighbours));
}
void WriteVelocityFrame(const fs::path& path, double stamp, const std::vector<Vec3>& uvw) {
  Expect(meshkit::WriteVelocityFrame(path, stamp, uvw));
}
void WriteNormals(const fs::path& path, const std::vector<int32_t>& nodes,
                  const std::vector<Vec3>& normals) {
  Expect(meshkit::WriteNormals(path, nodes, normals));
}
void WriteBoundaryFlags(const fs::path& path, const std::vector<int32_t>& flags) {
  Expect(meshkit::WriteBoundaryFlags(path, flags));
}

std::vector<double> ReadDoubles(const fs::path& path, size_t offset) {
  const std::string bytes = ReadBytes(path);
  std::vector<double> out;
  // Takes whole values only: a 21-byte file read from offset 4 gives the doubles at 4 and 12 and
  // drops the last byte. An offset beyond the end gives an empty list.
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
    // _exit skips the exit handlers and stdio buffers copied from the test process. The caller
    // sees a folder that cannot be entered as status 126 and a program that cannot be started as
    // 127.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  // Waiting before reading cannot deadlock, as it could with a full pipe, because the child writes
  // to files.
  waitpid(pid, &wstatus, 0);
  close(outFd);
  close(errFd);
  RunResult r;
  // Opened again by name to read from byte 0: outFd shares its file offset with the child and
  // stands where the child stopped writing.
  r.out = ReadBytes(outName);
  r.err = ReadBytes(errName);
  unlink(outName);
  unlink(errName);
  if (WIFEXITED(wstatus)) {
    r.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    // An abort, signal 6, is thus reported as 134.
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
    // Turns "a[0].b" into "a\[0\]\.b".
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
