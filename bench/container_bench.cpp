// Speed of the container: the block expander and the text unpacker in output
// bytes per second, FetchLine and the text written to a pipe in lines per
// second for each storage form, and OpenDocument for a small and a huge
// document (its time should not grow with the document).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "machine/quiet_host.h"
#include "startup/text_dump.h"
#include "support/doc_fixture.h"

namespace docview {
namespace {

QuietHost& Machine() {
  static QuietHost host({QuietHost::Clock::TicksWhenRead, QuietHost::Console::Swallowed, 50});
  static bool started = false;
  if (!started) {
    ResetMachine(host, {});
    started = true;
  }
  return host;
}

// Text like a manual page: words, blanks, punctuation, some runs.
std::string ManualText(size_t bytes) {
  std::mt19937 random(7);
  static const char* words[] = {"the",      "file",  "option", "is", "read",  "from",
                                "standard", "input", "when",   "-",  "given", "directory",
                                "output",   "and",   "of",     "a",  "to",    "--verbose"};
  std::string text;
  while (text.size() < bytes) {
    text += words[random() % 18];
    text += random() % 11 == 0 ? ".       " : " ";
  }
  text.resize(bytes);
  return text;
}

void BM_BlockExpander(benchmark::State& state) {
  Machine();
  const std::string text = ManualText(30000);
  const std::string block = CompressPageBlock(text);
  std::vector<uint8_t> out(kBlockCapacity);
  for (auto _ : state) {
    size_t n = 0;
    benchmark::DoNotOptimize(BlockExpander(reinterpret_cast<const uint8_t*>(block.data()), block.size(),
                                           out.data(), out.size(), n));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["ratio"] = double(block.size()) / double(text.size());
}
BENCHMARK(BM_BlockExpander);

void BM_TextUnpacker(benchmark::State& state) {
  std::vector<std::string> packed;
  size_t expanded = 0;
  for (int i = 0; i < 64; ++i) {
    const std::string line = ManualText(size_t(60 + i)) + "   ........";
    packed.push_back(PackLine(line));
    expanded += TextUnpacker(packed.back()).size();
  }
  for (auto _ : state)
    for (const std::string& p : packed) benchmark::DoNotOptimize(TextUnpacker(p));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(expanded));
}
BENCHMARK(BM_TextUnpacker);

std::vector<std::vector<std::string>> Pages(int count, int lines) {
  std::vector<std::vector<std::string>> pages(static_cast<size_t>(count));
  size_t at = 0;
  const std::string text = ManualText(size_t(count) * size_t(lines) * 70 + 100);
  for (auto& page : pages)
    for (int i = 0; i < lines; ++i, at += 70) page.push_back(text.substr(at, size_t(i % 5 == 0 ? 20 : 70)));
  return pages;
}

void BM_FetchLine(benchmark::State& state) {
  Machine();
  const StorageForm storage = StorageForm(state.range(0));
  const std::string path = WriteDocument({.pages = Pages(6, 60), .linesPerPage = 60, .storage = storage});
  FindProgramPath(path);
  OpenDocument();
  LoadPagePair(2);
  int64_t lines = 0;
  for (auto _ : state) {
    for (int k = 1; k <= 120; ++k) benchmark::DoNotOptimize(FetchLine(k));
    lines += 120;
  }
  state.SetItemsProcessed(lines);
  CloseAllFiles();
}
BENCHMARK(BM_FetchLine)->ArgName("plain0_packed1_blocks2_compressed3")->DenseRange(0, 3);

// The text written to a pipe: every line of a document of 100 pages of 80
// lines, in lines per second, for each storage form.
void BM_WriteDocumentText(benchmark::State& state) {
  Machine();
  const StorageForm storage = StorageForm(state.range(0));
  const std::string path = WriteDocument({.pages = Pages(100, 80), .linesPerPage = 80, .storage = storage});
  FindProgramPath(path);
  OpenDocument();
  size_t bytes = 0;
  for (auto _ : state) {
    WriteDocumentText([&](std::string_view text) {
      bytes += text.size();
      return true;
    });
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(int64_t(state.iterations()) * 100 * 80);
  CloseAllFiles();
}
BENCHMARK(BM_WriteDocumentText)->ArgName("plain0_packed1_blocks2_compressed3")->DenseRange(0, 3);

void BM_OpenDocument(benchmark::State& state) {
  Machine();
  const int pages = int(state.range(0));
  const std::string path =
      WriteDocument({.pages = Pages(pages, 60), .linesPerPage = 60, .storage = StorageForm::Compressed});
  FindProgramPath(path);
  for (auto _ : state) {
    benchmark::DoNotOptimize(OpenDocument());
    CloseDocument();
  }
  state.counters["pages"] = pages;
}
BENCHMARK(BM_OpenDocument)->Arg(1)->Arg(2000);

}  // namespace
}  // namespace docview

BENCHMARK_MAIN();
