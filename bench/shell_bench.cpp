// The copy resident over a real shell, measured from the terminal's side:
// a pseudo-terminal read here stands for the terminal.
//
// Side by side in one run: the relay's throughput and key echo beside a
// plain pseudo-terminal, tmux and script(1) (its method is stated where it
// is measured); the hot key to the viewer's first full screen and Esc to the
// shell's screen back, in each swap mode; the hot key served while the
// shell floods the screen (`yes`); the host's CPU use while all is idle.
// Every program started here is ended and reaped; the files live in a
// temporary directory removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    ShellOutput(ShellQuote(kDocbuild) + " --popup " + ShellQuote(dir + "/text.txt") + " -o " +
                ShellQuote(doc) + " >/dev/null 2>&1");
  }
  ~Files() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  std::string dir, doc;
};

Files& TheFiles() {
  static Files files;
  return files;
}

const std::vector<std::string> kShellEnv = {"SHELL=/bin/sh", "PS1=$ ", "ENV=", "TERM=xterm-256color"};

std::string HostCommand(const char* options) {
  return "cd " + ShellQuote(TheFiles().dir) + " && ./DOC /TSR:1" + options;
}

// ---- the relay beside the plain pseudo-terminal, tmux and script(1) -------
//
// Method. The terminal is a pseudo-terminal of this program's own, 80x25,
// read 64 KiB at a time as fast as it gives. The shell is `bash --norc`
// (through a wrapper named in SHELL, so that every contender starts the
// same one), run four ways: on the pseudo-terminal directly, through the
// host (`./DOC /TSR:1 /NOS`), in tmux (a server of its own, no status
// line) and through `script -q /dev/null`. The text is real man pages
// (`man -P cat`, 80 columns, rendered in the locale of the run: in C.UTF-8
// the hyphens and bullets are UTF-8) repeated to kRelayBytes. One run: a fresh pseudo-terminal and a
// fresh contender, the prompt awaited, then `cat FILE; echo ENDMARK` typed
// and timed from the Enter to the marker's coming. The four are run in turn,
// in the reverse order every other round, kRelayRounds rounds; the figure
// of each is the median of its rounds. Every contender (and all it starts)
// is pinned to the same three processors (DOCVIEW_BENCH_CPUS, e.g. "9-11";
// by default the last three this program may use). The locale is C.UTF-8
// or C for all alike (LC_ALL). The key echo: in each round, after the cat,
// a fresh run of each in the same order, a key ('x') typed kEchoKeys times,
// each timed from its write to the echo's first byte; the median of all.

constexpr size_t kRelayBytes = 100u << 20;
constexpr int kRelayRounds = 7;
constexpr int kEchoKeys = 20;
constexpr size_t kTerminalRead = 65536;
const char* const kLocales[] = {"C.UTF-8", "C"};

enum Contender { kPlainPty, kThroughHost, kInTmux, kThroughScript, kContenders };
const char* const kContenderNames[] = {"pty", "host", "tmux", "script"};
const char* const kTmuxPath = "/usr/bin/tmux";
const char* const kScriptPath = "/usr/bin/script";

struct RelayFiles {
  RelayFiles() {
    const std::string& dir = TheFiles().dir;
    shell = dir + "/bash-norc";
    std::ofstream(shell) << "#!/bin/sh\nexec /bin/bash --norc \"$@\"\n";
    fs::permissions(shell, fs::perms::owner_all);
    tmuxConf = dir + "/tmux.conf";
    std::ofstream(tmuxConf) << "set -g status off\n";
    for (int i = 0; i < 2; ++i) {
      text[i] = dir + "/man-" + kLocales[i] + ".txt";
      std::string pages;
      for (const char* page : {"bash", "tmux", "man", "less", "groff"})
        pages += ShellOutput(std::string("LC_ALL=") + kLocales[i] + " MANWIDTH=80 man -P cat " + page +
                             " 2>/dev/null");
      if (pages.empty()) return;
      std::ofstream out(text[i]);
      for (size_t n = 0; n < kRelayBytes; n += pages.size()) out << pages;
      out.close();
      bytes[i] = size_t(fs::file_size(text[i]));
    }
  }
  std::string shell, tmuxConf, text[2];
  size_t bytes[2] = {0, 0};
};

RelayFiles& TheRelayFiles() {
  static RelayFiles files;
  return files;
}

