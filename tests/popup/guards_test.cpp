// The viewer's guards: Ctrl+C and Ctrl-Break stop at them, critical errors
// come back as error 71, installing and removing twice changes nothing, and
// the run set-up and the exit put them up and take them down.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_files.h"
#include "popup/popup.h"
#include "startup/run_state.h"
#include "support/doc_fixture.h"
#include "support/param_names.h"
#include "support/test_pc.h"
#include "viewer/view_state.h"
#include "viewer/viewer_fixture.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

constexpr uint8_t kVectors[] = {0x09, 0x1B, 0x24};

// What the handlers found at installation saw.
struct Seen {
  int breaks = 0;
  int criticalErrors = 0;
};
Seen seen;

void CountBreak(Registers&) { ++seen.breaks; }
void FailCriticalError(Registers& r) {
  ++seen.criticalErrors;
  r.set_al(3);  // DOS's own handler: fail
}

class GuardTest : public testing::Test {
 protected:
  void SetUp() override {
    seen = {};
    SetVector(0x1B, RegisterHandler(CountBreak));
    SetVector(0x24, RegisterHandler(FailCriticalError));
    for (uint8_t n : kVectors) original.push_back(GetVector(n));
  }
  void TearDown() override { RemoveViewerGuards(); }
  void ExpectOriginalVectors() {
    for (size_t i = 0; i < std::size(kVectors); ++i)
      EXPECT_EQ(GetVector(kVectors[i]), original[i]) << "vector " << int(kVectors[i]);
  }
  // The keys the BIOS stored, as scan code << 8 | character.
  std::vector<uint16_t> BufferedKeys() {
    std::vector<uint16_t> keys;
    for (;;) {
      Registers r;
      r.ax = 0x0100;
      CallInterrupt(0x16, r);
      if (r.flags & kFlagZero) return keys;
      r.ax = 0x0000;
      CallInterrupt(0x16, r);
      keys.push_back(r.ax);
    }
  }
  TestPc pc;
  std::vector<FarPtr> original;
};

TEST_F(GuardTest, InstallingTwiceAndRemovingTwiceChangesNothing) {
  InstallViewerGuards();
  std::vector<FarPtr> guarded;
  for (uint8_t n : kVectors) guarded.push_back(GetVector(n));
  for (size_t i = 0; i < guarded.size(); ++i) EXPECT_NE(guarded[i], original[i]);
  InstallViewerGuards();
  for (size_t i = 0; i < guarded.size(); ++i) EXPECT_EQ(GetVector(kVectors[i]), guarded[i]);
  RemoveViewerGuards();
  ExpectOriginalVectors();
  // Someone hooks after the removal; a second removal leaves them be.
  const FarPtr later = RegisterHandler(CountBreak);
  SetVector(0x24, later);
  RemoveViewerGuards();
  EXPECT_EQ(GetVector(0x24), later);
}

// A second installation does not take the guard for the previous handler:
// the keys still reach the BIOS, once.
TEST_F(GuardTest, ASecondInstallKeepsTheFirstPreviousHandlers) {
  InstallBreakGuard();
  InstallBreakGuard();
  PressKey(KeyEventFor('a'));
  PressKey(KeyEventFor(3));
  EXPECT_EQ(BufferedKeys(), (std::vector<uint16_t>{0x1E61}));
  RemoveBreakGuard();
  ExpectOriginalVectors();
}

TEST_F(GuardTest, EachGuardAlone) {
  InstallCriticalErrorGuard();
  EXPECT_EQ(GetVector(0x09), original[0]);
  EXPECT_NE(GetVector(0x24), original[2]);
  InstallBreakGuard();
  RemoveCriticalErrorGuard();
  EXPECT_EQ(GetVector(0x24), original[2]);
  EXPECT_NE(GetVector(0x09), original[0]);
  EXPECT_NE(GetVector(0x1B), original[1]);
  RemoveBreakGuard();
  ExpectOriginalVectors();
}

struct KeyCase {
  const char* label;
  KeyEvent key;
  bool swallowed;
};

