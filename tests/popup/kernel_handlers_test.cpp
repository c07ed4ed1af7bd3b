// The kernel's handlers: the hot key, the request's window, which of timer
// and DOS idle serves it, the BIOS services counted busy, the request
// interrupt.
#include <gtest/gtest.h>

#include <string>

#include "dos/dos.h"
#include "kernel_fixture.h"
#include "support/param_names.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// Drives the kernel's interrupt handlers on a simulated machine and checks what they leave in the
// kernel record. HookByHand puts the kernel on the vectors; a key press or a call of the request
// interrupt then opens a request lasting a number of ticks, and Tick and Idle are the two chances
// to serve it. The fixture counts pop-ups in popups and runs insidePopup while one is up, so a
// case can sample state that is gone again afterwards. Cases that watch what the kernel passes on
// put their own handler into its previous table, after HookByHand.
constexpr uint16_t kCtrlAltD = 0x0C20;
// Equal to the low byte of kCtrlAltD; the high byte, 0x0C, holds the Ctrl and Alt bits.
constexpr uint8_t kDMake = 0x20;

// The BIOS key buffer is a ring, so equal head and tail mean that no key is waiting.
bool BiosBufferEmpty() { return ReadWord(kBiosSeg, kBdaKbdHead) == ReadWord(kBiosSeg, kBdaKbdTail); }

void PressD(uint8_t shifts) { PressKey(KeyEvent{kDMake, 0, kDMake, shifts}); }

// ---- the hot key -----------------------------------------------------------

struct HotKeyCase {
  const char* name;
  uint8_t makeCode;
  uint8_t shifts;
  uint8_t locks;  // lock bits already on in the shift-state byte
  bool match;
};

class HotKeyCases : public KernelTest, public testing::WithParamInterface<HotKeyCase> {};

