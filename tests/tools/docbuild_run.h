// What the builder's tests share: stand-in programs, files in the test
// directory, and docbuild's whole command line run in the test process.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "docbuild/docbuild.h"
#include "support/doc_fixture.h"

namespace docview {

namespace fs = std::filesystem;

// Stand-ins for the viewer program: one for BuildDocument, which takes any
// bytes, and one of the same size that passes for an ELF executable.
inline const std::string kProgram = std::string("MZ") + std::string(100, '\x90');
inline const std::string kViewer = std::string(
                                       "\x7F"
                                       "ELF\x02\x01\x01",
                                       7) +
                                   std::string(9, '\0') + std::string("\x03\0", 2) + std::string(84, '\x90');

inline std::string Code(char fg, char bg) { return std::string{'\0', fg, bg}; }

// Writes `bytes` to NAME in the test directory and returns its path.
inline std::string Write(const std::string& name, std::string_view bytes) {
  std::string path = TestDirectory() + "/" + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

inline std::string ReadWhole(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct RunOutcome {
  int rc;
  std::string out, err;
};

inline RunOutcome Docbuild(const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  int rc = RunDocbuild(args, "/nonexistent", in, out, err);
  return {rc, out.str(), err.str()};
}

// A fresh directory with a stand-in viewer program of mode 0640.
inline std::string FreshDirectory(const std::string& name) {
  std::string dir = TestDirectory() + "/" + name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  Write(name + "/viewer", kViewer);
  chmod((dir + "/viewer").c_str(), 0640);
  return dir;
}

inline std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace docview