// The processors every contender runs on.
cpu_set_t ContenderCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (const char* cpus = std::getenv("DOCVIEW_BENCH_CPUS"); cpus != nullptr && *cpus != '\0') {
    int from = -1, to = -1;
    char dash = 0;
    const int n = std::sscanf(cpus, "%d%c%d", &from, &dash, &to);
    if (n == 1) to = from;
    for (int c = from; c >= 0 && c <= to && c < CPU_SETSIZE; ++c) CPU_SET(c, &set);
    if (CPU_COUNT(&set) > 0) return set;
  }
  cpu_set_t mine;
  CPU_ZERO(&mine);
  sched_getaffinity(0, sizeof mine, &mine);
  int kept = 0;
  for (int c = CPU_SETSIZE - 1; c >= 0 && kept < 3; --c)
    if (CPU_ISSET(c, &mine)) {
      CPU_SET(c, &set);
      ++kept;
    }
  return set;
}

// One contender on a fresh pseudo-terminal: started pinned, ended with a
// hang-up (then killed), its tmux server too.
class ContenderRun {
 public:
  ContenderRun(Contender who, const std::string& locale) : who_(who) {
    const RelayFiles& f = TheRelayFiles();
    tmuxSocket_ = TheFiles().dir + "/tmux-" + std::to_string(getpid()) + "-" + std::to_string(++runs_);
    std::string command;
    switch (who) {
      case kPlainPty:
        command = "exec " + ShellQuote(f.shell);
        break;
      case kThroughHost:
        command = "cd " + ShellQuote(TheFiles().dir) + " && exec ./DOC /TSR:1 /NOS";
        break;
      case kInTmux:
        command = std::string("exec ") + kTmuxPath + " -S " + ShellQuote(tmuxSocket_) + " -f " +
                  ShellQuote(f.tmuxConf) + " new-session";
        break;
      case kThroughScript:
        command = std::string("exec ") + kScriptPath + " -q /dev/null";
        break;
      case kContenders:
        break;
    }
    const cpu_set_t cpus = ContenderCpus();
    struct winsize ws = {};
    ws.ws_row = kRows;
    ws.ws_col = kColumns;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      sched_setaffinity(0, sizeof cpus, &cpus);
      const std::string home = "HOME=" + TheFiles().dir, shell = "SHELL=" + f.shell, all = "LC_ALL=" + locale;
      for (const std::string& e :
           {home, shell, all, std::string("TERM=xterm-256color"), std::string("PS1=rdy$ "),
            std::string("HISTFILE=/dev/null"), std::string("TMUX=")})
        putenv(strdup(e.c_str()));
      unsetenv("TMUX");
      unsetenv("LANG");
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~ContenderRun() {
    if (master_ >= 0) close(master_);  // the hang-up
    if (pid_ > 0) {
      int st = 0;
      bool gone = false;
      for (int i = 0; i < 300 && !gone; ++i) {
        gone = waitpid(pid_, &st, WNOHANG) == pid_;
        if (!gone) usleep(10000);
      }
      if (!gone) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &st, 0);
      }
    }
    if (who_ == kInTmux) {
      ShellOutput(std::string(kTmuxPath) + " -S " + ShellQuote(tmuxSocket_) + " kill-server >/dev/null 2>&1");
      unlink(tmuxSocket_.c_str());
    }
  }
  ContenderRun(const ContenderRun&) = delete;
  ContenderRun& operator=(const ContenderRun&) = delete;

  void Send(std::string_view bytes) { (void)!write(master_, bytes.data(), bytes.size()); }
  // Reads until `marker` has come; false on a timeout or the end.
  bool ReadUntil(std::string_view marker, int timeoutMs) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
      struct pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = read(master_, buf_.data(), buf_.size());
      if (n <= 0) return false;
      tail_.append(buf_.data(), size_t(n));
      if (tail_.find(marker) != std::string::npos) {
        tail_.clear();
        return true;
      }
      if (tail_.size() > 256) tail_.erase(0, tail_.size() - 256);
    }
    return false;
  }
  // Reads what comes until nothing has for `quietMs`.
  void Settle(int quietMs) {
    for (;;) {
      struct pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, quietMs) <= 0 || read(master_, buf_.data(), buf_.size()) <= 0) break;
    }
    tail_.clear();
  }
  bool Ready() { return ReadUntil("rdy$", 10000) && (Settle(100), true); }

 private:
  Contender who_;
  int master_ = -1;
  pid_t pid_ = -1;
  std::string tmuxSocket_;
  std::string tail_;
  std::vector<char> buf_ = std::vector<char>(kTerminalRead);
  static inline int runs_ = 0;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// MB/s of one cat, 0 when it failed.
