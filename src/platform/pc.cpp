// The machine core: memory image, interrupt vectors, I/O ports, the host.
//
// Addresses are real-mode segment:offset pairs folded into one 1 MiB image
// (wrapping at the top as an 8086 does). A registered C++ handler owns a
// far address in the ROM segment; the vector table holds plain far
// pointers, so code hooks a vector by writing it and chains by calling the
// pointer it found, exactly as a DOS program does.
#include <sys/mman.h>

#include <array>
#include <cstring>

#include "platform/bios.h"
#include "platform/pc.h"

namespace docview {

namespace {

// Static storage: the image is plain bytes and is cleared by ResetMachine.
// Whole pages, so that clearing hands them back to the kernel rather than
// writing a megabyte of zeros: a new process then touches only the pages it
// uses (writing them all took most of the program's start-up).
alignas(4096) std::array<uint8_t, kMemorySize> memory;

void ClearMemory() {
  if (::madvise(memory.data(), memory.size(), MADV_DONTNEED) != 0) memory.fill(0);
}

uint32_t Linear(uint16_t seg, uint16_t off) { return ((uint32_t(seg) << 4) + off) & (kMemorySize - 1); }

// Registered handlers sit 16 bytes apart from this offset of the ROM
// segment; each address holds an IRET byte so a dump of the image looks
// like a ROM. The table survives ResetMachine so an address, once given,
// keeps meaning the same function for the whole process.
constexpr uint16_t kHandlerBase = 0x1000;
constexpr uint16_t kHandlerStep = 0x10;
constexpr size_t kMaxHandlers = 1024;
std::array<InterruptHandler, kMaxHandlers> handlers{};
size_t handlerCount = 0;

class NullHost : public Host {
 public:
  uint64_t ElapsedTicks() override { return ticks; }
  void Idle() override { ++ticks; }  // time passes, so waits still end
  void PollInput() override {}
  void Present() override {}
  void Bell() override {}
  void ConsoleWrite(std::string_view, bool) override {}
  int MaxRows() override { return 25; }
  uint64_t ticks = 0;
};

NullHost nullHost;
Host* host = &nullHost;
AdapterKind adapter = AdapterKind::VgaColour;

uint8_t port61 = 0;

InterruptHandler HandlerAt(FarPtr p) {
  if (p.seg != kRomSeg || p.off < kHandlerBase) return nullptr;
  uint16_t rel = uint16_t(p.off - kHandlerBase);
  if (rel % kHandlerStep != 0) return nullptr;
  size_t i = rel / kHandlerStep;
  return i < handlerCount ? handlers[i] : nullptr;
}

}  // namespace

// ---- memory -------------------------------------------------------------

uint8_t* MemPtr(uint16_t seg, uint16_t off) { return memory.data() + Linear(seg, off); }
uint8_t ReadByte(uint16_t seg, uint16_t off) { return memory[Linear(seg, off)]; }
void WriteByte(uint16_t seg, uint16_t off, uint8_t v) { memory[Linear(seg, off)] = v; }

uint16_t ReadWord(uint16_t seg, uint16_t off) {
  return uint16_t(ReadByte(seg, off) | (ReadByte(seg, uint16_t(off + 1)) << 8));
}

void WriteWord(uint16_t seg, uint16_t off, uint16_t v) {
  WriteByte(seg, off, uint8_t(v));
  WriteByte(seg, uint16_t(off + 1), uint8_t(v >> 8));
}

uint32_t ReadDword(uint16_t seg, uint16_t off) {
  return ReadWord(seg, off) | (uint32_t(ReadWord(seg, uint16_t(off + 2))) << 16);
}

void WriteDword(uint16_t seg, uint16_t off, uint32_t v) {
  WriteWord(seg, off, uint16_t(v));
  WriteWord(seg, uint16_t(off + 2), uint16_t(v >> 16));
}

// ---- interrupts ---------------------------------------------------------

FarPtr RegisterHandler(InterruptHandler fn) {
  for (size_t i = 0; i < handlerCount; ++i) {
    if (handlers[i] == fn) return FarPtr{kRomSeg, uint16_t(kHandlerBase + i * kHandlerStep)};
  }
  if (handlerCount == kMaxHandlers) return kDummyIret;  // never reached by this program
  handlers[handlerCount] = fn;
  FarPtr p{kRomSeg, uint16_t(kHandlerBase + handlerCount * kHandlerStep)};
  ++handlerCount;
  WriteByte(p.seg, p.off, 0xCF);
  return p;
}

FarPtr GetVector(uint8_t n) {
  uint16_t at = uint16_t(n * 4);
  return FarPtr{ReadWord(0, uint16_t(at + 2)), ReadWord(0, at)};
}

void SetVector(uint8_t n, FarPtr p) {
  uint16_t at = uint16_t(n * 4);
  WriteWord(0, at, p.off);
  WriteWord(0, uint16_t(at + 2), p.seg);
}

void CallInterrupt(uint8_t n, Registers& r) { CallFar(GetVector(n), r); }

void CallFar(FarPtr p, Registers& r) {
  if (InterruptHandler fn = HandlerAt(p)) fn(r);
}

// ---- ports --------------------------------------------------------------

uint8_t InPort(uint16_t port) {
  uint8_t v = 0xFF;  // an unconnected port reads as all ones
  if (VideoPortIn(port, v)) return v;
  switch (port) {
    case 0x60: return LatchedKey().makeCode;
    case 0x61: return port61;
    default: return v;
  }
}

void OutPort(uint16_t port, uint8_t v) {
  if (VideoPortOut(port, v)) return;
  if (port == 0x61) port61 = v;
  // 20h (end of interrupt) and anything else: nothing to model.
}

// ---- keyboard -----------------------------------------------------------

void PressKey(const KeyEvent& k) {
  uint8_t locks = ReadByte(kBiosSeg, kBdaShiftState) & 0xF0;
  WriteByte(kBiosSeg, kBdaShiftState, uint8_t(locks | (k.shiftState & 0x0F)));
  LatchKey(k);
  Registers r;
  CallInterrupt(9, r);
  // The key and its shifts are released again; the lock toggles stay.
  WriteByte(kBiosSeg, kBdaShiftState, uint8_t(ReadByte(kBiosSeg, kBdaShiftState) & 0xF0));
}

// ---- the machine ----------------------------------------------------------

namespace {

void LayOutBiosData() {
  WriteWord(kBiosSeg, 0x0013, 640);  // conventional memory in KiB
  WriteWord(kBiosSeg, 0x0080, kBdaKbdBuffer);       // keyboard buffer start
  WriteWord(kBiosSeg, 0x0082, kBdaKbdBuffer + 32);  // and end
}

void InstallVectors() {
  for (int n = 0; n < 256; ++n) SetVector(uint8_t(n), kDummyIret);
  WriteByte(kDummyIret.seg, kDummyIret.off, 0xCF);
  SetVector(0x08, RegisterHandler(TimerInterrupt));
  SetVector(0x09, RegisterHandler(KeyboardHardwareInterrupt));
  SetVector(0x10, RegisterHandler(VideoInterrupt));
  SetVector(0x16, RegisterHandler(KeyboardInterrupt));
  SetVector(0x1A, RegisterHandler(ClockInterrupt));
}

}  // namespace

void ResetMachine(Host& h, const MachineConfig& config) {
  ClearMemory();
  host = &h;
  adapter = config.adapter;
  port61 = 0;
  for (size_t i = 0; i < handlerCount; ++i) WriteByte(kRomSeg, uint16_t(kHandlerBase + i * kHandlerStep), 0xCF);
  InstallVectors();
  LayOutBiosData();
  ResetKeyboardBios();
  ResetVideoBios(config, h.MaxRows());
  ResetClockBios(config.startTicks % kTicksPerDay, h.ElapsedTicks());
}

Host& CurrentHost() { return *host; }
AdapterKind CurrentAdapter() { return adapter; }

void DetachHost(Host& h) {
  if (host != &h) return;
  nullHost.ticks = DeliveredTicks();  // time goes on from where it was
  host = &nullHost;
}

namespace {
// The machine is on from the start, so a service called before any reset
// still finds the BIOS (and a wait still ends).
struct PowerOn {
  PowerOn() { ResetMachine(nullHost, MachineConfig{}); }
} powerOn;
}  // namespace

}  // namespace docview
