// What the terminal costs: bytes per full redraw and per one-row scroll of a
// 23-row text window, keys decoded per second, and the CPU an idle program
// uses while it waits for a key (screen_demo in tmux, from /proc).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "term/term_keys.h"
#include "term/term_render.h"

namespace docview {
namespace {

// A viewer-like screen: title bar, 23 text rows with a few colour runs, status bar.
uint16_t TextCell(int line, int column) {
  static const char kWords[] =
      "The quick brown fox jumps over the lazy dog; pack my box with five dozen jugs. ";
  char ch = kWords[(line * 7 + column) % (sizeof(kWords) - 1)];
  uint8_t attr = (column / 10 + line) % 5 == 0 ? 0x1E : 0x17;
  return uint16_t(uint8_t(ch) | attr << 8);
}

// Cells depend only on firstLine, so row r of ViewerFrame(n + 1) equals row r + 1 of
// ViewerFrame(n) for rows 1 to 22, which makes consecutive frames a pure one-row scroll.
TermFrame ViewerFrame(int firstLine) {
  TermFrame f;
  f.rows = 25;
  for (int c = 0; c < 80; ++c) {
    f.At(0, c) = uint16_t(" Document title            Page 1"[c % 33] | 0x7000);
    f.At(24, c) = uint16_t(" F1 Help  F3 Search  Esc Quit"[c % 29] | 0x3000);
  }
  for (int r = 1; r <= 23; ++r)
    for (int c = 0; c < 80; ++c) f.At(r, c) = TextCell(firstLine + r, c);
  f.cursorVisible = false;
  return f;
}

TermCaps Caps(ColourMode mode) {
  TermCaps c;
  c.colour = mode;
  return c;
}

void BM_FullRedraw(benchmark::State& state) {
  TermRenderer r(Caps(ColourMode(state.range(0))));
  TermFrame f = ViewerFrame(0);
  std::string out;
  for (auto _ : state) {
    out.clear();
    // The frame is the same every time, so a renderer that remembers the screen would otherwise
    // find nothing to send.
    r.Invalidate();
    r.Render(f, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_FullRedraw)
    ->Arg(int(ColourMode::Direct))
    ->Arg(int(ColourMode::Ansi16))
    ->Arg(int(ColourMode::Mono));

void BM_ScrollOneRow23(benchmark::State& state) {
  TermRenderer r(Caps(ColourMode(state.range(0))));
  std::string out;
  int line = 0;
  // Draws the starting screen untimed; its bytes are cleared before the first scroll is counted.
  r.Render(ViewerFrame(line), out);
  size_t bytes = 0, frames = 0;
  for (auto _ : state) {
    // Filling the next frame's cells is not part of the terminal's cost.
    state.PauseTiming();
    TermFrame next = ViewerFrame(++line);
    state.ResumeTiming();
    out.clear();
    r.Render(next, out);
    bytes += out.size();
    ++frames;
  }
  state.counters["bytes"] = double(bytes) / double(frames);
}
BENCHMARK(BM_ScrollOneRow23)->Arg(int(ColourMode::Direct))->Arg(int(ColourMode::Ansi16));

void BM_DecodeKeys(benchmark::State& state) {
  const char* sequences[] = {"a",  "\x1b[A", "\x1bOP",  "\x1b[1;2R", "\x1b[1;5D",  "\x1b[6~", "\x1bp",
                             "\r", "\x7f",   "\x1b[[A", "\xc3\xa9",  "\x1b[20;2~", "\x1b[Z",  "9"};
  std::string input;
  size_t keys = 0;
  for (int i = 0; i < 200; ++i)
    for (const char* s : sequences) {
      input += s;
      ++keys;
    }
  // One decoder serves all iterations; the input ends in a plain "9", so no unfinished escape
  // sequence carries over into the next Feed.
  KeyDecoder d;
  std::vector<TermKey> out;
  out.reserve(keys);
  for (auto _ : state) {
    out.clear();
    d.Feed(input, out);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts the keys decoded, not the 2,800 sequences put in (14 times 200).
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_DecodeKeys);

std::string Run(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// CPU seconds (user + system) of a process, from /proc/PID/stat.
double CpuSeconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name sits in parentheses and may itself hold spaces or ")", so fields are counted
  // from the last one.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string f;
  double utime = 0, stime = 0;
  // The first field after the name is number 3, the state; 14 and 15 are user and system time in
  // clock ticks.
  for (int i = 3; fields >> f; ++i) {
    if (i == 14) utime = std::atof(f.c_str());
    if (i == 15) {
      stime = std::atof(f.c_str());
      break;
    }
  }
  return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

void BM_IdleCpuWaitingForKey(benchmark::State& state) {
  std::string demo = DOCVIEW_BINARY_DIR "/screen_demo";
  // A socket name of its own keeps kill-server away from the user's sessions, and /dev/null keeps
  // their configuration out.
  std::string tmux = "tmux -L dvbench-" + std::to_string(getpid()) + " -f /dev/null ";
  double percent = -1;
  for (auto _ : state) {
    if (access(demo.c_str(), X_OK) != 0) {
      state.SkipWithError("screen_demo not built");
      break;
    }
    // With exec the demo takes over the shell's process, so pane_pid is the demo's own.
    Run(tmux + "new-session -d -x 80 -y 25 'exec env TERM=tmux-256color LANG=C.UTF-8 " + demo + "'");
    int pid = std::atoi(Run(tmux + "display-message -p '#{pane_pid}'").c_str());
    usleep(300000);  // start-up and first paint
    double before = CpuSeconds(pid);
    sleep(2);
    double after = CpuSeconds(pid);
    Run(tmux + "kill-server");
    // At 100 ticks a second, 4 ticks used over the two seconds are 0.04 s, or 2 percent.
    percent = (after - before) / 2.0 * 100.0;
  }
  state.counters["cpu_percent"] = percent;
}
BENCHMARK(BM_IdleCpuWaitingForKey)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace docview

BENCHMARK_MAIN();
