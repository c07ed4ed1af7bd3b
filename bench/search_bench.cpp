// Speed of the text search: a text that does not occur, looked for from the
// top of a document of about 100 MB (DOCVIEW_SEARCH_MB to change it) in each
// storage form, in MB/s of document text, side by side with `grep -F -c`
// (`-i` for the case-folding search) on the text file the documents were
// built from. For comparison: the same scan done the plain way, fetching
// each line on its own (FetchLine), and the text unpacker's and the block
// expander's own speed on that text, the expander's beside ncompress's
// `compress -d` on the same pages. The scan's heap use and file reads per
// page are counted: the memory it needs does not grow with the document
// (the look-ahead's helpers have fixed buffers of their own, apart from
// this process's heap).
// The documents are built with the builder's library into a temporary
// directory, which is removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "docbuild/docbuild.h"
#include "dos/dos.h"
#include "navigation/navigation.h"
#include "dos/dos_files.h"
#include "machine/pc.h"
#include "support/viewer_start.h"
#include "viewer/view_state.h"

// ---- heap use: every allocation of the program is counted -------------------
namespace {
std::atomic<int64_t> heapNow{0}, heapPeak{0};
void NoteAlloc(size_t n) {
  const int64_t now = heapNow += int64_t(n);
  int64_t peak = heapPeak.load();
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
}
}  // namespace

