// The viewer as a user runs it: the whole program started in a terminal.
//
// Start-up to the first full screen for the user guide and for a document
// made of a 100 MB text, under a pty read here (libvterm) and in tmux, and
// side by side with the usual terminal pager (less) opening the same text
// under the same pty, in one run (the ratio is the viewer's time over the
// pager's); End on the large document (time, and the bytes it sends to the
// terminal); the CPU the viewer's process uses while it scrolls by itself at
// speed 1 and at the default speed, and while it waits for a key (utime +
// stime from /proc); docbuild's time and peak memory for the 100 MB text.
// The documents are built with docbuild in a temporary directory that is
// removed at the end; every program started here is ended and reaped.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/shell_command.h"
#include "support/tmux_harness.h"
#include "sys/self_exec.h"

namespace docview {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kDocview = DOCVIEW_BINARY_DIR "/docview";
const std::string kDocbuild = DOCVIEW_BINARY_DIR "/docbuild";
const std::string kSource = DOCVIEW_SOURCE_DIR;

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kTextRows = kRows - 2;
constexpr int kLinesPerPage = 60;
// Pages of the large document: 26,000 pages of 60 lines of the line below
// make some 100 MB of text.
constexpr int kLargePages = 26000;
constexpr const char* kTerm = "xterm-256color";

// What a terminal sends for the keys used here.
constexpr std::string_view kEndKey = "\x1b[F";
constexpr std::string_view kHomeKey = "\x1b[H";
constexpr std::string_view kEscKey = "\x1b";

// The runtime directory the programs get (XDG_RUNTIME_DIR, where the viewer
// keeps the user's copy of its program): the one this run has, else one made
// here, as a login session would have it (private to the user).
std::string gRuntimeDir;
bool gOwnRuntimeDir = false;

// Where the viewer keeps the copy of its program it runs: in the runtime
// directory; without one, in its directory in TMPDIR (here one inside the
// runtime directory); with neither, in memory at each start.
enum class CopyPlace { RuntimeDir, TempDir, Memory };
std::string gTempDir;  // made here

// Ctrl+C ends the waits early so that the clean-up still runs.
volatile sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) { gInterrupted = 1; }

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string LargeLine(int page, int line) {
  return "Page " + std::to_string(page) + ", line " + std::to_string(line) +
         ": the quick brown fox jumps over the lazy dog";
}

// ---- the documents ----------------------------------------------------------

struct Document {
  std::string path;
  std::string text;                     // the text it was built from
  std::vector<std::string> firstLines;  // the first screen's text rows, as the pipe gives them
  std::string error;                    // empty when the document is there
  // How docbuild did (the large document only).
  double buildSeconds = 0;
  double buildPeakMb = 0;  // maximum resident set
  double textMb = 0, documentMb = 0;
};

