// The keyboard: interrupt 9 fills the BIOS buffer, interrupt 16h empties it.
//
// A key press (PressKey) latches its event beside port 60h and raises
// interrupt 9; the BIOS handler reads the make code from the port and stores
// character and scan code in the 16-entry ring at 0040:001E, as a real BIOS
// does, so a program that hooks interrupt 9 can see or swallow keys first.
#include "machine/bios.h"
#include "machine/pc.h"

namespace docview {

namespace {

constexpr uint16_t kBufferStart = kBdaKbdBuffer;
constexpr uint16_t kBufferEnd = kBdaKbdBuffer + 32;
constexpr uint8_t kScrollLockMake = 0x46;  // Ctrl+Break comes as Ctrl + this key

KeyEvent latched;
IdleWatch pollWatch;
uint64_t keysReachingBios = 0;

uint16_t Next(uint16_t at) { return at + 2 >= kBufferEnd ? kBufferStart : uint16_t(at + 2); }

bool BufferEmpty() { return ReadWord(kBiosSeg, kBdaKbdHead) == ReadWord(kBiosSeg, kBdaKbdTail); }

void StoreKey(uint16_t word) {
  uint16_t tail = ReadWord(kBiosSeg, kBdaKbdTail);
  uint16_t next = Next(tail);
  if (next == ReadWord(kBiosSeg, kBdaKbdHead)) return;  // full: the key is lost
  WriteWord(kBiosSeg, tail, word);
  WriteWord(kBiosSeg, kBdaKbdTail, next);
}

uint16_t PeekKey() { return ReadWord(kBiosSeg, ReadWord(kBiosSeg, kBdaKbdHead)); }

uint16_t TakeKey() {
  uint16_t head = ReadWord(kBiosSeg, kBdaKbdHead);
  uint16_t word = ReadWord(kBiosSeg, head);
  WriteWord(kBiosSeg, kBdaKbdHead, Next(head));
  return word;
}

// Waits for a key, sleeping in the host between looks. The BIOS enables
// interrupts while it waits (the keys come by interrupt 9); the caller's
// flag comes back with the return.
uint16_t WaitKey() {
  const bool wasEnabled = InterruptsEnabled();
  EnableInterrupts();
  for (;;) {
    SyncAndPoll();
    if (!BufferEmpty()) break;
    SleepForKey();
  }
  Disarm(pollWatch);
  if (!wasEnabled) DisableInterrupts();
  return TakeKey();
}

// Reports whether a key is waiting (ZF clear, AX = the key) without taking it.
void CheckKey(Registers& r) {
  SyncAndPoll();
  if (BufferEmpty() && IdleIfRepeated(pollWatch, true)) CurrentHost().PollInput();
  if (BufferEmpty()) {
    r.flags |= kFlagZero;
    return;
  }
  Disarm(pollWatch);
  r.flags &= uint16_t(~kFlagZero);
  r.ax = PeekKey();
}

}  // namespace

const KeyEvent& LatchedKey() { return latched; }
uint64_t KeysReachingBios() { return keysReachingBios; }
void LatchKey(const KeyEvent& k) { latched = k; }

void ResetKeyboardBios() {
  latched = {};
  pollWatch = {};
  keysReachingBios = 0;
  WriteWord(kBiosSeg, kBdaKbdHead, kBufferStart);
  WriteWord(kBiosSeg, kBdaKbdTail, kBufferStart);
  WriteByte(kBiosSeg, kBdaShiftState, 0);
}

// INT 9: the keyboard controller has a byte on port 60h.
void KeyboardHardwareInterrupt(Registers&) {
  ++keysReachingBios;
  uint8_t code = InPort(kKeyboardDataPort);
  if ((code & 0x80) == 0) {  // releases carry bit 7 and store nothing
    uint8_t shifts = ReadByte(kBiosSeg, kBdaShiftState);
    if (code == kScrollLockMake && (shifts & kShiftCtrl)) {
      StoreKey(0x0000);
      Registers r;
      CallInterrupt(kBreakInterrupt, r);
    } else if (latched.ascii != 0 || latched.biosScan != 0) {
      StoreKey(uint16_t((latched.biosScan << 8) | latched.ascii));
    }
  }
  OutPort(kInterruptControllerPort, kEndOfInterrupt);
}

// INT 16h: keyboard services.
void KeyboardInterrupt(Registers& r) {
  switch (r.ah()) {
    case 0x00:
    case 0x10:
      r.ax = WaitKey();
      break;
    case 0x01:
    case 0x11:
      CheckKey(r);
      break;
    case 0x02:
      r.set_al(ReadByte(kBiosSeg, kBdaShiftState));
      break;
    case 0x12:
      r.set_al(ReadByte(kBiosSeg, kBdaShiftState));
      r.set_ah(0);
      break;
    default:
      break;
  }
}

}  // namespace docview