void* operator new(size_t n) {
  // The size sits in front of the block so that delete can count it back.
  void* p = std::malloc(n + 16);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<size_t*>(p) = n;
  NoteAlloc(n);
  return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - 16;
  heapNow -= int64_t(*reinterpret_cast<size_t*>(block));
  std::free(block);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace docview {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Not in the text: none of its words is.
constexpr std::string_view kAbsent = "phrase not there";
constexpr int kLinesPerPage = 60;

size_t TextMegabytes() {
  const char* mb = std::getenv("DOCVIEW_SEARCH_MB");
  const long n = mb != nullptr ? std::strtol(mb, nullptr, 10) : 100;
  return size_t(n > 0 ? n : 100);
}

// Text as manual pages read: indented lines of words, some blank lines,
// option lines with runs of blanks, a few upper-case words.
std::string ManualText(size_t bytes) {
  static const char* words[] = {"the",      "file",   "option",  "is",          "read",  "from",
                                "standard", "input",  "when",    "-",           "given", "directory",
                                "output",   "and",    "of",      "a",           "to",    "--verbose",
                                "NAME",     "list",   "entries", "by",          "size",  "print",
                                "default",  "colour", "time",    "modification"};
  std::mt19937 random(7);
  std::string text;
  text.reserve(bytes + 200);
  while (text.size() < bytes) {
    const unsigned kind = random() % 12;
    std::string line = kind == 0 ? "" : kind == 1 ? "  -x, --example" + std::string(10, ' ') : "       ";
    if (kind != 0) {
      const size_t width = 40 + random() % 35;
      while (line.size() < width) {
        line += words[random() % 28];
        line += ' ';
      }
      line.pop_back();
    }
    text += line;
    text += '\n';
  }
  return text;
}

struct Fixture {
  std::string dir;
  std::string textPath;
  size_t textBytes = 0;
  std::map<StorageForm, std::string> documents;
  ~Fixture() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

Fixture& Files() {
  static Fixture f;
  if (f.dir.empty()) {
    std::string templ = (fs::temp_directory_path() / "docview-search-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    f.dir = templ;
    const std::string text = ManualText(TextMegabytes() * 1000 * 1000);
    f.textBytes = text.size();
    f.textPath = f.dir + "/text.txt";
    std::ofstream(f.textPath, std::ios::binary).write(text.data(), std::streamsize(text.size()));
  }
  return f;
}

// The document of the text in `form`, built on first use.
const std::string& Document(StorageForm form) {
  Fixture& f = Files();
  auto it = f.documents.find(form);
  if (it != f.documents.end()) return it->second;
  std::string text;
  {
    std::ifstream in(f.textPath, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  BuildOptions o;
  o.storage = form;
  o.text.linesPerPage = kLinesPerPage;
  const BuildResult r = BuildDocument(o, std::string("MZ") + std::string(62, '\x90'), text);
  if (!r.ok()) {
    std::fprintf(stderr, "building the document failed: %s\n", r.error.c_str());
    std::abort();
  }
  const std::string path = f.dir + "/doc" + std::to_string(int(form)) + ".exe";
  std::ofstream(path, std::ios::binary).write(r.document.data(), std::streamsize(r.document.size()));
  return f.documents[form] = path;
}

// A machine with the clock of the real world and no screen; a user who
// answers "Search found no match" at once. With `pollLikeTerminal`, every
// look for keys costs a poll() as in the terminal.
class BenchHost : public Host {
 public:
  bool pollLikeTerminal = false;
  uint64_t ElapsedTicks() override {
    return uint64_t(std::chrono::duration<double>(Clock::now() - start_).count() * 18.2065);
  }
  void Idle() override { PressKey(KeyEventFor(key::Enter)); }
  void PollInput() override {
    if (!pollLikeTerminal) return;
    // A descriptor that never has input, as the terminal while nobody types.
    if (quiet_[0] == 0 && ::pipe(quiet_) != 0) quiet_[0] = -1;
    struct pollfd fds[2] = {{quiet_[0], POLLIN, 0}, {quiet_[0], POLLIN, 0}};
    benchmark::DoNotOptimize(::poll(fds, 2, 0));
  }
  void Present() override {}
  void Bell() override {}
  void ConsoleWrite(std::string_view, bool) override {}
  int MaxRows() override { return 50; }

 private:
  Clock::time_point start_ = Clock::now();
  int quiet_[2] = {0, 0};
};

BenchHost& Machine() {
  static BenchHost host;
  static bool started = false;
  if (!started) {
    ResetMachine(host, {});
    started = true;
  }
  return host;
}

bool OpenForSearch(StorageForm form, bool ignoreCase) {
  Machine();
  FindProgramPath(Document(form));
  if (!OpenDocument()) return false;
  Trailer().searchIgnoresCase = int16_t(ignoreCase ? -1 : 0);
  StartViewLikeTheProgram(1);
  LoadPagePair(1);  // as the key loop's first pass does
  // The builder's buffers go back to the system, so that the process is
  // the size of a viewer: the look-ahead's helpers are copies of it, and a
  // copy of a bigger process takes longer to make.
  malloc_trim(0);
  return true;
}

std::map<std::string, double> results;  // MB/s by name, for the summary

void Note(benchmark::State& state, const std::string& name, double seconds) {
  const double mbps = double(Files().textBytes) / 1e6 / seconds;
  state.counters["MB/s"] = mbps;
  results[name] = mbps;
}

// ---- the search as the viewer runs it -------------------------------------------
// Backward (Shift+F3) from the last line when `backward`.
void Search(benchmark::State& state, const char* name, StorageForm form, bool ignoreCase,
            bool pollLikeTerminal = false, bool backward = false) {
  if (!OpenForSearch(form, ignoreCase)) {
    state.SkipWithError("the document does not open");
    return;
  }
  Machine().pollLikeTerminal = pollLikeTerminal;
  double seconds = 0;
  int64_t heap = 0;
  uint64_t reads = 0;
  for (auto _ : state) {
    SearchState& s = docview::Search();
    std::memcpy(s.searchText, kAbsent.data(), kAbsent.size());
    s.searchText[kAbsent.size()] = '\0';
    s.searchDirection = int16_t(backward ? -1 : 1);
    s.foundLine = 0;
    View().topLine = backward ? Trailer().pageCount * PageStride() : 1;
    heapPeak = heapNow.load();
    const int64_t before = heapNow;
    const uint64_t readsBefore = DosReadCount();
    const auto t0 = Clock::now();
    FindNext();
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    heap = std::max(heap, heapPeak - before);
    reads = DosReadCount() - readsBefore;
    if (s.foundLine != 0) state.SkipWithError("found a text that is not there");
  }
  Machine().pollLikeTerminal = false;
  Note(state, name, seconds / double(state.iterations()));
  state.counters["heap_peak_bytes"] = double(heap);
  state.counters["reads_per_page"] = double(reads) / double(Trailer().pageCount);
  CloseAllFiles();
}

// ---- the plain way: every line fetched on its own --------------------------------
// The pairs of pages as the search walks them; for each line FetchLine, an
// upper-case copy when folding, and a find in it.
void LineAtATime(benchmark::State& state, const char* name, StorageForm form, bool ignoreCase) {
  if (!OpenForSearch(form, ignoreCase)) {
    state.SkipWithError("the document does not open");
    return;
  }
  const int pages = Trailer().pageCount;
  const int stride = PageStride();
  std::string needle(kAbsent);
  double seconds = 0;
  for (auto _ : state) {
    size_t hits = 0;
    const auto t0 = Clock::now();
    for (int page = 1; page <= pages; page += 2) {
      LoadPagePair(page);
      for (int k = 1; k <= stride + kLinesPerPage; ++k) {
        std::string line = FetchLine(k);
        if (ignoreCase)
          for (char& c : line)
            if (c >= 'a' && c <= 'z') c = char(c - 32);
        hits += line.find(needle) != std::string::npos;
      }
    }
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    benchmark::DoNotOptimize(hits);
  }
  Note(state, name, seconds / double(state.iterations()));
  CloseAllFiles();
}

// ---- programs run for comparison ---------------------------------------------------
// Runs argv (found on the PATH) with its standard input and output on the
// files named (nullptr: /dev/null); the seconds it took, or -1 when it did
// not start or failed. grep's 1 (no line found) counts as success.
double RunTimed(std::vector<const char*> argv, const char* input = nullptr, const char* output = nullptr) {
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input != nullptr ? input : "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output != nullptr ? output : "/dev/null",
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const auto t0 = Clock::now();
  const int failed =
      posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
  int status = 0;
  if (failed == 0) waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  posix_spawn_file_actions_destroy(&actions);
  const bool ran = failed == 0 && WIFEXITED(status) && WEXITSTATUS(status) <= 1;
  return ran ? seconds : -1;
}

// ---- grep on the text file ---------------------------------------------------------
double RunGrep(bool ignoreCase) {
  const std::string pattern(kAbsent);
  std::vector<const char*> argv = {"grep", "-F", "-c"};
  if (ignoreCase) argv.push_back("-i");
  argv.push_back(pattern.c_str());
  argv.push_back(Files().textPath.c_str());
  return RunTimed(argv);
}

void Grep(benchmark::State& state, const char* name, bool ignoreCase) {
  Files();
  RunGrep(ignoreCase);  // the file comes into the page cache
  double seconds = 0;
  for (auto _ : state) {
    const double t = RunGrep(ignoreCase);
    if (t < 0) {
      state.SkipWithError("grep did not start");
      return;
    }
    seconds += t;
  }
  Note(state, name, seconds / double(state.iterations()));
}

// ---- the unpacker's and the expander's own speed, on pages of the text ------------
// About 15 MB of text: enough that starting `compress` does not count.
constexpr int kSamplePages = 5000;

// The first pages of the text, each as its lines.
std::vector<std::vector<std::string>> SampleLines() {
  std::vector<std::vector<std::string>> pages(1);
  std::ifstream in(Files().textPath, std::ios::binary);
  std::string line;
  while (pages.size() <= size_t(kSamplePages) && std::getline(in, line)) {
    pages.back().push_back(line);
    if (pages.back().size() == size_t(kLinesPerPage)) pages.emplace_back();
  }
  pages.pop_back();  // the page not filled
  return pages;
}

// A page's text as a page block holds it: the length bytes, then the texts.
std::string BlockText(const std::vector<std::string>& lines) {
  std::string block;
  for (const std::string& l : lines) block.push_back(char(uint8_t(l.size())));
  for (const std::string& l : lines) block += l;
  return block;
}

// The lines as the packed form stores them, each one packed on its own
// (the builder keeps a line as it is where packing does not make it shorter).
void UnpackerOwnSpeed(benchmark::State& state) {
  std::vector<std::string> packed;
  for (const auto& page : SampleLines())
    for (const std::string& l : page) packed.push_back(PackLine(l));
  size_t expanded = 0;
  char area[kExpansionArea];
  for (const std::string& p : packed) expanded += TextUnpacker(p, area);
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (const std::string& p : packed) {
      benchmark::DoNotOptimize(TextUnpacker(p, area));
      benchmark::ClobberMemory();
    }
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  const double mbps = double(expanded) / 1e6 / (seconds / double(state.iterations()));
  state.counters["MB/s"] = mbps;
  results["unpacker"] = mbps;
}

void ExpanderOwnSpeed(benchmark::State& state) {
  Machine();
  std::vector<std::string> blocks;
  for (const auto& page : SampleLines()) blocks.push_back(CompressPageBlock(BlockText(page)));
  std::vector<uint8_t> out(kBlockCapacity);
  size_t expanded = 0;
  for (const std::string& b : blocks) {
    size_t n = 0;
    BlockExpander(reinterpret_cast<const uint8_t*>(b.data()), b.size(), out.data(), out.size(), n);
    expanded += n;
  }
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (const std::string& b : blocks) {
      size_t n = 0;
      benchmark::DoNotOptimize(
          BlockExpander(reinterpret_cast<const uint8_t*>(b.data()), b.size(), out.data(), out.size(), n));
    }
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  const double mbps = double(expanded) / 1e6 / (seconds / double(state.iterations()));
  state.counters["MB/s"] = mbps;
  state.counters["ratio"] = double(std::accumulate(blocks.begin(), blocks.end(), size_t(0),
                                                   [](size_t n, const std::string& b) { return n + b.size(); })) /
                            double(expanded);
  results["expander"] = mbps;
}

// ncompress's, by its path: the `compress` or `uncompress` found on the
// PATH may be another's (gzip's).
constexpr const char* kCompress = "/usr/bin/compress";

// The same page texts as one file, compressed by ncompress's `compress`
// and expanded by `compress -d`, written to /dev/null.
void UncompressSpeed(benchmark::State& state) {
  const std::string text = Files().dir + "/sample.txt", packed = text + ".Z";
  size_t bytes = 0;
  {
    std::ofstream out(text, std::ios::binary);
    for (const auto& page : SampleLines()) {
      const std::string block = BlockText(page);
      out.write(block.data(), std::streamsize(block.size()));
      bytes += block.size();
    }
  }
  if (RunTimed({kCompress, "-c"}, text.c_str(), packed.c_str()) < 0 ||
      RunTimed({kCompress, "-d", "-c"}, packed.c_str()) < 0) {
    state.SkipWithError("ncompress's compress did not run (apt-get install ncompress)");
    return;
  }
  double seconds = 0;
  for (auto _ : state) seconds += RunTimed({kCompress, "-d", "-c"}, packed.c_str());
  const double mbps = double(bytes) / 1e6 / (seconds / double(state.iterations()));
  state.counters["MB/s"] = mbps;
  state.counters["ratio"] = double(std::filesystem::file_size(packed)) / double(bytes);
  results["uncompress"] = mbps;
}

// Every run in one table: the name the summary knows it by, what it does.
struct Run {
  const char* name;
  void (*body)(benchmark::State&, const char*, StorageForm, bool, bool);
  StorageForm form;
  bool ignoreCase, pollLikeTerminal;
  int iterations;
};

void GrepRun(benchmark::State& s, const char* name, StorageForm, bool ignoreCase, bool) {
  Grep(s, name, ignoreCase);
}
void SearchRun(benchmark::State& s, const char* name, StorageForm form, bool ignoreCase, bool poll) {
  Search(s, name, form, ignoreCase, poll);
}
void BackwardRun(benchmark::State& s, const char* name, StorageForm form, bool ignoreCase, bool) {
  Search(s, name, form, ignoreCase, false, true);
}
void LineRun(benchmark::State& s, const char* name, StorageForm form, bool ignoreCase, bool) {
  LineAtATime(s, name, form, ignoreCase);
}

constexpr StorageForm kPlain = StorageForm::Plain, kPacked = StorageForm::Packed,
                      kBlocks = StorageForm::Blocks, kCompressed = StorageForm::Compressed;
constexpr Run kRuns[] = {
    {"grep", GrepRun, kPlain, false, false, 3},
    {"grep -i", GrepRun, kPlain, true, false, 3},
    {"plain", SearchRun, kPlain, false, false, 3},
    {"packed", SearchRun, kPacked, false, false, 3},
    {"blocks", SearchRun, kBlocks, false, false, 3},
    {"compressed", SearchRun, kCompressed, false, false, 3},
    {"plain -i", SearchRun, kPlain, true, false, 3},
    {"compressed -i", SearchRun, kCompressed, true, false, 3},
    {"plain polling like the terminal", SearchRun, kPlain, false, true, 3},
    {"blocks backward", BackwardRun, kBlocks, false, false, 3},
    {"compressed backward", BackwardRun, kCompressed, false, false, 3},
    {"one line plain", LineRun, kPlain, false, false, 1},
    {"one line packed", LineRun, kPacked, false, false, 1},
    {"one line blocks", LineRun, kBlocks, false, false, 1},
    {"one line compressed", LineRun, kCompressed, false, false, 1},
};

void RegisterRuns() {
  for (const Run& r : kRuns) {
    benchmark::RegisterBenchmark(
        r.name, [r](benchmark::State& s) { r.body(s, r.name, r.form, r.ignoreCase, r.pollLikeTerminal); })
        ->Iterations(r.iterations)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("unpacker", UnpackerOwnSpeed)->Iterations(5)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("expander", ExpanderOwnSpeed)->Iterations(5)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("uncompress", UncompressSpeed)->Iterations(5)->Unit(benchmark::kMillisecond);
}

// The figures against the aims, once everything has run.
void PrintSummary() {
  auto get = [](const std::string& name) {
    auto it = results.find(name);
    return it == results.end() ? 0.0 : it->second;
  };
  const double grep = get("grep"), grepI = get("grep -i");
  const double unpacker = get("unpacker"), expander = get("expander");
  struct Row {
    const char* form;
    double reference;
    const char* against;
    double aim;
  } rows[] = {{"plain", grep, "grep -F", 0.25},
              {"packed", unpacker, "unpacker", 0.5},
              {"blocks", grep, "grep -F", 0.25},
              {"compressed", expander, "expander", 0.5}};
  std::printf("\nSearch for an absent text from the top, %.0f MB of text, reading ahead on %d helpers:\n",
              double(Files().textBytes) / 1e6, SearchHelpers());
  std::printf("  %-11s %10s %14s %8s %14s %10s %8s\n", "form", "MB/s", "vs", "(aim)", "one line MB/s",
              "search/it", "(aim)");
  for (const Row& r : rows) {
    const double s = get(r.form), l = get(std::string("one line ") + r.form);
    std::printf("  %-11s %10.0f %5.2f %-8s %5.2f %14.0f %9.1fx %8s\n", r.form, s,
                r.reference > 0 ? s / r.reference : 0, r.against, r.aim, l, l > 0 ? s / l : 0, "20x");
  }
  std::printf(
      "  grep -F -c %.0f MB/s, grep -F -i -c %.0f MB/s; folding search (plain) %.0f MB/s = %.2f of grep -i\n",
      grep, grepI, get("plain -i"), grepI > 0 ? get("plain -i") / grepI : 0);
  std::printf("  backward (Shift+F3) from the end: blocks %.0f MB/s, compressed %.0f MB/s\n", get("blocks backward"),
              get("compressed backward"));
  std::printf("  unpacker %.0f MB/s, expander %.0f MB/s on the same text\n", unpacker, expander);
  const double uncompress = get("uncompress");
  std::printf("  expander %.0f MB/s, compress -d %.0f MB/s on the same pages: %.2fx (aim 2x)\n", expander,
              uncompress, uncompress > 0 ? expander / uncompress : 0);
}

}  // namespace
}  // namespace docview

int main(int argc, char** argv) {
  docview::RegisterRuns();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  docview::PrintSummary();
  benchmark::Shutdown();
  return 0;
}