// Runs `argv` with its output (both streams) going to `output`; its exit
// status, wall time and peak resident memory (wait4).
int RunMeasured(const std::vector<std::string>& words, std::string& output, double& seconds, double& peakMb) {
  std::vector<char*> argv;
  std::vector<std::string> copy = words;
  for (auto& w : copy) argv.push_back(w.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  output = ReadToEnd(fds[0]);
  close(fds[0]);
  if (pid < 0) return -1;
  int status = 0;
  struct rusage usage = {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  seconds = Seconds(Clock::now() - start);
  peakMb = double(usage.ru_maxrss) / 1024.0;  // kB
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first lines the document writes to a pipe (its text dump).
std::vector<std::string> FirstLines(const std::string& path, int count) {
  std::vector<std::string> lines;
  FILE* p = popen((ShellQuote(path) + " 2>/dev/null").c_str(), "r");
  if (!p) return lines;
  char buf[4096];
  while (int(lines.size()) < count && fgets(buf, sizeof buf, p)) {
    std::string line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    lines.push_back(line);
  }
  pclose(p);  // the rest of a long dump ends with a broken pipe
  return lines;
}

class Documents {
 public:
  static Documents& Get() {
    static Documents documents;
    return documents;
  }
  ~Documents() { Remove(); }

  const Document& Guide() {
    if (!guide_) guide_ = BuildGuide();
    return *guide_;
  }
  const Document& Large() {
    if (!large_) large_ = BuildLarge();
    return *large_;
  }
  void Remove() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
    dir_.clear();
  }

 private:
  bool MakeDir(Document& d) {
    if (!fs::exists(kDocview) || !fs::exists(kDocbuild)) {
      d.error = "build docview and docbuild first";
      return false;
    }
    if (dir_.empty()) {
      char pattern[] = "/tmp/docview-e2e-bench-XXXXXX";
      if (!mkdtemp(pattern)) {
        d.error = "no temporary directory";
        return false;
      }
      dir_ = pattern;
    }
    return true;
  }

  void Finish(Document& d, const std::string& output, int status) {
    if (status != 0) {
      d.error = "docbuild failed: " + output;
      return;
    }
    d.firstLines = FirstLines(d.path, kTextRows);
    if (int(d.firstLines.size()) < kTextRows) d.error = "the document's text dump is short";
  }

  // As the Makefile's demo target does it (guide.options holds quoted words).
  Document BuildGuide() {
    Document d;
    if (!MakeDir(d)) return d;
    d.path = dir_ + "/GUIDE";
    d.text = kSource + "/docs/guide.txt";
    int status = -1;
    std::string out =
        ShellOutput("cd " + ShellQuote(kSource) + " && eval " + ShellQuote(kDocbuild) + " --viewer " +
                        ShellQuote(kDocview) + " \"$(cat docs/guide.options)\" docs/guide.txt -o " +
                        ShellQuote(d.path) + " 2>&1",
                    &status);
    Finish(d, out, status);
    return d;
  }

  Document BuildLarge() {
    Document d;
    if (!MakeDir(d)) return d;
    d.text = dir_ + "/large.txt";
    {
      std::ofstream out(d.text, std::ios::binary);
      std::string page;
      for (int p = 1; p <= kLargePages && out; ++p) {
        page.clear();
        for (int i = 1; i <= kLinesPerPage; ++i) page += LargeLine(p, i) + "\n";
        out << page;
      }
      if (!out) {
        d.error = "writing the text failed";
        return d;
      }
    }
    d.path = dir_ + "/LARGE";
    std::string out;
    const int status =
        RunMeasured({kDocbuild, "--viewer", kDocview, "--title", "Benchmark", "--page-indicator", "--storage",
                     "compressed", "--lines-per-page", std::to_string(kLinesPerPage), d.text, "-o", d.path},
                    out, d.buildSeconds, d.buildPeakMb);
    std::error_code ec;
    d.textMb = double(fs::file_size(d.text, ec)) / 1e6;
    d.documentMb = double(fs::file_size(d.path, ec)) / 1e6;
    Finish(d, out, status);
    return d;
  }

  std::string dir_;
  std::optional<Document> guide_, large_;
};

// ---- a program under a pty read here ----------------------------------------------

// The viewer (or the pager) started directly (no shell) on a pty of its
// own, its output counted and interpreted by libvterm, which also answers
// its queries.
class PtyProgram {
 public:
  PtyProgram(const std::string& path, const std::vector<std::string>& args,
             CopyPlace place = CopyPlace::RuntimeDir) {
    vt_ = vterm_new(kRows, kColumns);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(
        vt_,
        [](const char* s, size_t len, void* user) {
          (void)!write(static_cast<PtyProgram*>(user)->master_, s, len);
        },
        this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);

    // Everything the child needs is made before the fork.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string_view v = *e;
      auto named = [&](std::string_view n) { return v.substr(0, n.size() + 1) == std::string(n) + "="; };
      if (named("TERM") || named("COLORTERM") || named("NO_COLOR") || named("LANG") ||
          v.rfind("LC_", 0) == 0 || named("TMUX") || named(kProgramPathVariable) ||
          named("XDG_RUNTIME_DIR") || named("TMPDIR") || v.rfind("LESS", 0) == 0)
        continue;
      env.emplace_back(v);
    }
    env.push_back(std::string("TERM=") + kTerm);
    env.push_back("LANG=C.UTF-8");
    env.push_back("LESSHISTFILE=-");  // the pager writes no history file
    if (place == CopyPlace::RuntimeDir && !gRuntimeDir.empty())
      env.push_back("XDG_RUNTIME_DIR=" + gRuntimeDir);
    if (place != CopyPlace::RuntimeDir)
      env.push_back("TMPDIR=" + gTempDir + (place == CopyPlace::TempDir ? "" : "/none"));
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {path};
    words.insert(words.end(), args.begin(), args.end());
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    struct winsize ws = {};
    ws.ws_row = kRows;
    ws.ws_col = kColumns;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    if (pid_ < 0) return;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
  }

  ~PtyProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      if (!Exited(1000)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    if (master_ >= 0) close(master_);
    vterm_free(vt_);
  }
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  uint64_t Bytes() const { return bytes_; }

  void Send(std::string_view keys) {
    if (master_ >= 0) (void)!write(master_, keys.data(), keys.size());
  }

  // Waits at most `timeoutMs` for output and takes all there is; true when some came.
  bool Pump(int timeoutMs) {
    if (master_ < 0 || eof_ || gInterrupted) {
      if (timeoutMs > 0 && !gInterrupted) poll(nullptr, 0, timeoutMs);
      return false;
    }
    struct pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    bool any = false;
    char buf[65536];
    for (;;) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) {
        bytes_ += uint64_t(n);
        vterm_input_write(vt_, buf, size_t(n));
        any = true;
      } else {
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) eof_ = true;  // EIO: the program's side closed
        if (errno != EINTR) break;
      }
    }
    return any;
  }

  bool WaitFor(const std::function<bool(const PtyProgram&)>& pred, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (pred(*this)) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0 || gInterrupted) return false;
      Pump(int(std::min<long long>(left, 100)));
    }
  }

  // Reads until nothing came for `quietMs`; false when that took over `timeoutMs`.
  bool WaitQuiet(int quietMs, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end && !gInterrupted) {
      if (!Pump(quietMs)) return true;
    }
    return false;
  }

  // Reads (so the program never blocks on its output) for `ms`.
  void ReadFor(std::chrono::milliseconds ms) {
    const auto end = Clock::now() + ms;
    for (auto now = Clock::now(); now < end && !gInterrupted; now = Clock::now())
      Pump(int(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1);
  }

  // The text of a row (1-based), UTF-8, without trailing blanks.
  std::string Row(int row) const {
    char buf[kColumns * 4 + 1];
    size_t n = vterm_screen_get_text(screen_, buf, sizeof buf - 1, VTermRect{row - 1, row, 0, kColumns});
    std::string s(buf, n);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
  }

  // Waits for the program to end (reading what it still writes).
  bool Exited(int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pid_ > 0) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      if (Clock::now() > end) return false;
      Pump(10);
    }
    return true;
  }

  // `key` (Esc for the viewer) until the program has ended (Esc may first
  // stop automatic scrolling).
  bool Quit(std::string_view key = kEscKey) {
    for (int i = 0; i < 3 && pid_ > 0; ++i) {
      Send(key);
      if (Exited(1000)) return true;
    }
    return pid_ <= 0;
  }

 private:
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  pid_t pid_ = -1;
  int master_ = -1;
  bool eof_ = false;
  uint64_t bytes_ = 0;
};

