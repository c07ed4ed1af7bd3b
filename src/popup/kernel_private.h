// Pieces the swap kernel's files share: DOS and EMS calls by their register
// conventions, the interrupt-flag guards, the routine table's calls, the
// memory chain walk.
#pragma once

#include <cstdint>

#include "machine/memory_map.h"
#include "machine/pc.h"
#include "popup/popup.h"

namespace docview {

// DOS (INT 21h) with the registers given, carry clear on entry.
inline Registers Dos(Registers r) {
  r.flags &= uint16_t(~kFlagCarry);
  CallInterrupt(kDosInterrupt, r);
  return r;
}
inline Registers Dos(uint16_t ax) {
  Registers r;
  r.ax = ax;
  return Dos(r);
}

// The expanded memory manager (INT 67h); AH = 0 is success.
inline Registers Ems(Registers r) {
  CallInterrupt(kEmsInterrupt, r);
  return r;
}

// Vectors are read and set through DOS (functions 35h and 25h), as a
// program hooks interrupts.
inline FarPtr DosGetVector(uint8_t n) {
  const Registers r = CallInterruptWith(kDosInterrupt, uint16_t(0x3500 | n));
  return FarPtr{r.es, r.bx};
}

inline void DosSetVector(uint8_t n, FarPtr p) {
  CallInterruptWith(kDosInterrupt, uint16_t(0x2500 | n), 0, 0, p.off, p.seg);
}

// Interrupts held for the life of the guard, then as they were.
class InterruptsOff {
 public:
  InterruptsOff() : was_(InterruptsEnabled()) { DisableInterrupts(); }
  ~InterruptsOff() {
    if (was_) EnableInterrupts();
  }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;

 private:
  bool was_;
};

// The interrupt flag put back at the end of a software interrupt's
// handler, as its IRET would.
class KeepInterruptFlag {
 public:
  KeepInterruptFlag() : was_(InterruptsEnabled()) {}
  ~KeepInterruptFlag() { was_ ? EnableInterrupts() : DisableInterrupts(); }
  KeepInterruptFlag(const KeepInterruptFlag&) = delete;
  KeepInterruptFlag& operator=(const KeepInterruptFlag&) = delete;

 private:
  bool was_;
};

// A routine of the kernel's table, with ES = the kernel's segment.
inline bool CallRoutine(SwapKernel& k, uint16_t kernelSeg, RoutineSlot slot, Registers r = {}) {
  r.es = kernelSeg;
  r.flags &= uint16_t(~kFlagCarry);
  CallFar(k.routines[slot], r);
  return !Carry(r);
}
bool MediumSeek(SwapKernel& k, uint16_t kernelSeg, int32_t position, bool relative);
bool MediumWrite(SwapKernel& k, uint16_t kernelSeg, uint16_t seg, uint16_t off, uint16_t count);
bool MediumRead(SwapKernel& k, uint16_t kernelSeg, uint16_t seg, uint16_t off, uint16_t count);

constexpr uint16_t kBufferOffset = uint16_t(offsetof(SwapKernel, buffer));

// The memory chain from DOS's first block; `visit(mcb)` returns false to
// stop. A block whose type is neither "M" nor "Z" ends the walk too.
uint16_t FirstMcb();
template <class Visit>
void WalkMemoryChain(Visit visit) {
  uint16_t mcb = FirstMcb();
  for (int guard = 0; guard < 0xA000; ++guard) {
    uint8_t type = ReadByte(mcb, 0);
    if (type != 'M' && type != 'Z') return;
    if (!visit(mcb)) return;
    if (type == 'Z') return;
    mcb = uint16_t(mcb + ReadWord(mcb, 3) + 1);
  }
}
inline uint16_t McbOwner(uint16_t mcb) { return ReadWord(mcb, 1); }
inline uint16_t McbParagraphs(uint16_t mcb) { return ReadWord(mcb, 3); }

// Fills the routine table of a swap mode.
void ArmDiskRoutines(SwapKernel& k, bool oldDos);
void ArmEmsRoutines(SwapKernel& k);
FarPtr PopupDriverAddress();

}  // namespace docview
