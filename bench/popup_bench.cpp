// The pop-up's costs on the virtual PC, in each swap mode: from the hot
// key's interrupt to the viewer's first full screen, and from its Esc to
// the foreground program's screen back; and the disk exchange's rate
// against a plain write and read of the same size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "machine/memory_map.h"
#include "popup/kernel_private.h"
#include "popup/popup.h"
#include "support/doc_fixture.h"
#include "support/foreground.h"
#include "support/popup_pc.h"
#include "sys/own_stack.h"

namespace docview {
namespace {

using Clock = std::chrono::steady_clock;

enum class Span { HotKeyToScreen, EscToForeground };

// Drives one pop-up per benchmark iteration from inside the machine's
// waits: at the foreground's wait the hot key and a tick, at the viewer's
// first wait (its screen is complete) the Esc, back at the foreground's
// wait the next iteration.
class PopupBenchPc : public PopupPc {
 public:
  PopupBenchPc(MachineConfig config, benchmark::State& state, Span span)
      : PopupPc(config), state_(state), span_(span) {}

  bool driving = false;  // the iterations run; otherwise the script does

  void Idle() override {
    if (!driving) return PopupPc::Idle();
    const bool inside = OnOwnStack();
    const Clock::time_point now = Clock::now();
    if (inside && !wasInside_) {
      if (span_ == Span::HotKeyToScreen) state_.SetIterationTime(Seconds(now - hotKeyAt_));
      requested_ = false;
      escAt_ = Clock::now();
      PressKey(KeyEventFor(key::Esc));
    } else if (!inside && !requested_) {
      if (wasInside_ && span_ == Span::EscToForeground) state_.SetIterationTime(Seconds(now - escAt_));
      Next();
    } else {
      ++ticks;  // a request waits for its tick, or the viewer for its Esc
    }
    wasInside_ = inside;
  }

 private:
  static double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

  void Next() {
    if (!state_.KeepRunning()) {
      driving = false;
      PressKey(KeyEventFor('#'));
      return;
    }
    hotKeyAt_ = Clock::now();
    requested_ = true;
    PressKey(HotKeyPress(kCtrlAltD));
    ++ticks;  // the tick that serves the request
  }

  benchmark::State& state_;
  Span span_;
  bool wasInside_ = false;
  bool requested_ = false;  // the hot key is pressed, the pop-up not up yet
  Clock::time_point hotKeyAt_{}, escAt_{};
};

void PopUps(benchmark::State& state, Swap swap, Span span) {
  PopupBenchPc pc(ConfigFor(swap), state, span);
  BootToShell();
  const std::string doc = WriteDocument(PopupDocument());
  if (!RunViewer(doc, InstallTail(swap)).resident) {
    state.SkipWithError("the viewer did not go resident");
    return;
  }
  pc.driving = true;
  const ForegroundReport fg = RunForeground();
  if (fg.patternFaults + fg.screenFaults + fg.vectorFaults != 0)
    state.SkipWithError("the foreground was disturbed");
  RunViewer(doc, "/R:1");
  pc.WaitTicksThen(3);
  pc.Type("#");
  RunForeground();
}

void BM_HotKeyToFirstScreen(benchmark::State& state) {
  PopUps(state, Swap(state.range(0)), Span::HotKeyToScreen);
}
void BM_EscToForegroundScreen(benchmark::State& state) {
  PopUps(state, Swap(state.range(0)), Span::EscToForeground);
}

// Swap mode 0 none, 1 disk, 2 EMS.
BENCHMARK(BM_HotKeyToFirstScreen)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EscToForegroundScreen)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One exchange of the viewer's blocks with the swap file (reads and writes
// every byte once), as a pop-up makes two.
void BM_DiskExchange(benchmark::State& state) {
  PopupPc pc;
  BootToShell();
  const std::string doc = WriteDocument(PopupDocument());
  if (!RunViewer(doc, "/TSR:1").resident) {
    state.SkipWithError("the viewer did not go resident");
    return;
  }
  const uint16_t kernelSeg = ResidentKernelSeg();
  SwapKernel& k = KernelAt(kernelSeg);
  uint64_t bytes = 0;
  for (const BlockEntry& e : k.blockTable) {
    if (e.segment == kBlockTableEnd) break;
    bytes += uint64_t(e.paragraphs) * 16;
  }
  // Between pop-ups the exchange buffer holds the viewer's vector table.
  std::array<uint8_t, sizeof k.buffer> vectors;
  std::memcpy(vectors.data(), k.buffer, vectors.size());
  // As the driver does: under the viewer's process, which owns the file.
  CallRoutine(k, kernelSeg, kRoutinePrepare);
  for (auto _ : state) {
    if (!ExchangeBlocks(k, kernelSeg)) state.SkipWithError("the exchange failed");
  }
  // An even count puts memory and image back as they were.
  if (state.iterations() % 2 != 0) ExchangeBlocks(k, kernelSeg);
  CallRoutine(k, kernelSeg, kRoutineFinish);
  std::memcpy(k.buffer, vectors.data(), vectors.size());
  state.SetBytesProcessed(int64_t(state.iterations() * bytes));
  state.counters["image_bytes"] = double(bytes);
  RunViewer(doc, "/R:1");
  pc.WaitTicksThen(3);
  pc.Type("#");
  RunForeground();
}
BENCHMARK(BM_DiskExchange)->Unit(benchmark::kMillisecond);

// The same number of bytes written and read back once, in one call each.
void BM_PlainWriteRead(benchmark::State& state) {
  const size_t bytes = size_t(kProgramParagraphs - kResidentParagraphs) * 16;
  std::vector<char> data(bytes, 'x');
  char name[] = "/tmp/docview-bench-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  ::unlink(name);
  for (auto _ : state) {
    if (::pwrite(fd, data.data(), bytes, 0) != ssize_t(bytes) ||
        ::pread(fd, data.data(), bytes, 0) != ssize_t(bytes))
      state.SkipWithError("the write or read failed");
  }
  ::close(fd);
  state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_PlainWriteRead)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace docview

BENCHMARK_MAIN();