// The lock bits lie in the high half of the shift-state byte and must be masked off before the
// comparison, while an extra Shift key must still spoil the match. With 0xF0 set, Ctrl+Alt+D is
// still the hot key; with the left Shift added it is not.
TEST_P(HotKeyCases, MatchesExactlyTheShiftsWhateverTheLocks) {
  const HotKeyCase& c = GetParam();
  HookByHand(kCtrlAltD);
  WriteByte(kBiosSeg, kBdaShiftState, c.locks);
  // Both counters run on from earlier activity, so the checks compare differences.
  uint64_t acks = KeyboardAcknowledgeCount(), eois = EndOfInterruptCount();
  PressKey(KeyEvent{c.makeCode, 0, c.makeCode, c.shifts});
  EXPECT_EQ(EndOfInterruptCount(), eois + 1);  // by the kernel, or by the BIOS it passed the key to
  if (c.match) {
    EXPECT_EQ(K().requestTicks, 18);
    EXPECT_EQ(K().requestCode, 0);
    EXPECT_EQ(KeyboardAcknowledgeCount(), acks + 1);
    EXPECT_TRUE(BiosBufferEmpty());  // the key never reaches the running program
  } else {
    EXPECT_EQ(K().requestTicks, 0);
    EXPECT_FALSE(BiosBufferEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HotKeyCases,
    testing::Values(HotKeyCase{"Exact", kDMake, kShiftCtrl | kShiftAlt, 0, true},
                    HotKeyCase{"ExtraLeftShift", kDMake, kShiftCtrl | kShiftAlt | kShiftLeft, 0, false},
                    HotKeyCase{"ExtraRightShift", kDMake, kShiftCtrl | kShiftAlt | kShiftRight, 0, false},
                    HotKeyCase{"CtrlOnly", kDMake, kShiftCtrl, 0, false},
                    HotKeyCase{"NoShift", kDMake, 0, 0, false},
                    HotKeyCase{"OtherKey", 0x2F, kShiftCtrl | kShiftAlt, 0, false},
                    HotKeyCase{"CapsLockOn", kDMake, kShiftCtrl | kShiftAlt, 0x40, true},
                    HotKeyCase{"NumLockOn", kDMake, kShiftCtrl | kShiftAlt, 0x20, true},
                    HotKeyCase{"AllLocksOn", kDMake, kShiftCtrl | kShiftAlt, 0xF0, true}),
    [](const auto& info) { return std::string(info.param.name); });

using KernelHandlers = KernelTest;

// The hot key overwrites a pending request, window and code alike: 3 ticks and code 1 become 18
// and 0. The request interrupt behaves the other way round and refuses while something is pending.
TEST_F(KernelHandlers, HotKeyRestartsAPendingRequestAsItsOwn) {
  HookByHand(kCtrlAltD);
  K().requestTicks = 3;
  K().requestCode = 1;
  PressD(kShiftCtrl | kShiftAlt);
  EXPECT_EQ(K().requestTicks, 18);
  EXPECT_EQ(K().requestCode, 0);
}

// ---- the timer's decision ------------------------------------------------------

struct TickCase {
  const char* name;
  // In order: ticks left in the window, pop-up active, BIOS busy, critical error flag, InDOS flag.
  TickState state;
  TickAction action;
};

// DecideTick works on the state it is handed, so these cases need no kernel fixture.
class TickCases : public testing::TestWithParam<TickCase> {};

TEST_P(TickCases, Decides) { EXPECT_EQ(DecideTick(GetParam().state), GetParam().action); }

// The cases fix the order of the tests. Zero ticks passes on whatever else is set; an active
// pop-up then drops the request even if something is busy as well; after that one busy source is
// enough to count down. A count of 1 is still served, so the last tick of the window is usable.
INSTANTIATE_TEST_SUITE_P(
    Requests, TickCases,
    testing::Values(TickCase{"NoRequest", {0, false, false, false, false}, TickAction::PassOn},
                    TickCase{"NoRequestAllBusy", {0, true, true, true, true}, TickAction::PassOn},
                    TickCase{"Free", {18, false, false, false, false}, TickAction::Serve},
                    TickCase{"LastTick", {1, false, false, false, false}, TickAction::Serve},
                    TickCase{"PopupUp", {18, true, false, false, false}, TickAction::Drop},
                    TickCase{"PopupUpAndBusy", {5, true, true, false, true}, TickAction::Drop},
                    TickCase{"BiosBusy", {18, false, true, false, false}, TickAction::CountDown},
                    TickCase{"CritErr", {18, false, false, true, false}, TickAction::CountDown},
                    TickCase{"InDos", {18, false, false, false, true}, TickAction::CountDown}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- serving ----------------------------------------------------------------------

TEST_F(KernelHandlers, FreeMachineServesAtTheTickAfterThePreviousHandler) {
  HookByHand(kCtrlAltD);
  uint32_t countInside = 0;
  insidePopup = [&] { countInside = ReadDword(kBiosSeg, kBdaTicks); };
  PressD(kShiftCtrl | kShiftAlt);
  uint32_t before = ReadDword(kBiosSeg, kBdaTicks);
  Tick();
  EXPECT_EQ(popups, 1);
  EXPECT_TRUE(popupActiveInside);
  EXPECT_EQ(countInside, before + 1);  // the BIOS counted the tick first
  // The request and both markers must be back at zero, or the next tick would serve again or take
  // a pop-up to be still up.
  EXPECT_EQ(K().requestTicks, 0);
  EXPECT_EQ(K().popupActive, 0);
  EXPECT_EQ(K().timerNesting, 0);
  Tick();
  EXPECT_EQ(popups, 1);
}

TEST_F(KernelHandlers, InDosTimerDeclinesAndIdleServes) {
  HookByHand(kCtrlAltD);
  // Starts at a value no count can have, so the check fails if the pop-up never runs.
  int idleRunsInside = -1;
  insidePopup = [&] { idleRunsInside = DefaultHandlerRuns(0x28); };
  int idleRuns = DefaultHandlerRuns(0x28);
  SetInDos(1);
  PressD(kShiftCtrl | kShiftAlt);
  Tick();
  EXPECT_EQ(popups, 0);
  // The declined tick cost one of the 18.
  EXPECT_EQ(K().requestTicks, 17);
  Idle();
  EXPECT_EQ(popups, 1);
  EXPECT_TRUE(popupActiveInside);
  EXPECT_EQ(idleRunsInside, idleRuns + 1);  // DOS's own idle work came first
  EXPECT_EQ(K().requestTicks, 0);
  EXPECT_EQ(K().popupActive, 0);
}

// InDOS alone does not stop the idle path; the critical error flag does.
TEST_F(KernelHandlers, IdleDeclinesWithTheCriticalErrorFlagUp) {
  HookByHand(kCtrlAltD);
  SetInDos(1);
  SetCritErr(1);
  PressD(kShiftCtrl | kShiftAlt);
  Idle();
  EXPECT_EQ(popups, 0);
  EXPECT_EQ(K().requestTicks, 18);  // the idle path does not count the window down
}

TEST_F(KernelHandlers, IdleWithoutARequestPassesOn) {
  HookByHand(kCtrlAltD);
  Idle();
  EXPECT_EQ(popups, 0);
  // Declining must not leave interrupts off for the program that goes on running.
  EXPECT_TRUE(InterruptsEnabled());
}

struct BusyCase {
  const char* name;
  int source;  // 0 InDOS, 1 critical error, 2 BIOS
  int busyTicks;
  bool served;
};

class BusySpells : public KernelTest, public testing::WithParamInterface<BusyCase> {
 protected:
  // The two DOS flags are set in DOS's own data, the BIOS count directly in the kernel record.
  void SetBusy(int source, bool on) {
    if (source == 0) SetInDos(on);
    if (source == 1) SetCritErr(on);
    if (source == 2) K().biosBusy = on;
  }
};

// A window of 18 survives 17 busy ticks with 1 left, and the free tick after them serves it. After
// 18 busy ticks nothing is left to serve. The 40-tick case also shows that the count stops at
// zero: had it wrapped, a request would still be pending at the end.
TEST_P(BusySpells, ServedIfTheSpellEndsWithinTheWindow) {
  const BusyCase& c = GetParam();
  HookByHand(kCtrlAltD);
  SetBusy(c.source, true);
  PressD(kShiftCtrl | kShiftAlt);
  for (int i = 0; i < c.busyTicks; ++i) Tick();
  EXPECT_EQ(popups, 0);
  SetBusy(c.source, false);
  Tick();
  EXPECT_EQ(popups, c.served ? 1 : 0);
  EXPECT_EQ(K().requestTicks, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Window, BusySpells,
    testing::Values(BusyCase{"InDosShort", 0, 17, true}, BusyCase{"InDosLong", 0, 18, false},
                    BusyCase{"CritErrShort", 1, 17, true}, BusyCase{"CritErrLong", 1, 18, false},
                    BusyCase{"BiosShort", 2, 17, true}, BusyCase{"BiosLong", 2, 40, false}),
    [](const auto& info) { return std::string(info.param.name); });

// While the timer itself runs the pop-up, nested ticks neither drop nor count down the new
// request. It keeps its full 18 ticks and is served by the first tick after the pop-up has
// returned.
TEST_F(KernelHandlers, HotKeyDuringATimerPopupComesUpAgainAtOnce) {
  HookByHand(kCtrlAltD);
  uint16_t ticksAfterNested = 0;
  insidePopup = [&] {
    // The second pop-up must not press the key again.
    insidePopup = nullptr;
    PressD(kShiftCtrl | kShiftAlt);
    Tick();  // the timer is still in the pop-up: the tick only goes on
    Tick();
    ticksAfterNested = K().requestTicks;
  };
  PressD(kShiftCtrl | kShiftAlt);
  Tick();
  EXPECT_EQ(popups, 1);
  EXPECT_EQ(ticksAfterNested, 18);
  Tick();
  EXPECT_EQ(popups, 2);
}

// A pop-up served from idle leaves the timer free to decide. The nested tick finds a pop-up active
// and drops the request, unlike a tick nested in the timer's own pop-up.
TEST_F(KernelHandlers, HotKeyDuringAnIdlePopupIsDropped) {
  HookByHand(kCtrlAltD);
  SetInDos(1);
  // Differs from the expected 0, so a pop-up that never ran is noticed.
  uint16_t ticksAfterNested = 99;
  insidePopup = [&] {
    insidePopup = nullptr;
    PressD(kShiftCtrl | kShiftAlt);
    Tick();
    ticksAfterNested = K().requestTicks;
  };
  PressD(kShiftCtrl | kShiftAlt);
  Idle();
  EXPECT_EQ(popups, 1);
  EXPECT_EQ(ticksAfterNested, 0);
  // With DOS free again both paths could serve, which shows that the request is gone and not
  // merely held back.
  SetInDos(0);
  Tick();
  Idle();
  EXPECT_EQ(popups, 1);
}

// ---- the request interrupt ------------------------------------------------------------

int foreignCalls = 0;
// Answers with a value the kernel never gives in these cases, where it returns 0xFFFF or 0, so the
// caller can tell who replied.
void ForeignRequest(Registers& r) {
  ++foreignCalls;
  r.dx = 0x5555;
}

// The interrupt takes the copy's id in AX, the request code in BX and the window in ticks in CX,
// and answers in DX.
Registers Request(uint16_t id, uint16_t code, uint16_t window) {
  Registers r;
  r.ax = id;
  r.bx = code;
  r.cx = window;
  CallInterrupt(kRequestInterrupt, r);
  return r;
}

// DX is 0xFFFF for an accepted request and 0 for a refused one. The refused call must leave the
// first request's 90 ticks and code 1 as they were.
TEST_F(KernelHandlers, SecondRequestWhilePendingIsRefused) {
  HookByHand(kCtrlAltD);
  EXPECT_EQ(Request(kCtrlAltD, 1, 90).dx, 0xFFFF);
  EXPECT_EQ(K().requestTicks, 90);
  EXPECT_EQ(K().requestCode, 1);
  EXPECT_EQ(Request(kCtrlAltD, 0, 18).dx, 0);
  EXPECT_EQ(K().requestTicks, 90);
  EXPECT_EQ(K().requestCode, 1);
}

TEST_F(KernelHandlers, RequestForAnotherCopyGoesOn) {
  foreignCalls = 0;
  HookByHand(kCtrlAltD);
  // Replaces what the kernel has noted as the previous handler, so an id that is not its own must
  // arrive here.
  K().previous[HookedSlot(kRequestInterrupt)] = RegisterHandler(ForeignRequest);
  EXPECT_EQ(Request(0x0C2F, 1, 90).dx, 0x5555);
  EXPECT_EQ(foreignCalls, 1);
  EXPECT_EQ(K().requestTicks, 0);
  // With nobody before the kernel the call is simply returned from.
  K().previous[HookedSlot(kRequestInterrupt)] = FarPtr{0, 0};
  // DX keeps the 0 it was called with, the same answer as a refusal.
  EXPECT_EQ(Request(0x0C2F, 1, 90).dx, 0);
  EXPECT_EQ(foreignCalls, 1);
}

// ---- the BIOS services ---------------------------------------------------------------

int busyInside = -1;
// Notes the busy count while the kernel is passing a call on, then returns a carry and an AX of
// its own, so the caller can check that both survive the way back.
void BusyProbe(Registers& r) {
  busyInside = KernelAt(ResidentKernelSeg()).biosBusy;
  r.flags |= kFlagCarry;
  r.ax = 0x8000;
}

class AccountedServices : public KernelTest, public testing::WithParamInterface<uint8_t> {};

// The count must be 1 while the previous handler runs and 0 once it has returned. If it stayed up,
// later ticks would count requests down and never serve them.
TEST_P(AccountedServices, CountBusyAroundThePreviousHandler) {
  uint8_t n = GetParam();
  HookByHand(kCtrlAltD);
  K().previous[HookedSlot(n)] = RegisterHandler(BusyProbe);
  busyInside = -1;
  Registers r;
  r.ax = 0x0100;
  CallInterrupt(n, r);
  EXPECT_EQ(busyInside, 1);
  EXPECT_EQ(K().biosBusy, 0);
  EXPECT_TRUE(r.flags & kFlagCarry);  // the previous handler's results come back
  EXPECT_EQ(r.ax, 0x8000);
}

INSTANTIATE_TEST_SUITE_P(Services, AccountedServices,
                         testing::Values(0x10, 0x13, 0x14, 0x16, 0x17, 0x25, 0x26),
                         [](const auto& info) { return "Int" + std::to_string(int(info.param)); });

// The kernel sits on interrupt 0x21 too but leaves the busy count at 0 there; DOS activity is
// judged by the InDOS flag instead.
TEST_F(KernelHandlers, DosCallsPassUnchanged) {
  HookByHand(kCtrlAltD);
  K().previous[HookedSlot(0x21)] = RegisterHandler(BusyProbe);
  busyInside = -1;
  Registers r;
  r.ax = 0x3000;
  CallInterrupt(0x21, r);
  EXPECT_EQ(busyInside, 0);
  EXPECT_EQ(r.ax, 0x8000);
}

}  // namespace
}  // namespace docview
