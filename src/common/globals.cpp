// What the run notes of its files for the checkpoints. Who writes it, and
// when: the readers of input files and the writers of results and
// temporary files, on the main thread, at set-up and between intervals; the
// checkpoint code, which also seeds it from the checkpoint a run resumes.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <unordered_map>

#include "common/common.h"

std::vector<NotedFile> Run_InputFiles;   // input files read so far
std::vector<NotedFile> Run_ResultFiles;  // result files completed so far

namespace {

std::unordered_map<std::string, size_t> inputIndex;   // path -> place in Run_InputFiles
std::unordered_map<std::string, size_t> resultIndex;  // path -> place in Run_ResultFiles
std::set<std::string> checkpointLinks;                // files a checkpoint may share

}  // namespace

int64_t FileSize(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

void NoteInputFile(const std::string& path) {
  if (inputIndex.count(path)) return;
  inputIndex.emplace(path, Run_InputFiles.size());
  Run_InputFiles.push_back({path, FileSize(path)});
}

void NoteResultFile(const std::string& path) {
  const int64_t size = FileSize(path);
  const auto at = resultIndex.find(path);
  if (at != resultIndex.end()) {
    // Each result is completed once; a resumed run writes again only what
    // came after its checkpoint, which the checkpoint never saw.
    Run_ResultFiles[at->second].size = size;
    return;
  }
  resultIndex.emplace(path, Run_ResultFiles.size());
  Run_ResultFiles.push_back({path, size});
}

void NoteCheckpointLink(const std::string& path) {
  checkpointLinks.insert(path);
}

File OpenFileForRewrite(const std::string& path, const char* mode) {
  if (checkpointLinks.count(path) && !RemoveFile(path) && errno != ENOENT) return File();
  return OpenFile(path, mode);
}

void ResetNotedFiles() {
  Run_InputFiles.clear();
  Run_ResultFiles.clear();
  inputIndex.clear();
  resultIndex.clear();
  checkpointLinks.clear();
}