// ---- what the screen shows ------------------------------------------------------

using RowText = std::function<std::string(int)>;

// Title bar, status line and every text row of the document's first screen
// (rows whose line the terminal shows differently, wide or not ASCII, are not compared).
bool ShowsFirstScreen(const Document& d, const RowText& row) {
  if (row(1).find(" of ") == std::string::npos || row(kRows).find("ESC-Exit") == std::string::npos)
    return false;
  for (int i = 0; i < kTextRows; ++i) {
    const std::string& line = d.firstLines[size_t(i)];
    bool ascii = line.size() < kColumns;
    for (char c : line) ascii = ascii && uint8_t(c) >= 0x20 && uint8_t(c) < 0x7F;
    if (ascii && row(i + 2) != line) return false;
  }
  return true;
}

bool ShowsFirstScreen(const Document& d, const PtyProgram& p) {
  return ShowsFirstScreen(d, [&](int r) { return p.Row(r); });
}

// The large document's last line on a text row, with both bars.
bool ShowsLastLine(const PtyProgram& p) {
  static const std::string last = LargeLine(kLargePages, kLinesPerPage);
  if (p.Row(kRows).find("ESC-Exit") == std::string::npos) return false;
  if (p.Row(1).find("of " + std::to_string(kLargePages)) == std::string::npos) return false;
  for (int r = 2; r <= kRows - 1; ++r)
    if (p.Row(r) == last) return true;
  return false;
}