double CatRun(Contender who, int locale) {
  ContenderRun run(who, kLocales[locale]);
  if (!run.Ready()) return 0;
  const Clock::time_point start = Clock::now();
  run.Send("cat " + TheRelayFiles().text[locale] + "; echo END''MARK\r");
  if (!run.ReadUntil("ENDMARK", 300000)) return 0;
  return double(TheRelayFiles().bytes[locale]) / Seconds(Clock::now() - start) / 1e6;
}

// The key echoes of one run, in microseconds.
std::vector<double> EchoRun(Contender who, const std::string& locale) {
  std::vector<double> us;
  ContenderRun run(who, locale);
  if (!run.Ready()) return us;
  for (int i = 0; i < kEchoKeys; ++i) {
    const Clock::time_point start = Clock::now();
    run.Send("x");
    if (!run.ReadUntil("x", 5000)) break;
    us.push_back(1e6 * Seconds(Clock::now() - start));
    run.Settle(20);
  }
  return us;
}

bool Available(Contender who) {
  return (who != kInTmux || access(kTmuxPath, X_OK) == 0) &&
         (who != kThroughScript || access(kScriptPath, X_OK) == 0);
}

// The four contenders' cat and key echo in one locale (range 0: C.UTF-8,
// 1: C). Counters: each one's MB/s and echo, the host's ratios.
void BM_RelayBeside(benchmark::State& state) {
  const int localeIndex = int(state.range(0));
  const std::string locale = kLocales[localeIndex];
  if (TheRelayFiles().bytes[localeIndex] == 0) {
    state.SkipWithError("no man pages to make the text of (man-db and the pages)");
    return;
  }
  for (auto _ : state) {
    std::vector<double> rate[kContenders], echo[kContenders];
    for (int round = 0; round < kRelayRounds; ++round) {
      for (int i = 0; i < kContenders; ++i) {
        const auto who = Contender(round % 2 == 0 ? i : kContenders - 1 - i);
        if (!Available(who)) continue;
        if (const double r = CatRun(who, localeIndex); r > 0) rate[who].push_back(r);
        const std::vector<double> us = EchoRun(who, locale);
        echo[who].insert(echo[who].end(), us.begin(), us.end());
      }
    }
    double mbps[kContenders], echoUs[kContenders];
    for (int i = 0; i < kContenders; ++i) {
      mbps[i] = Median(rate[i]);
      echoUs[i] = Median(echo[i]);
      state.counters[std::string(kContenderNames[i]) + "_MB_per_s"] = mbps[i];
      state.counters[std::string(kContenderNames[i]) + "_echo_us"] = echoUs[i];
    }
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    state.counters["host_over_pty"] = ratio(mbps[kThroughHost], mbps[kPlainPty]);
    state.counters["host_over_tmux"] = ratio(mbps[kThroughHost], mbps[kInTmux]);
    state.counters["host_over_script"] = ratio(mbps[kThroughHost], mbps[kThroughScript]);
    state.counters["host_echo_over_tmux"] = ratio(echoUs[kThroughHost], echoUs[kInTmux]);
    std::printf("relay in %s, %.0f MB of man pages, medians of %d rounds:\n", locale.c_str(),
                double(TheRelayFiles().bytes[localeIndex]) / 1e6, kRelayRounds);
    for (int i = 0; i < kContenders; ++i)
      std::printf("  %-7s cat %6.1f MB/s  (host %.2f of it)   key echo %6.0f us\n", kContenderNames[i],
                  mbps[i], ratio(mbps[kThroughHost], mbps[i]), echoUs[i]);
    std::fflush(stdout);
  }
  state.SetLabel(locale + "; aim: host_over_pty >= 0.9, host_over_tmux >= 1, host_echo_over_tmux <= 1");
}
BENCHMARK(BM_RelayBeside)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

bool ShowsViewer(const PaneScreen& s) {
  return s.Contains("ESC-Exit") && s.Trimmed(2).rfind("line ", 0) == 0;
}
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
  state.SetLabel(std::string(kNames[mode]) +
                 (esc ? ": Esc to the shell's screen" : ": hot key to the viewer"));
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
