// docbuild input MB/s: a few MB of man-page-like text built in-process into
// a document, in each storage form; the time an endless input takes to
// reach the last page a document holds; and the peak memory of the
// docbuild program on one line of 100 MB.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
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

// yes | docbuild - -o x: the build ends where page 32,768 would begin, a
// few MB into the text (1,966,020 lines at 60 a page).
void BM_EndlessInputToThePageLimit(benchmark::State& state) {
  const std::string program(4096, '\x90');
  BuildOptions o;
  size_t given = 0;
  for (auto _ : state) {
    given = 0;
    const ReadText endless = [&given](char* buffer, size_t size, std::string&) {
      for (size_t i = 0; i < size; ++i) buffer[i] = (given + i) % 2 ? '\n' : 'y';
      given += size;
      return size;
    };
    BuildResult r = BuildDocumentPieces(o, program, endless, [](std::string_view) { return std::string(); });
    if (r.ok()) state.SkipWithError("the endless input built");
  }
  state.counters["MB_read"] = double(given) / 1e6;
}
BENCHMARK(BM_EndlessInputToThePageLimit)->Unit(benchmark::kMillisecond);

// The docbuild program on one line of 100 MB through a pipe: its peak
// memory (maximum resident set, as /usr/bin/time -v reports it) stays that
// of a short text, with --wrap 135 and without (the figure includes the
// pages the child had from this process before its exec).
void LongLinePeakMemory(benchmark::State& state, bool wrap) {
  const std::string docbuild = DOCVIEW_BINARY_DIR "/docbuild";
  const std::string out = DOCVIEW_BINARY_DIR "/bench-long-line.doc";
  if (!std::filesystem::exists(docbuild)) {
    state.SkipWithError("needs the docbuild program");
    return;
  }
  std::string chunk;
  while (chunk.size() < (1u << 20)) chunk += "\x1B[1mword\x1B[0m and more words ";
  chunk.resize(1u << 20);
  long peakKb = 0;
  for (auto _ : state) {
    int ends[2];
    if (pipe(ends) != 0) break;
    const pid_t child = fork();
    if (child == 0) {
      dup2(ends[0], STDIN_FILENO);
      close(ends[0]);
      close(ends[1]);
      if (wrap) {
        execl(docbuild.c_str(), docbuild.c_str(), "--wrap", "135", "-", "-o", out.c_str(),
              static_cast<char*>(nullptr));
      } else {
        execl(docbuild.c_str(), docbuild.c_str(), "-", "-o", out.c_str(), static_cast<char*>(nullptr));
      }
      _exit(127);
    }
    close(ends[0]);
    signal(SIGPIPE, SIG_IGN);
    for (int i = 0; i < 100; ++i) {
      for (size_t done = 0; done < chunk.size();) {
        const ssize_t n = write(ends[1], chunk.data() + done, chunk.size() - done);
        if (n <= 0) break;
        done += size_t(n);
      }
    }
    if (write(ends[1], "\n", 1) != 1) state.SkipWithError("docbuild stopped reading");
    close(ends[1]);
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("docbuild failed");
    peakKb = std::max(peakKb, usage.ru_maxrss);
  }
  std::filesystem::remove(out);
  state.counters["peak_MB"] = double(peakKb) / 1024;
  state.SetBytesProcessed(int64_t(state.iterations()) * (100 << 20));
}
void BM_LongLinePeakMemoryWrap135(benchmark::State& s) { LongLinePeakMemory(s, true); }
void BM_LongLinePeakMemoryNoWrap(benchmark::State& s) { LongLinePeakMemory(s, false); }
BENCHMARK(BM_LongLinePeakMemoryWrap135)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_LongLinePeakMemoryNoWrap)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace docview

BENCHMARK_MAIN();