// The large document's line number on the first text row, or 0.
long TopLineOfLarge(const PtyProgram& p) {
  int page = 0, line = 0;
  if (std::sscanf(p.Row(2).c_str(), "Page %d, line %d:", &page, &line) != 2) return 0;
  return long(page - 1) * kLinesPerPage + line;
}

// ---- CPU from /proc -------------------------------------------------------------------

struct CpuSample {
  double cpuSeconds = -1;  // utime + stime
  double onCpuNs = -1;     // /proc/PID/schedstat, finer than clock ticks
  long switches = -1;      // context switches, voluntary or not: how often it slept and woke
};

CpuSample SampleCpu(pid_t pid) {
  CpuSample s;
  const std::string dir = "/proc/" + std::to_string(pid);
  std::ifstream statFile(dir + "/stat");
  std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  // Fields after the command name (which may hold blanks): state is field 3,
  // utime and stime are fields 14 and 15.
  size_t close = stat.rfind(')');
  if (close != std::string::npos) {
    std::istringstream in(stat.substr(close + 1));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    s.cpuSeconds = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
  }
  std::ifstream sched(dir + "/schedstat");
  double ns;
  if (sched >> ns) s.onCpuNs = ns;
  std::ifstream status(dir + "/status");
  long voluntary = -1, involuntary = -1;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) voluntary = std::atol(line.c_str() + 24);
    if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) involuntary = std::atol(line.c_str() + 27);
  }
  if (voluntary >= 0 && involuntary >= 0) s.switches = voluntary + involuntary;
  return s;
}

// ---- the benchmarks ----------------------------------------------------------------

// Ends a benchmark with `why`, or with "interrupted" after Ctrl+C.
void Fail(benchmark::State& state, const char* why) {
  state.SkipWithError(gInterrupted ? "interrupted" : why);
}

bool Ready(benchmark::State& state, const Document& d) {
  if (d.error.empty() && !gInterrupted) return true;
  Fail(state, d.error.c_str());
  return false;
}

// The pager's first screen: every text row of the text's start (the rows
// the terminal shows as they are: ASCII without tabs, colour escapes taken
// out, as less -R shows them) and its prompt on the last row.
std::vector<std::string> PagerLines(const std::string& path, int count) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; int(lines.size()) < count && std::getline(in, line);) {
    std::string plain;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
        size_t m = line.find('m', i);
        if (m == std::string::npos) break;
        i = m;
      } else {
        plain += line[i];
      }
    }
    while (!plain.empty() && plain.back() == ' ') plain.pop_back();
    lines.push_back(plain);
  }
  return lines;
}

