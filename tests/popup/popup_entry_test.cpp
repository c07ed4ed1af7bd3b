// PopupEntry and PopDown alone: what an activation runs with, what the
// interrupted program gets back, and the activations it refuses.
#include <gtest/gtest.h>

#include "machine/memory_map.h"
#include "popup/popup.h"
#include "support/dos_calls.h"
#include "support/test_pc.h"
#include "sys/own_stack.h"

namespace docview {
namespace {

struct Inside {
  int runs = 0;
  uint16_t dataSeg = 0, psp = 0;
  bool onOwnStack = false;
  bool interruptsEnabled = false;
  const void* stackAt = nullptr;
  int afterPopDown = 0;
};
Inside inside;

void DeepThenPopDown(int n) {
  if (n > 0) return DeepThenPopDown(n - 1);
  PopDown();
  ++inside.afterPopDown;
}

// Stands for the run set-up: notes what it runs with and pops down from
// deep inside.
void NotingRunSetUp() {
  char here = 0;
  ++inside.runs;
  inside.dataSeg = ProgramDataSeg();
  inside.psp = Dos(0x5100).bx;
  inside.onOwnStack = OnOwnStack();
  inside.interruptsEnabled = InterruptsEnabled();
  inside.stackAt = &here;
  DeepThenPopDown(50);
}

class PopupEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inside = {};
    // The viewer loaded at reset is the copy; its kernel is the resident one.
    viewerData = ProgramDataSeg();
    viewerPsp = Dos(0x5100).bx;
    InitSwapKernel();
    SetResidentKernelSeg(OwnKernelSeg());
    SetPopupRunSetUp(NotingRunSetUp);
    // The interrupted program: another process, DTA and data segment.
    Dos(0x5000, kShellPsp);
    Dos(0x1A00, 0, 0, 0x0067, 0x2345);
    SetProgramDataSeg(0x3456);
    DisableInterrupts();
  }
  void TearDown() override { EnableInterrupts(); }

  void MarkCopyResident() {
    SetProgramDataSeg(viewerData);
    MarkResident();
    SetProgramDataSeg(0x3456);
  }

  void ExpectInterruptedProgramBack() {
    EXPECT_EQ(Dos(0x5100).bx, kShellPsp);
    const Registers dta = Dos(0x2F00);
    EXPECT_EQ(dta.es, 0x2345);
    EXPECT_EQ(dta.bx, 0x0067);
    EXPECT_EQ(ProgramDataSeg(), 0x3456);
    EXPECT_FALSE(InterruptsEnabled());
  }

  TestPc pc;
  uint16_t viewerData = 0, viewerPsp = 0;
};

TEST_F(PopupEntryTest, BeforeGoingResidentItReturnsAtOnce) {
  Registers r;
  r.ax = 0x1234;
  PopupEntry(r);
  EXPECT_EQ(inside.runs, 0);
  EXPECT_EQ(r.ax, 0x1234);
  ExpectInterruptedProgramBack();
}

TEST_F(PopupEntryTest, AnActivationRunsAsTheCopyAndPopsDownToTheInterruptedProgram) {
  MarkCopyResident();
  Registers r;
  r.ax = 0x1234;
  r.si = 0x5678;
  PopupEntry(r);
  EXPECT_EQ(inside.runs, 1);
  EXPECT_EQ(inside.dataSeg, viewerData);
  EXPECT_EQ(inside.psp, viewerPsp);
  EXPECT_TRUE(inside.onOwnStack);
  EXPECT_TRUE(inside.interruptsEnabled);
  EXPECT_EQ(inside.afterPopDown, 0) << "PopDown returned into the activation";
  EXPECT_EQ(r.ax, 0x1234);
  EXPECT_EQ(r.si, 0x5678);
  EXPECT_FALSE(OnOwnStack());
  ExpectInterruptedProgramBack();
}

TEST_F(PopupEntryTest, EveryActivationStartsOnAFreshStack) {
  MarkCopyResident();
  Registers r;
  PopupEntry(r);
  const void* first = inside.stackAt;
  PopupEntry(r);
  EXPECT_EQ(inside.runs, 2);
  EXPECT_EQ(inside.stackAt, first);
  ExpectInterruptedProgramBack();
}

TEST_F(PopupEntryTest, ARemovalRequestRunsNoSetUp) {
  MarkCopyResident();
  KernelAt(ResidentKernelSeg()).requestCode = 1;
  Registers r;
  PopupEntry(r);
  EXPECT_EQ(inside.runs, 0);
  ExpectInterruptedProgramBack();
}

TEST_F(PopupEntryTest, PopDownOutsideAnActivationDoesNothing) {
  PopDown();
  ExpectInterruptedProgramBack();
}

}  // namespace
}  // namespace docview
