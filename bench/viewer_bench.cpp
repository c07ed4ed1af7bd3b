// The viewer's drawing costs on the virtual PC: from entering the viewer to
// the first full screen, for a small document and one of 30,000 pages (the
// time must not depend on the size), End on the large document, and one-line
// scrolling.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include "container/doc_trailer.h"
#include "docbuild/docbuild.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "machine/pc.h"
#include "startup/run_state.h"
#include "support/viewer_start.h"
#include "viewer/view_state.h"

namespace docview {
namespace {

// A machine with scripted keys, one per wait; a wait with none advances time.
class BenchHost : public Host {
 public:
  std::deque<int16_t> keys;
  uint64_t ticks = 0;
  uint64_t ElapsedTicks() override { return ticks; }
  void Idle() override {
    if (keys.empty()) {
      ++ticks;
      return;
    }
    PressKey(KeyEventFor(keys.front()));
    keys.pop_front();
  }
  void PollInput() override {}
  void Present() override {}
  void Bell() override {}
  void ConsoleWrite(std::string_view, bool) override {}
  int MaxRows() override { return 50; }
};

std::string MakeDocument(int pages, int linesPerPage) {
  std::string input;
  for (int p = 1; p <= pages; ++p) {
    for (int i = 1; i <= linesPerPage; ++i) {
      input += "Page " + std::to_string(p) + ", line " + std::to_string(i) +
               ": the quick brown fox jumps over the lazy dog\n";
    }
  }
  BuildOptions options;
  options.text.linesPerPage = linesPerPage;
  options.title = "Benchmark";
  options.showPageIndicator = true;
  BuildResult built = BuildDocument(options, std::string("MZ") + std::string(62, '\x90'), input);
  if (!built.ok()) {
    std::fprintf(stderr, "building the document failed: %s\n", built.error.c_str());
    std::abort();
  }
  const std::string path =
      (std::filesystem::temp_directory_path() / ("docview_viewer_bench_" + std::to_string(pages) + ".exe"))
          .string();
  std::ofstream(path, std::ios::binary) << built.document;
  return path;
}

const std::string& SmallDocument() {
  static const std::string path = MakeDocument(5, 60);
  return path;
}

const std::string& LargeDocument() {
  static const std::string path = MakeDocument(30000, 60);
  return path;
}

// Start-up as far as the viewer: open, set the view up, the screen found.
void StartUp(BenchHost& host, const std::string& path) {
  ResetMachine(host, {});
  FindProgramPath(path);
  if (!OpenDocument()) std::abort();
  StartViewLikeTheProgram();
}

void Visit(BenchHost& host, std::initializer_list<int16_t> keys) {
  host.keys.assign(keys);
  host.keys.push_back(key::Esc);
  EnterViewer();
}

// Opening the document and drawing the first full screen.
void BM_StartToFirstScreen(benchmark::State& state, const std::string& (*document)()) {
  const std::string& path = document();
  BenchHost host;
  for (auto _ : state) {
    StartUp(host, path);
    Visit(host, {});
    CloseDocument();
  }
  DetachHost(host);
}
BENCHMARK_CAPTURE(BM_StartToFirstScreen, small, SmallDocument);
BENCHMARK_CAPTURE(BM_StartToFirstScreen, pages30000, LargeDocument);

// End from line 1 on the large document: a reload of the last page pair and
// a full redraw (the visit's own first screen included).
void BM_EndOnLargeDocument(benchmark::State& state) {
  BenchHost host;
  StartUp(host, LargeDocument());
  for (auto _ : state) {
    View().topLine = 1;
    Visit(host, {key::End});
  }
  state.counters["rowsPerVisit"] =
      benchmark::Counter(double(Viewer().renderedRows) / double(state.iterations()));
  CloseDocument();
  DetachHost(host);
}
BENCHMARK(BM_EndOnLargeDocument);

// One line down, a hundred times: each a region scroll and one drawn row.
void BM_OneLineScroll(benchmark::State& state) {
  BenchHost host;
  StartUp(host, LargeDocument());
  for (auto _ : state) {
    View().topLine = 1000;
    host.keys.assign(100, key::Down);
    host.keys.push_back(key::Esc);
    EnterViewer();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 100);
  CloseDocument();
  DetachHost(host);
}
BENCHMARK(BM_OneLineScroll);

}  // namespace
}  // namespace docview

BENCHMARK_MAIN();