bool ShowsPagerScreen(const std::vector<std::string>& lines, const PtyProgram& p) {
  if (p.Row(kRows).empty() || int(lines.size()) < kRows - 1) return false;
  for (int i = 0; i < kRows - 1; ++i) {
    const std::string& line = lines[size_t(i)];
    bool plain = line.size() < kColumns;
    for (char c : line) plain = plain && uint8_t(c) >= 0x20 && uint8_t(c) < 0x7F;
    if (plain && p.Row(i + 1) != line) return false;
  }
  return true;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

constexpr const char* kPager = "/usr/bin/less";

// From launching the program on a pty to its first full screen, side by
// side with the pager opening the text the document was made of: each
// iteration starts both, in turn (which goes first alternates), and times
// each to its first full screen. The iteration time is the viewer's; the
// counters give both medians and their ratio (below 1: the viewer is faster).
void BM_StartToFirstScreen(benchmark::State& state, const Document& (Documents::*which)(), CopyPlace place) {
  const Document& d = (Documents::Get().*which)();
  if (!Ready(state, d)) return;
  const bool pagerThere = access(kPager, X_OK) == 0;
  const std::vector<std::string> pagerLines = PagerLines(d.text, kRows - 1);
  std::vector<double> viewerTimes, pagerTimes;
  double bytes = 0;
  auto viewer = [&]() -> double {
    const auto start = Clock::now();
    PtyProgram p(d.path, {"/NOMENU"}, place);
    const bool shown =
        p.Started() && p.WaitFor([&](const PtyProgram& v) { return ShowsFirstScreen(d, v); }, 10000);
    const auto end = Clock::now();
    bytes += double(p.Bytes());
    p.WaitQuiet(30, 1000);
    p.Quit();
    return shown ? Seconds(end - start) : -1;
  };
  auto pager = [&]() -> double {
    const auto start = Clock::now();
    PtyProgram p(kPager, {"-R", d.text});
    const bool shown =
        p.Started() && p.WaitFor([&](const PtyProgram& v) { return ShowsPagerScreen(pagerLines, v); }, 10000);
    const auto end = Clock::now();
    p.WaitQuiet(30, 1000);
    p.Quit("q");
    return shown ? Seconds(end - start) : -1;
  };
  for (auto _ : state) {
    const bool pagerFirst = pagerThere && viewerTimes.size() % 2 == 1;
    const double l1 = pagerFirst ? pager() : 0;
    const double v = viewer();
    const double l2 = pagerThere && !pagerFirst ? pager() : 0;
    if (v < 0) {
      Fail(state, "no first screen within 10 s");
      break;
    }
    if (l1 < 0 || l2 < 0) {
      Fail(state, "the pager showed no first screen within 10 s");
      break;
    }
    state.SetIterationTime(v);
    viewerTimes.push_back(v);
    if (pagerThere) pagerTimes.push_back(l1 + l2);
  }
  state.counters["bytes"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
  state.counters["docview_median_ms"] = Median(viewerTimes) * 1e3;
  if (!pagerTimes.empty()) {
    state.counters["less_median_ms"] = Median(pagerTimes) * 1e3;
    state.counters["docview_over_less"] = Median(viewerTimes) / Median(pagerTimes);
  }
}
// With a runtime directory, or without one in TMPDIR, the viewer runs the
// user's copy of its program kept there (made by the very first start: one
// slow start in twenty does not move the median); with neither it copies
// its program into memory at each start.
BENCHMARK_CAPTURE(BM_StartToFirstScreen, guide, &Documents::Guide, CopyPlace::RuntimeDir)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartToFirstScreen, text100MB, &Documents::Large, CopyPlace::RuntimeDir)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartToFirstScreen, guide_copy_in_tmpdir, &Documents::Guide, CopyPlace::TempDir)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartToFirstScreen, guide_copy_in_memory, &Documents::Guide, CopyPlace::Memory)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// man bash through docbuild's pager mode (MANPAGER) side by side with man
// bash through less, on the same pty, each from starting man to its first
// full screen: for the pager mode the title bar with "BASH(1)", the
// page's first 23 lines and the status line; for less its first 24 lines
// and its prompt. man is the same for both (with the formatted page kept in
// man's cache after the first run, as it is after the first man bash on a
// machine), so the difference is reading the whole page into a document
// against showing its first screen as it comes.
void BM_ManBashToFirstScreen(benchmark::State& state) {
  constexpr const char* kMan = "/usr/bin/man";
  if (access(kMan, X_OK) != 0 || access(kPager, X_OK) != 0 ||
      ShellOutput("man -w bash 2>/dev/null").empty()) {
    state.SkipWithError("needs man, the bash manual page and less");
    return;
  }
  const std::string stateHome = "XDG_STATE_HOME=" + gTempDir + "/state";
  const std::vector<std::string> common = {"MANWIDTH=80", "MAN_KEEP_FORMATTING=", stateHome};
  std::vector<std::string> lines;
  {
    std::istringstream text(ShellOutput("MANWIDTH=80 MANPAGER=cat man bash 2>/dev/null"));
    for (std::string line; int(lines.size()) < kRows && std::getline(text, line);) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(line);
    }
  }
  if (int(lines.size()) < kRows) {
    state.SkipWithError("man bash gave no text");
    return;
  }
  auto run = [&](const std::string& manPager, const std::function<bool(const PtyProgram&)>& shown,
                 std::string_view quitKey) -> double {
    std::vector<std::string> args = common;
    args.push_back("MANPAGER=" + manPager);
    args.insert(args.end(), {kMan, "bash"});
    const auto start = Clock::now();
    PtyProgram p("/usr/bin/env", args);
    const bool ok = p.Started() && p.WaitFor(shown, 10000);
    const auto end = Clock::now();
    p.WaitQuiet(30, 1000);
    p.Quit(quitKey);
    return ok ? Seconds(end - start) : -1;
  };
  // Lines with other than ASCII (man's hyphens) each shows in its own way.
  auto same = [](const std::string& row, const std::string& line) {
    for (char c : line)
      if (uint8_t(c) >= 0x80) return true;
    return row == line;
  };
  auto viewerShown = [&](const PtyProgram& p) {
    if (p.Row(1).find("BASH(1)") == std::string::npos || p.Row(kRows).find("ESC-Exit") == std::string::npos)
      return false;
    for (int r = 2; r < kRows; ++r)
      if (!same(p.Row(r), lines[size_t(r - 2)])) return false;
    return true;
  };
  auto lessShown = [&](const PtyProgram& p) {
    if (p.Row(kRows).empty()) return false;
    for (int r = 1; r < kRows; ++r)
      if (!same(p.Row(r), lines[size_t(r - 1)])) return false;
    return true;
  };
  const std::string pagerMode = kDocbuild + " --show -";
  std::vector<double> viewerTimes, lessTimes;
  for (auto _ : state) {
    const bool lessFirst = viewerTimes.size() % 2 == 1;
    const double l1 = lessFirst ? run(kPager, lessShown, "q") : 0;
    const double v = run(pagerMode, viewerShown, kEscKey);
    const double l2 = lessFirst ? 0 : run(kPager, lessShown, "q");
    if (v < 0 || l1 < 0 || l2 < 0) {
      Fail(state, v < 0 ? "the pager mode showed no first screen within 10 s"
                        : "less showed no first screen within 10 s");
      break;
    }
    state.SetIterationTime(v);
    viewerTimes.push_back(v);
    lessTimes.push_back(l1 + l2);
  }
  if (viewerTimes.empty()) return;
  state.counters["pager_mode_median_ms"] = Median(viewerTimes) * 1e3;
  state.counters["less_median_ms"] = Median(lessTimes) * 1e3;
  state.counters["pager_mode_over_less"] = Median(viewerTimes) / Median(lessTimes);
}
BENCHMARK(BM_ManBashToFirstScreen)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// docbuild making the large document from its 100 MB text (measured once,
// when the document is built): input MB/s and the peak resident memory.
void BM_DocbuildLargeText(benchmark::State& state) {
  const Document& d = Documents::Get().Large();
  if (!Ready(state, d)) return;
  for (auto _ : state) state.SetIterationTime(d.buildSeconds);
  state.counters["text_MB"] = d.textMb;
  state.counters["document_MB"] = d.documentMb;
  state.counters["input_MB_per_s"] = d.buildSeconds > 0 ? d.textMb / d.buildSeconds : 0;
  state.counters["peak_rss_MB"] = d.buildPeakMb;
}
BENCHMARK(BM_DocbuildLargeText)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The same in tmux: from starting the server with the program to the first
// capture of the full screen (a capture is itself a tmux client, some
// milliseconds, so this is coarser and includes tmux's own start).
void BM_StartToFirstScreenInTmux(benchmark::State& state, const Document& (Documents::*which)()) {
  const Document& d = (Documents::Get().*which)();
  if (!Ready(state, d)) return;
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
    state.SkipWithError("tmux missing");
    return;
  }
  for (auto _ : state) {
    const auto start = Clock::now();
    TmuxSession t(ShellQuote(d.path) + " /NOMENU", kColumns, kRows);
    const auto limit = start + std::chrono::seconds(10);
    bool shown = false;
    while (t.Started() && !shown && Clock::now() < limit && !gInterrupted) {
      const PaneScreen s = t.Capture();
      shown = ShowsFirstScreen(d, [&](int r) { return s.Trimmed(r); });
    }
    const auto end = Clock::now();
    if (!shown) {
      Fail(state, "no first screen in tmux within 10 s");
      break;
    }
    state.SetIterationTime(Seconds(end - start));
    t.SendKeys("Escape");
    t.WaitFor([&](const PaneScreen&) { return t.PaneDead(); }, 3000);
  }
}
BENCHMARK_CAPTURE(BM_StartToFirstScreenInTmux, guide, &Documents::Guide)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartToFirstScreenInTmux, text100MB, &Documents::Large)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// End from line 1 of the large document: the time until the last line is on
// the screen, and the bytes written from End until the screen settles.
void BM_EndOnLargeDocument(benchmark::State& state) {
  const Document& d = Documents::Get().Large();
  if (!Ready(state, d)) return;
  PtyProgram p(d.path, {"/NOMENU", "/PAGE:1"});
  if (!p.Started() || !p.WaitFor([&](const PtyProgram& v) { return ShowsFirstScreen(d, v); }, 10000)) {
    Fail(state, "no first screen within 10 s");
    return;
  }
  p.WaitQuiet(50, 2000);
  double bytes = 0, bytesUntilShown = 0;
  for (auto _ : state) {
    const uint64_t before = p.Bytes();
    const auto start = Clock::now();
    p.Send(kEndKey);
    const bool shown = p.WaitFor(ShowsLastLine, 5000);
    const auto end = Clock::now();
    if (!shown) {
      Fail(state, "the last line did not show within 5 s");
      break;
    }
    bytesUntilShown += double(p.Bytes() - before);
    p.WaitQuiet(100, 2000);
    bytes += double(p.Bytes() - before);
    state.SetIterationTime(Seconds(end - start));
    p.Send(kHomeKey);
    if (!p.WaitFor([&](const PtyProgram& v) { return ShowsFirstScreen(d, v); }, 5000)) {
      Fail(state, "Home did not bring the first screen back");
      break;
    }
    p.WaitQuiet(100, 2000);
  }
  state.counters["bytes"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
  state.counters["bytes_until_shown"] =
      benchmark::Counter(bytesUntilShown, benchmark::Counter::kAvgIterations);
  p.Quit();
}
BENCHMARK(BM_EndOnLargeDocument)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The viewer's CPU over a few seconds after `keys` (each given a moment to
// take effect): none for waiting for a key, "+" for automatic scrolling at
// the default speed, "+" then "1" for speed 1.
void BM_CpuUse(benchmark::State& state, std::vector<std::string> keys) {
  constexpr auto kWindow = std::chrono::seconds(3);
  const Document& d = Documents::Get().Large();
  if (!Ready(state, d)) return;
  for (auto _ : state) {
    PtyProgram p(d.path, {"/NOMENU", "/PAGE:1"});
    if (!p.Started() || !p.WaitFor([&](const PtyProgram& v) { return ShowsFirstScreen(d, v); }, 10000)) {
      Fail(state, "no first screen within 10 s");
      break;
    }
    p.WaitQuiet(100, 2000);
    for (const std::string& k : keys) {
      p.Send(k);
      p.ReadFor(std::chrono::milliseconds(100));
    }
    p.ReadFor(std::chrono::milliseconds(400));  // the new speed's first steps

    const long firstLine = TopLineOfLarge(p);
    const uint64_t firstBytes = p.Bytes();
    const CpuSample a = SampleCpu(p.Pid());
    const auto start = Clock::now();
    p.ReadFor(kWindow);
    const CpuSample b = SampleCpu(p.Pid());
    const double wall = Seconds(Clock::now() - start);
    const long lastLine = TopLineOfLarge(p);
    if (gInterrupted) {
      Fail(state, "interrupted");
      break;
    }

    state.SetIterationTime(wall);
    // utime + stime count whole clock ticks (10 ms: 0.33 % of the window);
    // schedstat shows what lies below that.
    if (a.cpuSeconds >= 0 && b.cpuSeconds >= 0)
      state.counters["cpu_percent"] = 100.0 * (b.cpuSeconds - a.cpuSeconds) / wall;
    if (a.onCpuNs >= 0 && b.onCpuNs >= 0)
      state.counters["cpu_percent_sched"] = 100.0 * (b.onCpuNs - a.onCpuNs) / 1e9 / wall;
    if (a.switches >= 0 && b.switches >= 0)
      state.counters["wakeups_per_s"] = double(b.switches - a.switches) / wall;
    state.counters["lines_per_s"] = double(lastLine - firstLine) / wall;
    state.counters["bytes_per_s"] = double(p.Bytes() - firstBytes) / wall;
    p.Quit();
  }
}
BENCHMARK_CAPTURE(BM_CpuUse, waiting_for_a_key, std::vector<std::string>{})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CpuUse, auto_scroll_default_speed, std::vector<std::string>{"+"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CpuUse, auto_scroll_speed_1, std::vector<std::string>{"+", "1"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace docview

int main(int argc, char** argv) {
  struct sigaction sa = {};
  sa.sa_handler = docview::OnInterrupt;  // no SA_RESTART: the waits return at once
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("terminal", std::string(docview::kTerm) + " 80x25 (pty), tmux 80x25");
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && run[0] == '/') {
    docview::gRuntimeDir = run;
  } else {
    char pattern[] = "/tmp/docview-e2e-run-XXXXXX";  // made 0700
    if (mkdtemp(pattern) != nullptr) docview::gRuntimeDir = pattern, docview::gOwnRuntimeDir = true;
  }
  char tempPattern[] = "/tmp/docview-e2e-tmp-XXXXXX";
  if (mkdtemp(tempPattern) != nullptr) docview::gTempDir = tempPattern;
  benchmark::AddCustomContext("runtime_dir",
                              docview::gRuntimeDir + (docview::gOwnRuntimeDir ? " (made here)" : ""));
  benchmark::AddCustomContext("large_document",
                              std::to_string(docview::kLargePages) +
                                  " pages of 60 lines (about 100 MB of text), compressed page blocks");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  docview::Documents::Get().Remove();
  std::error_code ec;
  if (docview::gOwnRuntimeDir) std::filesystem::remove_all(docview::gRuntimeDir, ec);
  if (!docview::gTempDir.empty()) std::filesystem::remove_all(docview::gTempDir, ec);
  return docview::gInterrupted ? 130 : 0;
}