class BreakGuardKeys : public GuardTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(BreakGuardKeys, OnlyCtrlCStops) {
  const KeyCase& c = GetParam();
  InstallBreakGuard();
  const uint64_t eoi = EndOfInterruptCount(), acks = KeyboardAcknowledgeCount();
  PressKey(c.key);
  // Taken or passed on, the interrupt controller hears of the key once.
  EXPECT_EQ(EndOfInterruptCount(), eoi + 1);
  EXPECT_EQ(KeyboardAcknowledgeCount(), acks + (c.swallowed ? 1 : 0));
  const std::vector<uint16_t> guarded = BufferedKeys();
  RemoveBreakGuard();
  PressKey(c.key);
  const std::vector<uint16_t> unguarded = BufferedKeys();
  if (c.swallowed) {
    EXPECT_TRUE(guarded.empty());
    EXPECT_EQ(unguarded.size(), 1u);  // back to the BIOS once the guard is gone
  } else {
    EXPECT_EQ(guarded, unguarded);
  }
  EXPECT_EQ(InPort(0x61) & 0x80, 0);  // the acknowledge leaves the port as it was
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BreakGuardKeys,
    testing::Values(KeyCase{"CtrlC", KeyEventFor(3), true},
                    KeyCase{"CtrlAltC", KeyEvent{0x2E, 0, 0x2E, kShiftCtrl | kShiftAlt}, true},
                    KeyCase{"CtrlShiftC", KeyEvent{0x2E, 3, 0x2E, kShiftCtrl | kShiftLeft}, true},
                    KeyCase{"LetterC", KeyEventFor('c'), false}, KeyCase{"CapitalC", KeyEventFor('C'), false},
                    KeyCase{"AltC", KeyEvent{0x2E, 0, 0x2E, kShiftAlt}, false},
                    KeyCase{"CtrlD", KeyEventFor(4), false},
                    KeyCase{"CtrlCRelease", KeyEvent{0xAE, 3, 0x2E, kShiftCtrl}, false},
                    KeyCase{"CtrlEnter", KeyEventFor(10), false}),
    [](const testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.label); });

// The end of interrupt is sent with interrupts disabled; the flag is put
// back as it was.
TEST_F(GuardTest, AcknowledgeKeyLeavesTheInterruptFlag) {
  for (bool enabled : {true, false}) {
    if (enabled)
      EnableInterrupts();
    else
      DisableInterrupts();
    const uint64_t eoi = EndOfInterruptCount(), acks = KeyboardAcknowledgeCount();
    AcknowledgeKey();
    EXPECT_EQ(InterruptsEnabled(), enabled);
    EXPECT_EQ(EndOfInterruptCount(), eoi + 1);
    EXPECT_EQ(KeyboardAcknowledgeCount(), acks + 1);
  }
  EnableInterrupts();
}

TEST_F(GuardTest, CtrlBreakNeverReachesTheBreakHandler) {
  const KeyEvent ctrlBreak{0x46, 0, 0, kShiftCtrl};
  InstallBreakGuard();
  PressKey(ctrlBreak);
  EXPECT_EQ(seen.breaks, 0);
  RemoveBreakGuard();
  PressKey(ctrlBreak);
  EXPECT_EQ(seen.breaks, 1);
}

TEST_F(GuardTest, CriticalErrorsAreIgnoredAsError71) {
  InstallCriticalErrorGuard();
  SetLastError(kErrNone);
  Registers r;
  r.ax = 0x1A03;  // AH: a disk error, AL: whatever was there
  r.di = 2;       // drive not ready
  CallInterrupt(0x24, r);
  EXPECT_EQ(r.al(), 0);
  EXPECT_EQ(r.ah(), 0x1A);
  EXPECT_EQ(LastError(), kErrNotReady);
  EXPECT_EQ(seen.criticalErrors, 0);
  RemoveCriticalErrorGuard();
  SetLastError(kErrNone);
  CallInterrupt(0x24, r);
  EXPECT_EQ(r.al(), 3);
  EXPECT_EQ(LastError(), kErrNone);
  EXPECT_EQ(seen.criticalErrors, 1);
}

