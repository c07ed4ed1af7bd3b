// The copy resident over a real shell, measured from the terminal's side:
// a pseudo-terminal read here stands for the terminal.
//
// Side by side in one run: the hot key to the viewer's first full screen
// and Esc to the shell's screen back, in each swap mode; the relay's
// throughput (`cat` of a 100 MB file through the host against the same
// shell run directly on the terminal, and through util-linux script(1), a
// plain relay, for the limit of any relay); the hot key served while the shell
// floods the screen (`yes`); a key typed into the shell to its echo,
// through the host and directly; the host's CPU use while all is idle.
// Every program started here is ended and
// reaped; the files live in a temporary directory removed at the end.
// The throughput varies with the machine's load: the medians of the
// repetitions are the figures, best taken with
// --benchmark_enable_random_interleaving=true, so that a change of load
// falls on all three alike.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/shell_command.h"
#include "support/tmux_harness.h"

namespace docview {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kColumns = 80, kRows = 25;
constexpr size_t kCatBytes = 100u << 20;
constexpr std::string_view kHotKey = "\x1b\x04";  // Ctrl+Alt+D as terminals send it

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Files {
  Files() {
    char pattern[] = "/tmp/docview-shell-bench-XXXXXX";
    dir = mkdtemp(pattern);
    {
      std::ofstream text(dir + "/text.txt");
      for (int i = 1; i <= 2000; ++i) text << "line " << i << " of the resident document\n";
    }
    doc = dir + "/DOC";
    ShellOutput(ShellQuote(kDocbuild) + " --popup " + ShellQuote(dir + "/text.txt") + " -o " + ShellQuote(doc) +
                " >/dev/null 2>&1");
    big = dir + "/big.txt";
    std::ofstream out(big);
    const std::string line = "the quick brown fox jumps over the lazy dog, 0123456789 ABCDEFGHIJ\n";
    for (size_t n = 0; n < kCatBytes; n += line.size()) out << line;
  }
  ~Files() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  std::string dir, doc, big;
};

Files& TheFiles() {
  static Files files;
  return files;
}

const std::vector<std::string> kShellEnv = {"SHELL=/bin/sh", "PS1=$ ", "ENV=", "TERM=xterm-256color"};

std::string HostCommand(const char* options) {
  return "cd " + ShellQuote(TheFiles().dir) + " && ./DOC /TSR:1" + options;
}

// The shell for the throughput rows: directly, through the host, through
// script(1).
enum Relay { kDirect, kHost, kScript };
const char* const kScriptPath = "/usr/bin/script";

std::string CatShellCommand(Relay relay) {
  // clang-format off
  switch (relay) {
    case kHost: return HostCommand(" /NOS");
    case kScript: return std::string("exec ") + kScriptPath + " -q -c /bin/sh /dev/null";
    case kDirect: break;
  }
  // clang-format on
  return "exec /bin/sh";
}

const char* CatLabel(Relay relay) {
  static const char* const kLabels[] = {"shell on the terminal directly", "through the host",
                                        "through util-linux script(1)"};
  return kLabels[relay];
}

// A shell on a pseudo-terminal, its output only counted (the fastest
// terminal there is): for the throughput.
class CountingTerminal {
 public:
  explicit CountingTerminal(const std::string& command, const std::vector<std::string>& env) {
    struct winsize ws = {};
    ws.ws_row = kRows;
    ws.ws_col = kColumns;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~CountingTerminal() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  void Send(std::string_view bytes) { (void)!write(master_, bytes.data(), bytes.size()); }
  // Reads until `marker` has come (or `timeoutMs`); the bytes read.
  size_t ReadUntil(std::string_view marker, int timeoutMs) {
    size_t total = 0;
    std::string tail;
    char buf[65536];
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
      struct pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      total += size_t(n);
      tail = (tail + std::string(buf, size_t(n)));
      if (tail.find(marker) != std::string::npos) return total;
      if (tail.size() > 256) tail.erase(0, tail.size() - 256);
    }
    return total;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
};

// One `cat` of 100 MB on a fresh shell: the bytes that came and the time.
struct CatRun {
  size_t bytes;
  double seconds;
  double MBPerSecond() const { return seconds > 0 ? double(bytes) / seconds / 1e6 : 0; }
};

CatRun CatOnce(Relay relay) {
  CountingTerminal t(CatShellCommand(relay), kShellEnv);
  t.ReadUntil("$ ", 5000);
  const Clock::time_point start = Clock::now();
  t.Send("cat " + TheFiles().big + "; echo CAT''DONE\r");
  const size_t bytes = t.ReadUntil("CATDONE", 120000);
  return CatRun{bytes, Seconds(Clock::now() - start)};
}

// `cat` of 100 MB by the shell on the terminal, through the host, or
// through script(1).
void BM_CatThroughput(benchmark::State& state) {
  const auto relay = Relay(state.range(0));
  if (relay == kScript && access(kScriptPath, X_OK) != 0) {
    state.SkipWithError("util-linux script(1) is not installed");
    return;
  }
  for (auto _ : state) {
    const CatRun run = CatOnce(relay);
    state.SetIterationTime(run.seconds);
    state.counters["MB_per_s"] = run.MBPerSecond();
  }
  state.SetLabel(CatLabel(relay));
}
BENCHMARK(BM_CatThroughput)
    ->DenseRange(kDirect, kScript)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The host against the direct shell in pairs, one right after the other
// (which goes first alternates), so that a change of the machine's load
// falls on both of a pair: the median of the pairs' ratios is the figure.
void BM_CatHostOverDirect(benchmark::State& state) {
  static int pair = 0;
  for (auto _ : state) {
    const bool hostFirst = (pair++ % 2) != 0;
    const double first = CatOnce(hostFirst ? kHost : kDirect).MBPerSecond(),
                 second = CatOnce(hostFirst ? kDirect : kHost).MBPerSecond();
    const double host = hostFirst ? first : second, direct = hostFirst ? second : first;
    state.counters["host_MB_per_s"] = host;
    state.counters["direct_MB_per_s"] = direct;
    state.counters["host_over_direct"] = direct > 0 ? host / direct : 0;
  }
  state.SetLabel("aim: host_over_direct at least 0.9");
}
BENCHMARK(BM_CatHostOverDirect)
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// The same in tmux, a terminal that draws what it is sent.
void BM_CatThroughputInTmux(benchmark::State& state) {
  const auto relay = Relay(state.range(0));
  if (relay == kScript && access(kScriptPath, X_OK) != 0) {
    state.SkipWithError("util-linux script(1) is not installed");
    return;
  }
  for (auto _ : state) {
    TmuxSession t(CatShellCommand(relay), kColumns, kRows, kShellEnv);
    t.WaitFor([](const PaneScreen& s) { return s.Contains("$"); }, 5000);
    const Clock::time_point start = Clock::now();
    t.SendLiteral("cat " + TheFiles().big + "; echo CAT''DONE");
    t.SendKeys("Enter");
    t.WaitFor([](const PaneScreen& s) { return s.Contains("CATDONE"); }, 300000);
    const double s = Seconds(Clock::now() - start);
    state.SetIterationTime(s);
    state.counters["MB_per_s"] = double(kCatBytes) / s / 1e6;
  }
  state.SetLabel(std::string(CatLabel(relay)) + ", in tmux");
}
BENCHMARK(BM_CatThroughputInTmux)
    ->DenseRange(kDirect, kScript)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

bool ShowsViewer(const PaneScreen& s) { return s.Contains("ESC-Exit") && s.Trimmed(2).rfind("line ", 0) == 0; }
bool ShowsPrompt(const PaneScreen& s) { return !s.Contains("ESC-Exit") && s.Contains("$"); }

// Hot key to the viewer's first full screen (range 1 = 0), Esc to the
// shell's screen back (= 1), in the swap mode range 0 (none, disk, EMS).
void BM_PopUpOverShell(benchmark::State& state) {
  static const char* const kOptions[] = {" /NOS", "", ""};
  const int mode = int(state.range(0));
  std::vector<std::string> env = kShellEnv;
  if (mode == 2) env.emplace_back("DOCVIEW_EMS_KB=2048");
  PtySession t(HostCommand(kOptions[mode]), kColumns, kRows, env);
  if (!t.WaitFor([](const PaneScreen& s) { return s.Contains("$"); }, 5000)) {
    state.SkipWithError("the host did not start");
    return;
  }
  const bool esc = state.range(1) != 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    t.SendBytes(kHotKey);
    if (!t.WaitFor(ShowsViewer, 5000)) {
      state.SkipWithError("no pop-up");
      return;
    }
    if (!esc) state.SetIterationTime(Seconds(Clock::now() - start));
    start = Clock::now();
    t.SendBytes("\x1b");
    if (!t.WaitFor(ShowsPrompt, 5000)) {
      state.SkipWithError("no pop-down");
      return;
    }
    if (esc) state.SetIterationTime(Seconds(Clock::now() - start));
  }
  static const char* const kNames[] = {"no swapping", "disk swapping", "EMS swapping"};
  state.SetLabel(std::string(kNames[mode]) + (esc ? ": Esc to the shell's screen" : ": hot key to the viewer"));
  t.SendBytes("exit\r");
  t.Wait(3000);
}
BENCHMARK(BM_PopUpOverShell)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The hot key while `yes` floods the screen: served within a second.
void BM_HotKeyWhileFlooding(benchmark::State& state) {
  PtySession t(HostCommand(""), kColumns, kRows, kShellEnv);
  if (!t.WaitFor([](const PaneScreen& s) { return s.Contains("$"); }, 5000)) {
    state.SkipWithError("the host did not start");
    return;
  }
  t.SendBytes("yes\r");
  for (auto _ : state) {
    t.WaitFor([](const PaneScreen& s) { return s.Trimmed(kRows - 1) == "y"; }, 5000);
    const Clock::time_point start = Clock::now();
    t.SendBytes(kHotKey);
    if (!t.WaitFor(ShowsViewer, 5000)) {
      state.SkipWithError("no pop-up while flooding");
      return;
    }
    state.SetIterationTime(Seconds(Clock::now() - start));
    t.SendBytes("\x1b");
    t.WaitFor([](const PaneScreen& s) { return !s.Contains("ESC-Exit"); }, 5000);
  }
  state.SetLabel("aim: under 1 s");
  t.SendBytes("\x03");
  t.WaitFor([](const PaneScreen& s) { return s.Trimmed(s.cursorY + 1) == "$"; }, 5000);
  t.SendBytes("exit\r");
  t.Wait(3000);
}
BENCHMARK(BM_HotKeyWhileFlooding)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// A key typed into the shell to its echo on the screen, through the host
// or by the shell on the terminal directly.
void BM_KeyEcho(benchmark::State& state) {
  const bool host = state.range(0) != 0;
  PtySession t(host ? HostCommand(" /NOS") : "exec /bin/sh 2>&1", kColumns, kRows, kShellEnv);
  if (!t.WaitFor([](const PaneScreen& s) { return s.Contains("$"); }, 5000)) {
    state.SkipWithError("the shell did not start");
    return;
  }
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    t.SendBytes("x");
    t.WaitFor([](const PaneScreen& s) { return s.Cell(s.cursorY + 1, s.cursorX).ch == 'x'; }, 5000);
    state.SetIterationTime(Seconds(Clock::now() - start));
    t.SendBytes("\x7f");
    t.WaitFor([](const PaneScreen& s) { return s.Cell(s.cursorY + 1, s.cursorX + 1).ch != 'x'; }, 5000);
  }
  state.SetLabel(host ? "through the host" : "shell on the terminal directly");
  t.SendBytes("\rexit\r");
  t.Wait(3000);
}
BENCHMARK(BM_KeyEcho)->Arg(0)->Arg(1)->Iterations(50)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The host's CPU use over 5 s with the shell idle and the viewer down
// (the timer's ticks only): aim under 0.2 %.
void BM_IdleCpu(benchmark::State& state) {
  PtySession t(HostCommand(""), kColumns, kRows, kShellEnv);
  const std::string pidFile = TheFiles().dir + "/host.pid";
  t.WaitFor([](const PaneScreen& s) { return s.Contains("$"); }, 5000);
  t.SendBytes("echo $PPID > " + pidFile + "\r");
  for (int i = 0; i < 100 && !fs::exists(pidFile); ++i) usleep(20000);
  usleep(200000);
  std::string pid;
  std::ifstream(pidFile) >> pid;
  auto cpuNs = [&] {
    unsigned long long ns = 0;
    std::ifstream(std::string("/proc/") + pid + "/schedstat") >> ns;
    return ns;
  };
  for (auto _ : state) {
    const unsigned long long before = cpuNs();
    const Clock::time_point start = Clock::now();
    sleep(5);
    const double wall = Seconds(Clock::now() - start);
    const double cpu = double(cpuNs() - before) / 1e9;
    state.SetIterationTime(wall);
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
  }
  state.SetLabel("aim: under 0.2 %");
  t.SendBytes("exit\r");
  t.Wait(3000);
}
BENCHMARK(BM_IdleCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace docview

BENCHMARK_MAIN();
