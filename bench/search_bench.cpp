// Speed of the text search: a text that does not occur, looked for from the
// top of a document of about 100 MB (DOCVIEW_SEARCH_MB to change it) in each
// storage form, in MB/s of document text, side by side with `grep -F -c`
// (`-i` for the case-folding search) on the text file the documents were
// built from. The text is real manual pages: those of kManualPages that
// `man -P cat` shows (80 columns, C.UTF-8), one after another, repeated up
// to the size; made up text like them where man shows none.
// Each form is searched twice: with the whole machine, and pinned to one
// processor (the last one this process may use; DOCVIEW_SEARCH_CORE to
// choose), where the figures stand beside `grep -F` and `zcat | grep -F`
// on the gzip'd text run on the same processor. For each search the wall
// time and the CPU-seconds of the process and its reaped helpers
// (getrusage) are taken; the summary gives one-core times against grep's,
// and the CPU-seconds on all processors against those on one. For comparison: the same scan done the plain
// way, fetching each line on its own (FetchLine), and the text unpacker's and the block expander's own speed
// on that text, the expander's beside ncompress's `compress -d` on the same pages. The scan's heap use and
// file reads per page are counted: the memory it needs does not grow with the document (the look-ahead's
// helpers have fixed buffers of their own, apart from this process's heap). The documents are built with the
// builder's library into a temporary directory, which is removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "docbuild/docbuild.h"
#include "dos/dos.h"
#include "dos/dos_files.h"
#include "machine/pc.h"
#include "navigation/navigation.h"
#include "support/one_processor.h"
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

// Pages found on a Debian system with the benchmark's packages; those
// that are not installed are left out.
constexpr const char* kManualPages[] = {"bash", "tmux", "less",  "find", "git",  "ssh", "man",
                                        "tar",  "grep", "groff", "sed",  "gzip", "ls",  "make"};

// Runs argv with its output into `path` and the environment given; whether
// it ran and ended with 0.
bool RunInto(std::vector<const char*> argv, const std::string& path, std::vector<const char*> env) {
  argv.push_back(nullptr);
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()),
                                  const_cast<char* const*>(env.data()));
  int status = 0;
  if (failed == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The manual pages of kManualPages as a reader sees them, repeated up to
// `bytes`; empty when man shows none.
std::string ManualPages(size_t bytes, const std::string& dir) {
  const std::string out = dir + "/page.txt";
  std::string pages;
  for (const char* page : kManualPages) {
    if (!RunInto({"man", "-P", "cat", page}, out,
                 {"PATH=/usr/bin:/bin", "MANWIDTH=80", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "MANPAGER=cat"}))
      continue;
    std::ifstream in(out, std::ios::binary);
    pages.append(std::istreambuf_iterator<char>(in), {});
  }
  fs::remove(out);
  if (pages.size() < 4096) return {};
  std::string text;
  text.reserve(bytes + pages.size());
  while (text.size() < bytes) text += pages;
  text.resize(text.rfind('\n', bytes) + 1);
  return text;
}

struct Fixture {
  std::string dir;
  std::string gzipPath;  // the text gzip'd (gzip -6)
  bool manualPages = false;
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
    std::string text = ManualPages(TextMegabytes() * 1000 * 1000, f.dir);
    f.manualPages = !text.empty();
    if (!f.manualPages) {
      std::fprintf(stderr, "man shows none of the manual pages: made up text instead\n");
      text = ManualText(TextMegabytes() * 1000 * 1000);
    }
    f.textBytes = text.size();
    f.textPath = f.dir + "/text.txt";
    f.gzipPath = f.textPath + ".gz";
    std::ofstream(f.textPath, std::ios::binary).write(text.data(), std::streamsize(text.size()));
    if (!RunInto({"gzip", "-6", "-c", f.textPath.c_str()}, f.gzipPath, {"PATH=/usr/bin:/bin"}))
      f.gzipPath.clear();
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

std::map<std::string, double> results;     // MB/s by name, for the summary
std::map<std::string, double> cpuResults;  // CPU-seconds of one run, by name

void Note(benchmark::State& state, const std::string& name, double seconds, double cpuSeconds = -1) {
  const double mbps = double(Files().textBytes) / 1e6 / seconds;
  state.counters["MB/s"] = mbps;
  results[name] = mbps;
  if (cpuSeconds >= 0) {
    state.counters["cpu_s"] = cpuSeconds;
    cpuResults[name] = cpuSeconds;
  }
}

// ---- one processor ------------------------------------------------------------------
// The last processor this process may use, or DOCVIEW_SEARCH_CORE.
int OneCore() {
  static const int core = [] {
    if (const char* n = std::getenv("DOCVIEW_SEARCH_CORE")) return int(std::strtol(n, nullptr, 10));
    cpu_set_t given;
    int last = 0;
    if (::sched_getaffinity(0, sizeof given, &given) == 0)
      for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &given)) last = c;
    return last;
  }();
  return core;
}