// A DOS file call on a drive that is not ready: with the guard the call
// comes back at once with error 71 and DOS's own handler never runs.
TEST(CriticalErrorGuardDos, ADriveNotReadyComesBackAs71) {
  TestPc pc;
  const std::string path = WriteTestFile({'x'}, "notready.txt");
  SetDriveNotReady(true);
  InstallCriticalErrorGuard();
  EXPECT_EQ(DosOpen(path, OpenMode::Read), -1);
  EXPECT_EQ(LastError(), kErrNotReady);
  EXPECT_EQ(DefaultHandlerRuns(0x24), 0);
  RemoveCriticalErrorGuard();
  EXPECT_EQ(DosOpen(path, OpenMode::Read), -1);
  EXPECT_NE(LastError(), kErrNotReady);
  EXPECT_EQ(DefaultHandlerRuns(0x24), 1);
  SetDriveNotReady(false);
}

TEST(BreakGuardDos, DosNeverLearnsOfACtrlBreak) {
  TestPc pc;
  const KeyEvent ctrlBreak{0x46, 0, 0, kShiftCtrl};
  InstallBreakGuard();
  PressKey(ctrlBreak);
  EXPECT_EQ(DefaultHandlerRuns(0x1B), 0);
  RemoveBreakGuard();
  PressKey(ctrlBreak);
  EXPECT_EQ(DefaultHandlerRuns(0x1B), 1);
}

// The remembered vectors are in the program's memory, with the rest of the
// viewer's state.
TEST_F(GuardTest, TheRememberedVectorsAreInTheProgramsMemory) {
  InstallViewerGuards();
  const GuardState& g = Popup().guards;
  EXPECT_EQ(g.previousKeyboard, original[0]);
  EXPECT_EQ(g.previousBreak, original[1]);
  EXPECT_EQ(g.previousCritical, original[2]);
  const uint8_t* record = reinterpret_cast<const uint8_t*>(&g);
  EXPECT_GE(record, MemPtr(0, 0));
  EXPECT_LT(record + sizeof g, MemPtr(0xA000, 0));
}

// ---- the run set-up and the exit -------------------------------------------------

TEST(GuardWiring, UpWhileTheViewerRunsDownAfterTheExit) {
  ViewerPc pc;
  pc.idleLimit = 200;
  const FarPtr previousCritical = RegisterHandler(FailCriticalError);
  SetVector(0x24, previousCritical);
  std::vector<FarPtr> before;
  for (uint8_t n : kVectors) before.push_back(GetVector(n));
  FindProgramPath(WriteDocument(NumberedDocument(1, 30)));
  int guardedWaits = 0, waits = 0;
  pc.onIdle = [&] {
    ++waits;
    bool guarded = true;
    for (size_t i = 0; i < before.size(); ++i) guarded = guarded && GetVector(kVectors[i]) != before[i];
    guardedWaits += guarded;
  };
  pc.Keys({3, key::Down, key::Esc});
  const char* argv[] = {"DOC"};
  EXPECT_EQ(ProgramMain(1, argv), 0);
  EXPECT_GT(waits, 0);
  EXPECT_EQ(guardedWaits, waits);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(GetVector(kVectors[i]), before[i]);
  EXPECT_EQ(Popup().guards.breakInstalled, 0);
  EXPECT_EQ(Popup().guards.criticalInstalled, 0);
  EXPECT_EQ(View().topLine, 2);  // Ctrl+C came to nothing, the viewer went on
}

TEST(GuardWiring, ADocumentGoneAtTheSetUpTakesThemDownAgain) {
  TestPc pc;
  std::vector<FarPtr> before;
  for (uint8_t n : kVectors) before.push_back(GetVector(n));
  const std::string path = WriteDocument(DocSpec{});
  FindProgramPath(path);
  ASSERT_EQ(std::remove(path.c_str()), 0);
  EXPECT_THROW(RunSetUp(), ProgramEnd);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(GetVector(kVectors[i]), before[i]);
  EXPECT_EQ(Popup().guards.breakInstalled, 0);
}

}  // namespace
}  // namespace docview
