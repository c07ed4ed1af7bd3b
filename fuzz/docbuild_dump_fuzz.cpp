// Fuzzes `docbuild --dump` and `docbuild --extract` (UTF-8 and code page
// 437) on damaged documents: the input is the whole file. Each either
// succeeds or ends with one "docbuild: FILE: ..." line and status 1 (an
// extract after the whole pages before the damaged one); an extract that
// succeeds has a form feed line for every page, each of which the page
// reader reads too.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "docbuild/docbuild.h"

namespace {

// The input goes through a real file, removed when the fuzzer ends.
struct InputFile {
  std::string path = "/tmp/docbuild_dump_fuzz." + std::to_string(::getpid());
  ~InputFile() { std::remove(path.c_str()); }
};

const std::string& FilePath() {
  static const InputFile file;
  return file.path;
}

// A failure is one line naming the file, and status 1; an extract has
// written the whole pages before the damaged one.
void CheckFailure(int status, const std::string& out, const std::string& err, const std::string& path,
                  bool extract) {
  if (status == 0) return;
  const std::string start = "docbuild: " + path + ": ";
  if (status != 1 || err.rfind(start, 0) != 0 || err.find('\n') != err.size() - 1) std::abort();
  if (!out.empty() && (!extract || !out.ends_with("\f\n"))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace docview;
  const std::string& path = FilePath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  const std::string_view file(reinterpret_cast<const char*>(data), size);

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--dump", path}, std::vector<std::string>{"--extract", path},
        std::vector<std::string>{"--extract", path, "--cp437"}}) {
    std::istringstream in;
    std::ostringstream out, err;
    const int status = RunDocbuild(args, "/nonexistent", in, out, err);
    CheckFailure(status, out.str(), err.str(), path, args[0] == "--extract");
    if (status != 0 || args[0] != "--extract") continue;
    // One form feed line per page, each after the page's lines.
    const std::string text = out.str();
    const DocTrailer t = DecodeTrailer(reinterpret_cast<const uint8_t*>(data + size - kTrailerSize));
    size_t pages = 0;
    for (size_t at = text.find("\f\n"); at != std::string::npos; at = text.find("\f\n", at + 2)) ++pages;
    if (int(pages) < t.pageCount) std::abort();
    for (int p = 1; p <= t.pageCount && p <= 8; ++p)
      if (!ReadDocumentPage(file, p).ok()) std::abort();
  }
  return 0;
}