// The middle of the runs' figures: a machine shared with other work
// slows some runs down.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// User and system time of this process and of its children reaped so far.
double CpuSeconds() {
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  struct rusage self {
  }, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) +
         seconds(children.ru_stime);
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
  std::vector<double> seconds, cpu;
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
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    FindNext();
    seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    cpu.push_back(CpuSeconds() - cpu0);
    heap = std::max(heap, heapPeak - before);
    reads = DosReadCount() - readsBefore;
    if (s.foundLine != 0) state.SkipWithError("found a text that is not there");
  }
  Machine().pollLikeTerminal = false;
  Note(state, name, Median(seconds), Median(cpu));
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

// ---- grep on the text file, and on the text gzip'd ----------------------------
double RunGrep(bool ignoreCase) {
  const std::string pattern(kAbsent);
  std::vector<const char*> argv = {"grep", "-F", "-c"};
  if (ignoreCase) argv.push_back("-i");
  argv.push_back(pattern.c_str());
  argv.push_back(Files().textPath.c_str());
  return RunTimed(argv);
}

// zcat's output through a pipe into grep, as a reader would search the
// gzip'd text.
double RunZcatGrep(bool ignoreCase) {
  const std::string line = "zcat '" + Files().gzipPath + "' | grep -F -c " + (ignoreCase ? "-i " : "") + "'" +
                           std::string(kAbsent) + "'";
  return RunTimed({"sh", "-c", line.c_str()});
}

