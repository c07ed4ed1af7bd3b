// Fuzzes opening a document and reading all of it: the input is the whole
// viewer file. Every message, every line of every page pair and every index
// entry is fetched.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "machine/quiet_host.h"

namespace {

// The input goes through a real file, removed when the fuzzer ends.
struct InputFile {
  std::string path = "/tmp/open_document_fuzz." + std::to_string(::getpid());
  ~InputFile() { std::remove(path.c_str()); }
};

const std::string& FilePath() {
  static const InputFile file;
  return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace docview;
  static QuietHost host({QuietHost::Clock::TicksWhenRead, QuietHost::Console::Swallowed, 50});
  ResetMachine(host, {});
  const std::string& path = FilePath();
  std::remove(path.c_str());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  FindProgramPath(path);
  if (OpenDocument()) {
    for (int n = 0; n <= kMessageCount; ++n) FetchMessage(n);
    const int pages = Trailer().pageCount < 50 ? Trailer().pageCount : 50;
    for (int p = 1; p <= (pages > 1 ? pages : 1); ++p) {
      LoadPagePair(p);
      for (int k = 0; k <= 2 * PageStride(); ++k) FetchPlainLine(k);
      LoadPageText(1);
      LoadPageText(2);
      for (int k = 0; k <= 2 * PageStride(); ++k) FetchPlainLine(k);
      for (int line = 1; line <= PageStride(); ++line) FetchFurtherLine(p + 2, line);
    }
    // A walk through the pages ahead holds what LoadPagePair holds.
    RecordsAhead records;
    for (int p = 1; p <= (pages > 1 ? pages : 1); p += 2) {
      LoadPagePairAhead(p, records);
      std::vector<std::string> ahead;
      for (int k = 0; k <= 2 * PageStride(); ++k) ahead.push_back(FetchLine(k));
      Buffer().slot1Page = Buffer().slot2Page = 0;
      LoadPagePair(p);
      for (int k = 0; k <= 2 * PageStride(); ++k)
        if (FetchLine(k) != ahead[size_t(k)]) __builtin_trap();
    }
    const int entries = Trailer().indexCount < 20 ? Trailer().indexCount : 20;
    for (int i = 1; i <= entries; ++i) {
      std::string text;
      ReadIndexEntry(i, &text);
    }
  }
  CloseAllFiles();
  return 0;
}
