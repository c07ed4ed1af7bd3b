// The machine core: memory image, interrupt vectors, I/O ports, the host.
//
// Addresses are real-mode segment:offset pairs folded into one 1 MiB image
// (wrapping at the top as an 8086 does). A registered C++ handler owns a
// far address in the ROM segment; the vector table holds plain far
// pointers, so code hooks a vector by writing it and chains by calling the
// pointer it found, exactly as a DOS program does.
#include "machine/pc.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <deque>

#include "machine/bios.h"
#include "machine/quiet_host.h"

namespace docview {

namespace {

// Static storage: the image is plain bytes and is cleared by ResetMachine.
// Whole pages, so that clearing looks only at the pages in use rather than
// writing a megabyte of zeros: a new process then touches only the pages it
// uses (writing them all took most of the program's start-up). Page-aligned
// is paragraph-aligned too, as the records placed in it (memory_map.h) need.
constexpr size_t kPageBytes = 4096;
alignas(kPageBytes) std::array<uint8_t, kMemorySize> memory;

// The pages in use (those the kernel has in memory) are cleared in place:
// handing them back made the next reset fault each one in again, which cost
// more (a start resets the machine four times), and looking whether a page
// is clear before clearing it costs more than clearing it.
void ClearMemory() {
  static unsigned char resident[kMemorySize / kPageBytes];
  if (::sysconf(_SC_PAGESIZE) != long(kPageBytes) || ::mincore(memory.data(), memory.size(), resident) != 0) {
    memory.fill(0);
    return;
  }
  for (size_t i = 0; i < sizeof resident; ++i) {
    uint8_t* page = memory.data() + i * kPageBytes;
    if ((resident[i] & 1) != 0) std::memset(page, 0, kPageBytes);
  }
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

QuietHost standIn;  // time passes on it, so waits still end
Host* host = &standIn;

uint8_t port61 = 0;
uint64_t endOfInterrupts = 0;
uint64_t acknowledges = 0;

// The interrupt-enable flag, and the hardware interrupts raised while it
// was clear, in the order they came: keys, and every tick among them.
bool interruptsEnabled = true;
struct HeldInterrupt {
  bool tick;
  KeyEvent key;
};
std::deque<HeldInterrupt> held;

// Handlers are found by linear address, so any segment:offset pair that
// names a handler's place calls it.
InterruptHandler HandlerAt(FarPtr p) {
  const uint32_t base = (uint32_t(kRomSeg) << 4) + kHandlerBase;
  const uint32_t at = p.Linear() & (kMemorySize - 1);
  if (at < base) return nullptr;
  const uint32_t rel = at - base;
  if (rel % kHandlerStep != 0) return nullptr;
  size_t i = rel / kHandlerStep;
  return i < handlerCount ? handlers[i] : nullptr;
}

constexpr uint8_t kFarJump = 0xEA;
constexpr int kMaxJumps = 8;  // a chain of stubs longer than this is taken as a loop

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

Registers CallInterruptWith(uint8_t n, uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t ds,
                            uint16_t es) {
  Registers r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  r.ds = ds;
  r.es = es;
  CallInterrupt(n, r);
  return r;
}

void CallFar(FarPtr p, Registers& r) {
  for (int jumps = 0; jumps <= kMaxJumps; ++jumps) {
    if (InterruptHandler fn = HandlerAt(p)) return fn(r);
    if (ReadByte(p.seg, p.off) != kFarJump) return;
    p = FarPtr{ReadWord(p.seg, uint16_t(p.off + 3)), ReadWord(p.seg, uint16_t(p.off + 1))};
  }
}

// ---- the interrupt-enable flag --------------------------------------------------

namespace {

void DeliverKey(const KeyEvent& k) {
  uint8_t locks = ReadByte(kBiosSeg, kBdaShiftState) & 0xF0;
  WriteByte(kBiosSeg, kBdaShiftState, uint8_t(locks | (k.shiftState & 0x0F)));
  LatchKey(k);
  Registers r;
  CallInterrupt(kKeyboardInterrupt, r);
  // The key and its shifts are released again; the lock toggles stay.
  WriteByte(kBiosSeg, kBdaShiftState, uint8_t(ReadByte(kBiosSeg, kBdaShiftState) & 0xF0));
}

// Runs a hardware interrupt as the CPU takes it: the flag clear for the
// handler, and as it was afterwards (which delivers what came meanwhile).
// A handler left by an exception gives the flag back as its return would.
void TakeHardwareInterrupt(const HeldInterrupt& h) {
  struct Restore {
    ~Restore() { interruptsEnabled = true; }
  } restore;
  interruptsEnabled = false;
  if (h.tick) {
    Registers r;
    CallInterrupt(kTimerInterrupt, r);
  } else {
    DeliverKey(h.key);
  }
  EnableInterrupts();
}

void RaiseHardwareInterrupt(const HeldInterrupt& h) {
  if (!interruptsEnabled) {
    held.push_back(h);
    return;
  }
  TakeHardwareInterrupt(h);
}

}  // namespace

void DisableInterrupts() { interruptsEnabled = false; }

void EnableInterrupts() {
  interruptsEnabled = true;
  // Each is taken off the queue before it runs: a handler that sets the
  // flag again delivers the next one itself, still in order.
  while (interruptsEnabled && !held.empty()) {
    const HeldInterrupt h = held.front();
    held.pop_front();
    TakeHardwareInterrupt(h);
  }
}

bool InterruptsEnabled() { return interruptsEnabled; }

void RaiseTimerInterrupt() { RaiseHardwareInterrupt(HeldInterrupt{true, {}}); }

// ---- ports --------------------------------------------------------------

uint8_t InPort(uint16_t port) {
  uint8_t v = 0xFF;  // an unconnected port reads as all ones
  if (VideoPortIn(port, v)) return v;
  // clang-format off
  switch (port) {
    case kKeyboardDataPort: return LatchedKey().makeCode;
    case kKeyboardControlPort: return port61;
    default: return v;
  }
  // clang-format on
}

void OutPort(uint16_t port, uint8_t v) {
  if (VideoPortOut(port, v)) return;
  if (port == kKeyboardControlPort) {
    if ((port61 & kKeyboardAcknowledge) != 0 && (v & kKeyboardAcknowledge) == 0) ++acknowledges;
    port61 = v;
  }
  if (port == kInterruptControllerPort && v == kEndOfInterrupt) ++endOfInterrupts;
}

uint64_t EndOfInterruptCount() { return endOfInterrupts; }
uint64_t KeyboardAcknowledgeCount() { return acknowledges; }

// ---- keyboard -----------------------------------------------------------

void PressKey(const KeyEvent& k) { RaiseHardwareInterrupt(HeldInterrupt{false, k}); }

// ---- the machine ----------------------------------------------------------

namespace {

void LayOutBiosData() {
  WriteWord(kBiosSeg, 0x0013, 640);                 // conventional memory in KiB
  WriteWord(kBiosSeg, 0x0080, kBdaKbdBuffer);       // keyboard buffer start
  WriteWord(kBiosSeg, 0x0082, kBdaKbdBuffer + 32);  // and end
}

void InstallVectors() {
  // The BIOS and DOS vectors point at an IRET until their services take
  // them; from 60h on the vectors are the programs' to take and stay
  // 0000:0000 until one does, so that a program can tell whether another
  // has set one (the companion's 8Ah, a resident copy's request interrupt).
  // 67h is expanded memory's place.
  for (int n = 0; n < 256; ++n) SetVector(uint8_t(n), n < 0x60 || n == kEmsInterrupt ? kDummyIret : FarPtr{});
  WriteByte(kDummyIret.seg, kDummyIret.off, 0xCF);
  SetVector(kTimerInterrupt, RegisterHandler(TimerInterrupt));
  SetVector(kKeyboardInterrupt, RegisterHandler(KeyboardHardwareInterrupt));
  SetVector(kVideoInterrupt, RegisterHandler(VideoInterrupt));
  SetVector(kKeyboardServiceInterrupt, RegisterHandler(KeyboardInterrupt));
  SetVector(kClockInterrupt, RegisterHandler(ClockInterrupt));
  SetVector(kDiskInterrupt, RegisterHandler(DiskBiosInterrupt));
  SetVector(kSerialInterrupt, RegisterHandler(SerialBiosInterrupt));
  SetVector(kPrinterInterrupt, RegisterHandler(PrinterBiosInterrupt));
}

}  // namespace

void ResetMachineCore(Host& h, const MachineConfig& config) {
  ClearMemory();
  host = &h;
  port61 = 0;
  endOfInterrupts = 0;
  acknowledges = 0;
  interruptsEnabled = true;
  held.clear();
  for (size_t i = 0; i < handlerCount; ++i)
    WriteByte(kRomSeg, uint16_t(kHandlerBase + i * kHandlerStep), 0xCF);
  InstallVectors();
  LayOutBiosData();
  ResetKeyboardBios();
  ResetVideoBios(config, h.MaxRows());
  ResetClockBios(config.startTicks % kTicksPerDay, h.ElapsedTicks());
}

Host& CurrentHost() { return *host; }

void DetachHost(Host& h) {
  if (host != &h) return;
  standIn.SetTicks(DeliveredTicks());  // time goes on from where it was
  host = &standIn;
}

namespace {
// The machine is on from the start, so a service called before any reset
// still finds the BIOS (and a wait still ends).
struct PowerOn {
  PowerOn() { ResetMachineCore(standIn, MachineConfig{}); }
} powerOn;
}  // namespace

}  // namespace docview
