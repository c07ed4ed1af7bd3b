// Printing all pages of a large document (about 100 MB of text, 60-line
// pages) in each storage form, to a file and to NUL, in MB/s of document
// text; and the viewer's memory while it prints, which must stay flat in the
// document's size (resident set growth during the job, in KiB).
//
// The documents are built in-process once each into a temporary directory
// (removed at the end); DOCVIEW_PRINT_BENCH_MB sets another text size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "container/doc_trailer.h"
#include "docbuild/docbuild.h"
#include "dos/dos.h"
#include "machine/pc.h"
#include "output/output.h"
#include "support/viewer_start.h"
#include "viewer/view_state.h"

namespace docview {
namespace {

namespace fs = std::filesystem;

constexpr int kLinesPerPage = 60;

// A machine without keys: every wait lets a tick pass.
class BenchHost : public Host {
 public:
  // Advanced only by Idle, so machine time stands still while the program works without waiting,
  // whatever the real clock does.
  uint64_t ticks = 0;
  uint64_t ElapsedTicks() override { return ticks; }
  void Idle() override { ++ticks; }
  void PollInput() override {}
  void Present() override {}
  void Bell() override {}
  void ConsoleWrite(std::string_view, bool) override {}
  int MaxRows() override { return 50; }
};

// The size is counted in units of 2^20 bytes: 100 gives 104,857,600. An unset variable, zero, a
// negative number or text that is not a number all end up as 100.
size_t TextSize() {
  const char* mb = std::getenv("DOCVIEW_PRINT_BENCH_MB");
  const long n = mb != nullptr ? std::atol(mb) : 100;
  return size_t(n > 0 ? n : 100) << 20;
}

// Prose-like lines of 40 to 78 characters, the same for every form.
const std::string& Text() {
  // Built on the first call and kept until the program ends. The fixed seed makes the text the
  // same in every run of the same size.
  static const std::string text = [] {
    static const char* words[] = {"the",    "document", "viewer", "prints", "pages", "of",      "plain",
                                  "text",   "with",     "a",      "margin", "line",  "printer", "file",
                                  "device", "and",      "each",   "form",   "feed",  "after"};
    std::mt19937 rng(7);
    std::string s;
    const size_t size = TextSize();
    // The last line may start just below the size and overshoot it by at most 78 characters and a
    // newline, so 100 spare bytes avoid a reallocation.
    s.reserve(size + 100);
    while (s.size() < size) {
      const size_t length = 40 + rng() % 39;
      std::string line;
      while (line.size() < length) line += std::string(words[rng() % 20]) + ' ';
      // The word loop leaves at least `length` characters, so this only cuts. With length 40, 39
      // characters stay and the full stop makes 40.
      line.resize(length - 1);
      line += '.';
      s += line;
      s += '\n';
    }
    return s;
  }();
  return text;
}

// The bytes the whole document prints as: every line with CR LF.
size_t PrintedSize() {
  size_t lines = 0;
  for (char c : Text()) lines += c == '\n';
  return Text().size() + lines;
}

class Workspace {
 public:
  static Workspace& Get() {
    // Created on first use and destroyed at normal exit, which removes the directory with all
    // documents and printed files.
    static Workspace w;
    return w;
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& Dir() const { return dir_; }

  // Builds a form's document only when first asked for. The returned reference stays valid as
  // other forms are added, since map insertions do not move existing entries.
  const std::string& Document(StorageForm form) {
    auto it = documents_.find(form);
    if (it != documents_.end()) return it->second;
    BuildOptions options;
    options.text.linesPerPage = kLinesPerPage;
    options.storage = form;
    options.printEnabled = true;
    BuildResult built = BuildDocument(options, std::string("MZ") + std::string(62, '\x90'), Text());
    if (!built.ok()) {
      std::fprintf(stderr, "building the document failed: %s\n", built.error.c_str());
      std::abort();
    }
    const std::string path = (dir_ / ("print" + std::to_string(int(form)) + ".exe")).string();
    // The unnamed stream closes at the end of this statement, so the file is complete before its
    // path is handed out.
    std::ofstream(path, std::ios::binary) << built.document;
    return documents_[form] = path;
  }

 private:
  Workspace() {
    std::string templ = (fs::temp_directory_path() / "docview-print-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so dir_ must be taken from templ afterwards.
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    dir_ = templ;
  }
  fs::path dir_;
  std::map<StorageForm, std::string> documents_;
};

// atol skips the blanks after the label and stops at the unit. The result is 0 when the status
// file or its VmRSS line is absent.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

void PrintAll(benchmark::State& state, StorageForm form, const char* device) {
  Workspace& w = Workspace::Get();
  const std::string& path = w.Document(form);
  const fs::path previous = fs::current_path();
  // The device name is relative, so the printed file lands in the workspace, and the size check
  // below finds it there.
  fs::current_path(w.Dir());
  BenchHost host;
  ResetMachine(host, {});
  FindProgramPath(path);
  if (!OpenDocument()) std::abort();
  StartViewLikeTheProgram();
  LayoutWindow();
  SetFieldText(Trailer().printDevice, device);
  const PrintSettings all{0, 0, 1, Trailer().pageCount, kAllPages};
  long growth = 0;
  for (auto _ : state) {
    // Building the document has already brought Text() into memory, so the text itself does not
    // count as growth. The largest growth of the iterations is kept, and a shrinking process
    // counts as 0.
    const long before = ResidentKiB();
    PrintJob(all);
    growth = std::max(growth, ResidentKiB() - before);
  }
  // NUL leaves no file to measure. Otherwise the size must match a single printing even after two
  // iterations; the contents are not compared.
  if (std::strcmp(device, "NUL") != 0 && fs::file_size(device) != PrintedSize()) {
    state.SkipWithError("the printed file is not the document's text");
  }
  // The rate counts the document's own text, without the CR added to each line in the file.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Text().size()));
  state.counters["rssGrowthKiB"] = double(growth);
  state.counters["pages"] = double(Trailer().pageCount);
  CloseDocument();
  // The host is a local of this function, so the machine must let go of it before returning.
  DetachHost(host);
  std::error_code ec;
  fs::remove(w.Dir() / device, ec);
  fs::current_path(previous);
}

void BM_PrintToFilePlain(benchmark::State& s) { PrintAll(s, StorageForm::Plain, "PRINT.TXT"); }
void BM_PrintToFilePacked(benchmark::State& s) { PrintAll(s, StorageForm::Packed, "PRINT.TXT"); }
void BM_PrintToFileBlocks(benchmark::State& s) { PrintAll(s, StorageForm::Blocks, "PRINT.TXT"); }
void BM_PrintToFileCompressed(benchmark::State& s) { PrintAll(s, StorageForm::Compressed, "PRINT.TXT"); }
// Differs from the compressed run above only in the device, so the two figures together show what
// writing the file costs.
void BM_PrintToNulCompressed(benchmark::State& s) { PrintAll(s, StorageForm::Compressed, "NUL"); }
BENCHMARK(BM_PrintToFilePlain)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PrintToFilePacked)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PrintToFileBlocks)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PrintToFileCompressed)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PrintToNulCompressed)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace docview

BENCHMARK_MAIN();
