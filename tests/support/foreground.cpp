// The foreground stand-in: a DOS program of a few calls, run by the
// virtual PC's program runner.
#include "support/foreground.h"

#include <array>
#include <cstring>
#include <vector>

#include "container/doc_trailer.h"
#include "dos/dos.h"
#include "machine/memory_map.h"
#include "startup/run_state.h"
#include "support/dos_calls.h"

namespace docview {

namespace {

// The stand-in's own wiring for one run: what the test asked and what it
// saw. Host-side, as a test's script is; the memory it checks is the image.
const ForegroundPlan* plan = nullptr;
ForegroundReport* report = nullptr;
FarPtr previousHooked{};

uint8_t PatternAt(uint32_t linear) { return uint8_t(linear ^ (linear >> 8) ^ (linear >> 15) ^ 0xA5); }

void FillPattern(uint16_t seg, uint16_t paragraphs) {
  const uint32_t start = uint32_t(seg) << 4;
  for (uint32_t i = 0; i < uint32_t(paragraphs) * 16; ++i) {
    const uint32_t linear = start + i;
    WriteByte(uint16_t(linear >> 4), uint16_t(linear & 15), PatternAt(linear));
  }
}

bool PatternIntact(uint16_t seg, uint16_t paragraphs) {
  const uint32_t start = uint32_t(seg) << 4;
  for (uint32_t i = 0; i < uint32_t(paragraphs) * 16; ++i) {
    const uint32_t linear = start + i;
    if (ReadByte(uint16_t(linear >> 4), uint16_t(linear & 15)) != PatternAt(linear)) return false;
  }
  return true;
}

uint16_t VideoSeg() { return ReadByte(kBiosSeg, kBdaVideoMode) == 7 ? kVideoMonoSeg : kVideoColourSeg; }

// Rows 1 to 12 through the BIOS (cursor, then character and attribute),
// the others straight into video memory.
void WriteScreen() {
  const int rows = ReadByte(kBiosSeg, kBdaRowsMinus1) + 1;
  for (int row = 1; row <= rows; ++row) {
    const std::string text = ForegroundRowText(row);
    for (int col = 1; col <= 80; ++col) {
      const uint8_t c = uint8_t(text[size_t(col - 1)]);
      if (row <= 12) {
        Int(0x10, 0x0200, 0, 0, uint16_t(((row - 1) << 8) | (col - 1)));
        Int(0x10, uint16_t(0x0900 | c), kForegroundAttr, 1);
      } else {
        const uint16_t at = uint16_t(((row - 1) * 80 + (col - 1)) * 2);
        WriteByte(VideoSeg(), at, c);
        WriteByte(VideoSeg(), uint16_t(at + 1), kForegroundAttr);
      }
    }
  }
  Int(0x10, 0x0100, 0, kForegroundCursorShape);
  Int(0x10, 0x0200, 0, 0, uint16_t(((kForegroundCursorRow - 1) << 8) | (kForegroundCursorColumn - 1)));
}

struct Snapshot {
  std::vector<uint8_t> screen;
  std::array<uint8_t, 1024> vectors{};
  uint16_t cursorPos = 0, cursorShape = 0;
};

Snapshot Take() {
  Snapshot s;
  const int rows = ReadByte(kBiosSeg, kBdaRowsMinus1) + 1;
  s.screen.assign(MemPtr(VideoSeg(), 0), MemPtr(VideoSeg(), 0) + rows * 160);
  std::memcpy(s.vectors.data(), MemPtr(0, 0), 1024);
  s.cursorPos = ReadWord(kBiosSeg, kBdaCursorPos);
  s.cursorShape = ReadWord(kBiosSeg, kBdaCursorShape);
  return s;
}

void Check(const Snapshot& was) {
  const Snapshot now = Take();
  ++report->checks;
  if (!PatternIntact(report->blockSeg, report->blockParagraphs)) ++report->patternFaults;
  if (now.screen != was.screen) ++report->screenFaults;
  if (now.cursorPos != was.cursorPos || now.cursorShape != was.cursorShape) ++report->cursorFaults;
  if (now.vectors != was.vectors) ++report->vectorFaults;
}

void HookedVector(Registers& r) {
  ++report->hookCalls;
  CallFar(previousHooked, r);
}

uint32_t TickCount() {
  const Registers r = Int(0x1A, 0x0000);
  return (uint32_t(r.cx) << 16) | r.dx;
}

// DOS kept busy: InDOS raised while the clock runs on for `ticks` ticks,
// read through the BIOS as a program timing its work would.
void StayBusy(uint16_t ticks) {
  const Registers inDos = Dos(0x3400);
  const uint32_t until = TickCount() + ticks;
  WriteByte(inDos.es, inDos.bx, uint8_t(ReadByte(inDos.es, inDos.bx) + 1));
  while (TickCount() < until) {
  }
  WriteByte(inDos.es, inDos.bx, uint8_t(ReadByte(inDos.es, inDos.bx) - 1));
}

// One key or line; its text.
std::string ReadInput() {
  if (plan->wait == ForegroundPlan::Wait::BiosKey) {
    const Registers r = Int(0x16, 0x0000);
    return std::string(1, char(r.al()));
  }
  // The line buffer lies in the stand-in's own PSP (offset 80h, the default
  // DTA's room): maximum length, length read, text.
  const uint16_t psp = Dos(0x5100).bx;
  WriteByte(psp, 0x80, 100);
  Dos(0x0A00, 0, 0, 0x80, psp);
  const int n = ReadByte(psp, 0x81);
  return std::string(reinterpret_cast<const char*>(MemPtr(psp, 0x82)), size_t(n)) + "\n";
}

void ForegroundMain() {
  report->ran = true;
  // DOS gave the program the whole largest block: it keeps its PSP's
  // paragraphs and takes the largest block there is then (ask for all, and
  // DOS says how much there is).
  Dos(0x4A00, kPspParagraphs, 0, 0, 0, Dos(0x5100).bx);
  const Registers largest = Dos(0x4800, 0xFFFF);
  const uint16_t paragraphs = uint16_t(largest.bx - std::min(largest.bx, plan->leaveParagraphs));
  const Registers block = Dos(0x4800, paragraphs);
  if ((block.flags & kFlagCarry) == 0) {
    report->blockSeg = block.ax;
    report->blockParagraphs = paragraphs;
    FillPattern(block.ax, paragraphs);
  }
  WriteScreen();
  if (plan->hookVector != 0) {
    previousHooked = GetVector(plan->hookVector);
    SetVector(plan->hookVector, RegisterHandler(HookedVector));
  }
  const Snapshot was = Take();
  if (plan->busyAtStart != 0) StayBusy(plan->busyAtStart);
  for (;;) {
    const std::string in = ReadInput();
    ++report->keys;
    report->typed += in;
    Check(was);
    if (in[0] == plan->endKey) break;
    if (plan->busyTicks != 0) StayBusy(plan->busyTicks);
  }
  if (plan->hookVector != 0) SetVector(plan->hookVector, previousHooked);
  Dos(0x4C00);
}

}  // namespace

std::string ForegroundRowText(int row) {
  std::string text = "FOREGROUND row " + std::to_string(row) + " ";
  while (text.size() < 80) text += char('a' + (text.size() + size_t(row)) % 26);
  return text;
}

ForegroundReport RunForeground(const ForegroundPlan& p) {
  ForegroundReport r;
  plan = &p;
  report = &r;
  const ProgramEnd end = RunProgram("C:\\FG.COM", "", ForegroundMain);
  r.exitCode = end.exitCode;
  r.residentAfter = end.resident;
  plan = nullptr;
  report = nullptr;
  return r;
}

void BootToShell() {
  const uint16_t viewer = Dos(0x5100).bx;
  for (const ChainBlock& b : Chain())
    if (b.owner == viewer) Dos(0x4900, 0, 0, 0, 0, b.seg);
  Dos(0x5000, kShellPsp);
  Dos(0x1A00, 0, 0, kPspCommandTail, kShellPsp);
  SetProgramDataSeg(0);
}

ProgramEnd RunViewer(const std::string& path, const std::string& tail) {
  return RunViewerProgram(path, tail);
}

KeyEvent HotKeyPress(uint16_t hotKey) {
  KeyEvent e;
  e.makeCode = uint8_t(hotKey);
  e.biosScan = uint8_t(hotKey);
  e.shiftState = uint8_t(hotKey >> 8);
  return e;
}

}  // namespace docview
