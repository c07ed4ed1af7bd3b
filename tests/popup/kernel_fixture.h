// A viewer copy's kernel on the test machine: a PSP at a chosen segment,
// the kernel after it, its handlers hooked, and a pop-up target that
// records each pop-up and runs what the test asks inside it.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "dos/dos.h"
#include "popup/kernel_private.h"
#include "popup/popup.h"
#include "support/test_pc.h"

namespace docview {

class KernelTest : public testing::Test {
 protected:
  // Where the tests keep DOS's critical-error and InDOS flags when they
  // hook by hand.
  static constexpr uint16_t kFlagsSeg = 0x0050;
  static constexpr uint16_t kCritErrOff = 0x0010;
  static constexpr uint16_t kInDosOff = 0x0011;

  void SetUp() override {
    current = this;
    Start();
  }
  // The machine as reset leaves it, the viewer loaded, with its kernel as
  // the program starts it.
  void Start() {
    EnableInterrupts();
    InitSwapKernel();
    SetResidentKernelSeg(OwnKernelSeg());
  }
  void Reset(const MachineConfig& config) {
    ResetMachine(pc, config);
    Start();
  }
  static uint16_t Psp() { return uint16_t(ProgramDataSeg() - kResidentParagraphs); }
  void TearDown() override { current = nullptr; }

  // The kernel on the vectors: after a swap-out the program's data (and
  // with it the way to its own kernel) belongs to whoever runs.
  static SwapKernel& K() { return KernelAt(ResidentKernelSeg()); }

  // The hooks HookForPopup makes, set straight in the table, with the pop-up
  // target recording pop-ups.
  void HookByHand(uint16_t hotKey) {
    SwapKernel& k = K();
    k.hotKeyScan = uint8_t(hotKey);
    k.hotKeyFlags = uint8_t(hotKey >> 8);
    k.dosFlagsSegment = kFlagsSeg;
    k.critErrOffset = kCritErrOff;
    k.inDosOffset = kInDosOff;
    k.requestId = hotKey;
    k.popupTarget = RegisterHandler(RecordPopup);
    for (uint8_t n : kHookedInterrupts) {
      k.previous[HookedSlot(n)] = GetVector(n);
      SetVector(n, KernelHandler(n));
    }
  }

  void SetInDos(uint8_t v) { WriteByte(kFlagsSeg, kInDosOff, v); }
  void SetCritErr(uint8_t v) { WriteByte(kFlagsSeg, kCritErrOff, v); }

  // A tick of the clock, as the timer raises it.
  void Tick() {
    pc.AdvanceTicks(1);
    SyncClock();
  }
  static void Idle() {
    Registers r;
    CallInterrupt(0x28, r);
  }

  TestPc pc;
  int popups = 0;
  std::function<void()> insidePopup;  // runs inside each pop-up
  bool popupActiveInside = false;

 private:
  static void RecordPopup(Registers&) {
    KernelTest& t = *current;
    EnableInterrupts();  // as the viewer's entry does first
    ++t.popups;
    t.popupActiveInside = t.K().popupActive != 0;
    if (t.insidePopup) {
      auto inside = t.insidePopup;  // a pop-up inside may clear it
      inside();
    }
  }
  static inline KernelTest* current = nullptr;
};

}  // namespace docview
