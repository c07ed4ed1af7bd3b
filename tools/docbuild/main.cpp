// docbuild: makes a self-displaying document from a text (see --help).
#include <unistd.h>

#include <climits>
#include <iostream>
#include <string>
#include <vector>

#include "docbuild/docbuild.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Installed as docpage, docbuild is the pager: docpage [FILE] [options].
  const std::string_view name = argv[0] == nullptr ? "" : argv[0];
  if (name.substr(name.find_last_of('/') + 1) == "docpage") {
    const bool file = !args.empty() && (args[0] == "-" || !args[0].starts_with("-"));
    args.insert(args.begin(), file ? "--show" : "-");
    if (!file) args.insert(args.begin(), "--show");
  }
  // The default viewer lives beside the running docbuild.
  std::string selfDir = ".";
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    std::string self(buf, size_t(n));
    size_t slash = self.find_last_of('/');
    if (slash != std::string::npos) selfDir = self.substr(0, slash == 0 ? 1 : slash);
  }
  std::ios::sync_with_stdio(false);
  return docview::RunDocbuild(args, selfDir, std::cin, std::cout, std::cerr);
}
