// A PATH directory of the test's own for running man: links to exactly the
// programs man-db and groff-base run to format a page (and the shell), so
// that a test sees nothing else the machine has installed.
#pragma once

#include <filesystem>
#include <string>

namespace docview {

// Makes `dir` (new) with the links; returns it.
inline std::string ManToolsDirectory(const std::string& dir) {
  static const char* const kPrograms[] = {"man",     "col",     "nroff", "groff",  "troff", "grotty",
                                          "preconv", "tbl",     "eqn",   "locale", "sed",   "gzip",
                                          "zsoelim", "manconv", "iconv", "sh"};
  std::filesystem::create_directories(dir);
  for (const char* program : kPrograms) {
    for (const char* where : {"/usr/bin/", "/bin/"}) {
      const std::string target = std::string(where) + program;
      if (std::filesystem::exists(target)) {
        std::filesystem::create_symlink(target, dir + "/" + program);
        break;
      }
    }
  }
  return dir;
}

}  // namespace docview
