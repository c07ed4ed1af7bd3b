// docbuild input MB/s: a few MB of man-page-like text built in-process into
// a document, in each storage form.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "docbuild/docbuild.h"

namespace docview {
namespace {

// Text as manuals read: indented words, some bold and underlined by
// overstriking, a few UTF-8 hyphens and quotes.
std::string ManualText(size_t size) {
  static const char* words[] = {"list",    "directory", "contents", "the", "file",  "of",          "sort",
                                "entries", "by",        "size",     "and", "print", "options",     "when",
                                "colour",  "output",    "default",  "is",  "time",  "modification"};
  std::mt19937 rng(11);
  std::string s;
  while (s.size() < size) {
    std::string line = "       ";
    while (line.size() < 70) {
      std::string w = words[rng() % 20];
      int style = int(rng() % 10);
      if (style == 0) {
        for (char c : w) line += std::string{c, '\b', c};
      } else if (style == 1) {
        for (char c : w) line += std::string{'_', '\b', c};
      } else if (style == 2) {
        line += "\u2018" + w + "\u2019";
      } else {
        line += w;
      }
      line += rng() % 9 == 0 ? " \u2010 " : " ";
    }
    s += line + "\n";
  }
  return s;
}

void BuildForm(benchmark::State& state, StorageForm form) {
  static const std::string text = ManualText(4 << 20);
  const std::string program(4096, '\x90');
  BuildOptions o;
  o.storage = form;
  for (auto _ : state) {
    BuildResult r = BuildDocument(o, program, text);
    if (!r.ok()) state.SkipWithError(r.error.c_str());
    benchmark::DoNotOptimize(r.document.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_BuildPlain(benchmark::State& s) { BuildForm(s, StorageForm::Plain); }
void BM_BuildPacked(benchmark::State& s) { BuildForm(s, StorageForm::Packed); }
void BM_BuildBlocks(benchmark::State& s) { BuildForm(s, StorageForm::Blocks); }
void BM_BuildCompressed(benchmark::State& s) { BuildForm(s, StorageForm::Compressed); }
BENCHMARK(BM_BuildPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildPacked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildBlocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildCompressed)->Unit(benchmark::kMillisecond);

void BM_CompressPageBlock(benchmark::State& state) {
  const std::string text = ManualText(32000).substr(0, 32000);
  for (auto _ : state) benchmark::DoNotOptimize(CompressPageBlock(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_CompressPageBlock);

// --wrap on one long line of words with some bold ones: the time per
// character stays the same however long the line (the fitted complexity
// is linear).
void BM_WrapLongLine(benchmark::State& state) {
  std::string line;
  while (line.size() < size_t(state.range(0)))
    line += line.size() % 7 == 0 ? "\x1b[1mword\x1b[0m " : "words ";
  line += '\n';
  TextOptions o;
  o.wrap = 80;
  o.linesPerPage = kMaxLinesPerPage;
  for (auto _ : state) {
    ConvertedText t = ConvertText(line, o);
    if (!t.error.empty()) state.SkipWithError(t.error.c_str());
    benchmark::DoNotOptimize(t.pages.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(line.size()));
  state.SetComplexityN(int64_t(line.size()));
}
BENCHMARK(BM_WrapLongLine)
    ->RangeMultiplier(4)
    ->Range(1 << 14, 1 << 22)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
}  // namespace docview

BENCHMARK_MAIN();