void Grep(benchmark::State& state, const char* name, bool ignoreCase, bool zcat) {
  Files();
  if (zcat && Files().gzipPath.empty()) {
    state.SkipWithError("gzip did not run");
    return;
  }
  const auto run = [&] { return zcat ? RunZcatGrep(ignoreCase) : RunGrep(ignoreCase); };
  run();  // the file comes into the page cache
  std::vector<double> seconds, cpu;
  for (auto _ : state) {
    const double cpu0 = CpuSeconds();
    const double t = run();
    cpu.push_back(CpuSeconds() - cpu0);
    if (t < 0) {
      state.SkipWithError("grep did not start");
      return;
    }
    seconds.push_back(t);
  }
  Note(state, name, Median(seconds), Median(cpu));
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
  state.counters["ratio"] =
      double(std::accumulate(blocks.begin(), blocks.end(), size_t(0),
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
  void (*body)(benchmark::State&, const Run&);
  StorageForm form;
  bool ignoreCase, oneCore;
  int iterations;
};

void GrepRun(benchmark::State& s, const Run& r) { Grep(s, r.name, r.ignoreCase, false); }
void ZcatRun(benchmark::State& s, const Run& r) { Grep(s, r.name, r.ignoreCase, true); }
void SearchRun(benchmark::State& s, const Run& r) { Search(s, r.name, r.form, r.ignoreCase); }
void PollingRun(benchmark::State& s, const Run& r) { Search(s, r.name, r.form, r.ignoreCase, true); }
void BackwardRun(benchmark::State& s, const Run& r) { Search(s, r.name, r.form, r.ignoreCase, false, true); }
void LineRun(benchmark::State& s, const Run& r) { LineAtATime(s, r.name, r.form, r.ignoreCase); }

constexpr StorageForm kPlain = StorageForm::Plain, kPacked = StorageForm::Packed,
                      kBlocks = StorageForm::Blocks, kCompressed = StorageForm::Compressed;
constexpr Run kRuns[] = {
    {"grep, one core", GrepRun, kPlain, false, true, 5},
    {"grep -i, one core", GrepRun, kPlain, true, true, 5},
    {"zcat | grep, one core", ZcatRun, kPlain, false, true, 3},
    {"plain, one core", SearchRun, kPlain, false, true, 5},
    {"packed, one core", SearchRun, kPacked, false, true, 5},
    {"blocks, one core", SearchRun, kBlocks, false, true, 5},
    {"compressed, one core", SearchRun, kCompressed, false, true, 5},
    {"plain -i, one core", SearchRun, kPlain, true, true, 5},
    {"compressed -i, one core", SearchRun, kCompressed, true, true, 5},
    {"grep", GrepRun, kPlain, false, false, 5},
    {"grep -i", GrepRun, kPlain, true, false, 5},
    {"plain", SearchRun, kPlain, false, false, 5},
    {"packed", SearchRun, kPacked, false, false, 5},
    {"blocks", SearchRun, kBlocks, false, false, 5},
    {"compressed", SearchRun, kCompressed, false, false, 5},
    {"plain -i", SearchRun, kPlain, true, false, 5},
    {"compressed -i", SearchRun, kCompressed, true, false, 5},
    {"plain polling like the terminal", PollingRun, kPlain, false, false, 3},
    {"blocks backward", BackwardRun, kBlocks, false, false, 3},
    {"compressed backward", BackwardRun, kCompressed, false, false, 3},
    {"one line plain", LineRun, kPlain, false, false, 1},
    {"one line packed", LineRun, kPacked, false, false, 1},
    {"one line blocks", LineRun, kBlocks, false, false, 1},
    {"one line compressed", LineRun, kCompressed, false, false, 1},
};

void RegisterRuns() {
  for (const Run& r : kRuns) {
    benchmark::RegisterBenchmark(r.name,
                                 [r](benchmark::State& s) {
                                   const OnOneProcessor pin(r.oneCore, OneCore());  // helpers and grep too
                                   r.body(s, r);
                                 })
        ->Iterations(r.iterations)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("unpacker", UnpackerOwnSpeed)->Iterations(5)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("expander", ExpanderOwnSpeed)->Iterations(5)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("uncompress", UncompressSpeed)->Iterations(5)->Unit(benchmark::kMillisecond);
}

double Get(const std::map<std::string, double>& m, const std::string& name) {
  auto it = m.find(name);
  return it == m.end() ? 0.0 : it->second;
}

// Milliseconds for the text at `mbps`.
double Millis(double mbps) { return mbps > 0 ? double(Files().textBytes) / 1e3 / mbps : 0; }

// The figures against the aims, once everything has run.
void PrintSummary() {
  const auto get = [](const std::string& name) { return Get(results, name); };
  const auto cpu = [](const std::string& name) { return Get(cpuResults, name); };
  std::printf("\nSearch for an absent text from the top, %.0f MB of %s:\n", double(Files().textBytes) / 1e6,
              Files().manualPages ? "manual pages (man -P cat, repeated)" : "made-up text");
  // One processor: the time against grep's (or zcat | grep's) there.
  struct Row {
    const char* form;
    const char* against;
    double aim;  // the most the time may be, as a share of the reference's
  } rows[] = {{"plain", "grep", 1.0},       {"blocks", "grep", 1.0},
              {"packed", "grep", 2.0},      {"compressed", "zcat | grep", 0.5},
              {"plain -i", "grep -i", 1.0}, {"compressed -i", "zcat | grep", 0.5}};
  std::printf("On one processor (CPU %d), beside grep -F there:\n", OneCore());
  std::printf("  %-14s %9s %9s %16s %8s %6s %8s\n", "form", "ms", "MB/s", "time vs", "", "(aim)", "CPU-s");
  for (const Row& r : rows) {
    const std::string one = std::string(r.form) + ", one core", ref = std::string(r.against) + ", one core";
    const double ms = Millis(get(one)), refMs = Millis(get(ref));
    std::printf("  %-14s %9.1f %9.0f %6.2f of %-11s %6s%.1f %8.3f\n", r.form, ms, get(one),
                refMs > 0 ? ms / refMs : 0, r.against, "<= ", r.aim, cpu(one));
  }
  std::printf(
      "  grep -F -c %.1f ms (%.3f CPU-s), grep -F -i -c %.1f ms, zcat | grep -F -c %.1f ms (%.3f CPU-s)\n",
      Millis(get("grep, one core")), cpu("grep, one core"), Millis(get("grep -i, one core")),
      Millis(get("zcat | grep, one core")), cpu("zcat | grep, one core"));
  std::printf("On all processors, with up to %d helpers reading ahead:\n", SearchHelpers());
  std::printf("  %-14s %9s %9s %8s %24s\n", "form", "ms", "MB/s", "CPU-s", "CPU-s vs one core (aim)");
  for (const char* form : {"plain", "packed", "blocks", "compressed", "plain -i", "compressed -i"}) {
    const double one = cpu(std::string(form) + ", one core");
    std::printf("  %-14s %9.1f %9.0f %8.3f %17.2f (<= 1.5)\n", form, Millis(get(form)), get(form), cpu(form),
                one > 0 ? cpu(form) / one : 0);
  }
  std::printf("  %-14s %9.1f %9.0f %8.3f\n", "grep -F", Millis(get("grep")), get("grep"), cpu("grep"));
  std::printf(
      "  polling like the terminal: plain %.0f MB/s; backward (Shift+F3) from the end: blocks %.0f MB/s, "
      "compressed %.0f MB/s\n",
      get("plain polling like the terminal"), get("blocks backward"), get("compressed backward"));
  std::printf(
      "  fetching each line on its own (one thread): plain %.0f, packed %.0f, blocks %.0f, compressed %.0f "
      "MB/s\n",
      get("one line plain"), get("one line packed"), get("one line blocks"), get("one line compressed"));
  const double unpacker = get("unpacker"), expander = get("expander"), uncompress = get("uncompress");
  std::printf(
      "  unpacker %.0f MB/s, expander %.0f MB/s on the same text; compress -d %.0f MB/s on the same pages "
      "(expander %.2fx)\n",
      unpacker, expander, uncompress, uncompress > 0 ? expander / uncompress : 0);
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
