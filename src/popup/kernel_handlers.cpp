// The kernel's interrupt handlers: the hot key makes a pop-up request, the
// timer and DOS idle serve it when DOS and the BIOS are free, the BIOS
// services count themselves busy, and other programs may ask through the
// request interrupt. Hooking them all for a pop-up.
#include <cstring>

#include "dos/dos_files.h"
#include "popup/kernel_private.h"
#include "popup/popup.h"

namespace docview {

namespace {

constexpr uint16_t kHotKeyWindow = 18;  // about a second of ticks

SwapKernel& Resident() { return KernelAt(ResidentKernelSeg()); }
FarPtr Previous(const SwapKernel& k, uint8_t interrupt) { return k.previous[HookedSlot(interrupt)]; }
bool DosFlagSet(const SwapKernel& k, uint16_t off) { return ReadByte(k.dosFlagsSegment, off) != 0; }

void CountBusy(SwapKernel& k, int delta) {
  InterruptsOff off;
  k.biosBusy = uint8_t(k.biosBusy + delta);
}

// A BIOS (or absolute disk) service called with the kernel counting it busy.
void Accounted(uint8_t interrupt, Registers& r) {
  SwapKernel& k = Resident();
  CountBusy(k, 1);
  CallFar(Previous(k, interrupt), r);
  CountBusy(k, -1);
}

void VideoService(Registers& r) { Accounted(kVideoInterrupt, r); }
void DiskService(Registers& r) { Accounted(kDiskInterrupt, r); }
void SerialService(Registers& r) { Accounted(kSerialInterrupt, r); }
void PrinterService(Registers& r) { Accounted(kPrinterInterrupt, r); }

// Absolute disk read and write leave the flags on the stack for the caller
// to pop; the kernel keeps them in its scratch word on the way through.
void AbsoluteRead(Registers& r) {
  Accounted(kAbsoluteReadInterrupt, r);
  Resident().flagsSave25 = r.flags;
}
void AbsoluteWrite(Registers& r) {
  Accounted(kAbsoluteWriteInterrupt, r);
  Resident().flagsSave26 = r.flags;
}

// Waiting for a key is polling, so the BIOS is busy only while it looks.
// Each look runs with interrupts held: a tick that comes while the BIOS
// looks (on this machine the wait itself happens inside the look) is taken
// just after it, with the BIOS free, as nearly every tick is on a PC.
void KeyboardService(Registers& r) {
  SwapKernel& k = Resident();
  uint8_t function = r.ah();
  if (function != 0x00 && function != 0x10) return Accounted(kKeyboardServiceInterrupt, r);
  // Taken once: a pop-up served during the wait may remove this copy, and
  // the wait then goes on to the handler it started with.
  const FarPtr previous = Previous(k, kKeyboardServiceInterrupt);
  KeepInterruptFlag iret;
  EnableInterrupts();
  for (;;) {
    Registers look = r;
    look.set_ah(uint8_t(function + 1));
    bool keyThere;
    {
      InterruptsOff held;
      CountBusy(k, 1);
      CallFar(previous, look);
      CountBusy(k, -1);
      keyThere = (look.flags & kFlagZero) == 0;
    }
    if (keyThere) break;
  }
  CountBusy(k, 1);
  CallFar(previous, r);
  CountBusy(k, -1);
}

void DosService(Registers& r) { CallFar(Previous(Resident(), kDosInterrupt), r); }

}  // namespace

TickAction DecideTick(const TickState& s) {
  if (s.requestTicks == 0) return TickAction::PassOn;
  if (s.popupActive) return TickAction::Drop;
  if (s.biosBusy || s.critErr || s.inDos) return TickAction::CountDown;
  return TickAction::Serve;
}

void HotKeyInterrupt(Registers& r) {
  SwapKernel& k = Resident();
  EnableInterrupts();
  uint8_t code = InPort(kKeyboardDataPort);
  uint8_t shifts = ReadByte(kBiosSeg, kBdaShiftState) & 0x0F;  // the lock states play no part
  if (code != k.hotKeyScan || shifts != k.hotKeyFlags) {
    DisableInterrupts();
    CallFar(Previous(k, kKeyboardInterrupt), r);
    return;
  }
  AcknowledgeKey();  // consumed: it never reaches the BIOS
  k.requestTicks = kHotKeyWindow;
  k.requestCode = 0;
}

void TimerTick(Registers& r) {
  SwapKernel& k = Resident();
  FarPtr previous = Previous(k, kTimerInterrupt);
  if (k.timerNesting != 0) return CallFar(previous, r);
  k.timerNesting = uint8_t(k.timerNesting + 1);
  TickState s{k.requestTicks, k.popupActive != 0, k.biosBusy != 0, DosFlagSet(k, k.critErrOffset),
              DosFlagSet(k, k.inDosOffset)};
  switch (DecideTick(s)) {
    case TickAction::PassOn:
      break;
    case TickAction::Drop:
      k.requestTicks = 0;
      break;
    case TickAction::CountDown:
      k.requestTicks = uint16_t(k.requestTicks - 1);
      break;
    case TickAction::Serve:
      CallFar(previous, r);
      EnableInterrupts();  // the previous handler's return, with interrupts on in its flags
      DisableInterrupts();
      k.popupActive = 0xFF;
      k.requestTicks = 0;
      CallFar(k.popupTarget, r);
      DisableInterrupts();
      k.popupActive = 0;
      k.timerNesting = uint8_t(k.timerNesting - 1);
      return;
  }
  DisableInterrupts();
  k.timerNesting = uint8_t(k.timerNesting - 1);
  CallFar(previous, r);
}

void DosIdleInterrupt(Registers& r) {
  SwapKernel& k = Resident();
  FarPtr previous = Previous(k, kDosIdleInterrupt);
  KeepInterruptFlag iret;
  if (k.requestTicks == 0) return CallFar(previous, r);
  EnableInterrupts();
  if (k.popupActive || DosFlagSet(k, k.critErrOffset)) return CallFar(previous, r);
  CallFar(previous, r);
  {
    InterruptsOff off;
    k.requestTicks = 0;
  }
  k.popupActive = 0xFF;
  CallFar(k.popupTarget, r);
  k.popupActive = 0;
}

void RequestInterruptHandler(Registers& r) {
  SwapKernel& k = Resident();
  if (r.ax != k.requestId) {
    FarPtr previous = Previous(k, kRequestInterrupt);
    if (previous.seg != 0) CallFar(previous, r);  // nobody before: answered here
    return;
  }
  r.dx = 0;
  InterruptsOff off;
  if (k.requestTicks == 0) {
    k.requestTicks = r.cx;
    k.requestCode = r.bx;
    r.dx = 0xFFFF;
  }
}

FarPtr KernelHandler(uint8_t interrupt) {
  // clang-format off
  switch (interrupt) {
    case kTimerInterrupt: return RegisterHandler(TimerTick);
    case kKeyboardInterrupt: return RegisterHandler(HotKeyInterrupt);
    case kVideoInterrupt: return RegisterHandler(VideoService);
    case kDiskInterrupt: return RegisterHandler(DiskService);
    case kSerialInterrupt: return RegisterHandler(SerialService);
    case kKeyboardServiceInterrupt: return RegisterHandler(KeyboardService);
    case kPrinterInterrupt: return RegisterHandler(PrinterService);
    case kDosInterrupt: return RegisterHandler(DosService);
    case kAbsoluteReadInterrupt: return RegisterHandler(AbsoluteRead);
    case kAbsoluteWriteInterrupt: return RegisterHandler(AbsoluteWrite);
    case kDosIdleInterrupt: return RegisterHandler(DosIdleInterrupt);
    case kRequestInterrupt: return RegisterHandler(RequestInterruptHandler);
    default: return FarPtr{};
  }
  // clang-format on
}

uint16_t FindCriticalErrorFlag(FarPtr inDos, uint8_t dosMajor, uint8_t dosMinor) {
  if (dosMajor > 3 || (dosMajor == 3 && dosMinor >= 10)) return uint16_t(inDos.off - 1);
  // Older DOS: the flag is the operand of the compare that comes just
  // before DOS's own INT 28h.
  for (uint32_t at = 7; at + 1 < 0x10000; ++at) {
    if (ReadByte(inDos.seg, uint16_t(at)) == 0xCD &&
        ReadByte(inDos.seg, uint16_t(at + 1)) == kDosIdleInterrupt &&
        ReadByte(inDos.seg, uint16_t(at - 7)) == 0x80 && ReadByte(inDos.seg, uint16_t(at - 6)) == 0x3E) {
      return ReadWord(inDos.seg, uint16_t(at - 5));
    }
  }
  return 0;
}

void SetPopupEntry(FarPtr entry) {
  SwapKernel& k = OwnKernel();
  k.driverEntry = entry;
  if (k.swapMode == kSwapNone) k.popupTarget = entry;
}

namespace {

void Hook(SwapKernel& k, uint8_t interrupt) {
  k.previous[HookedSlot(interrupt)] = DosGetVector(interrupt);
  DosSetVector(interrupt, KernelHandler(interrupt));
}

}  // namespace

bool KernelHandlersHooked() {
  // The handlers are one piece of code for every copy: a second kernel on
  // the vectors would chain to itself.
  bool hooked = false;
  for (uint8_t n : kHookedInterrupts) hooked = hooked || GetVector(n) == KernelHandler(n);
  return hooked;
}

int16_t HookForPopup(uint16_t hotKey, std::string_view identBuffer) {
  uint16_t kernelSeg = OwnKernelSeg();
  SwapKernel& k = KernelAt(kernelSeg);
  if (k.previous[HookedSlot(kDosInterrupt)].off != kNotHooked) {
    SetLastError(kErrAlreadyHooked);
    return kPopupFailure;
  }
  // Another viewer resident counts as a copy found.
  if (KernelHandlersHooked() || FindResidentCopy(identBuffer) != 0) {
    SetLastError(kErrAlreadyResident);
    return kPopupFailure;
  }
  k.hotKeyScan = uint8_t(hotKey);
  k.hotKeyFlags = uint8_t(hotKey >> 8);
  k.popupTarget = k.swapMode == kSwapNone ? FarPtr(k.driverEntry) : PopupDriverAddress();
  Registers q = Dos(0x3400);
  k.dosFlagsSegment = q.es;
  k.inDosOffset = q.bx;
  Registers v = Dos(0x3000);
  k.critErrOffset = FindCriticalErrorFlag(FarPtr{q.es, q.bx}, v.al(), v.ah());
  SetResidentKernelSeg(kernelSeg);
  // The keyboard comes last: from then on a hot key can make a request.
  for (uint8_t n : {kTimerInterrupt, kVideoInterrupt, kDiskInterrupt, kSerialInterrupt,
                    kKeyboardServiceInterrupt, kPrinterInterrupt, kDosInterrupt, kAbsoluteReadInterrupt,
                    kAbsoluteWriteInterrupt, kDosIdleInterrupt, kKeyboardInterrupt})
    Hook(k, n);
  if (k.swapMode != kSwapNone) Hook(k, kRequestInterrupt);
  SetLastError(kErrNone);
  return kPopupSuccess;
}

}  // namespace docview
