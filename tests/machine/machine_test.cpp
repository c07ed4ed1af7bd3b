// The machine core: memory image, vectors, BIOS data area, clock and idling.
#include <gtest/gtest.h>

#include <cstring>

#include "dos/dos.h"
#include "machine/memory_map.h"
#include "machine/pc.h"
#include "support/param_names.h"
#include "support/test_pc.h"
#include "viewer/screen.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

TEST(Memory, WordsAreLittleEndianAndAddressesFoldIntoOneMegabyte) {
  TestPc pc;
  WriteDword(0x2000, 0x0010, 0x11223344);
  EXPECT_EQ(ReadByte(0x2001, 0x0000), 0x44);  // same linear address, other segment
  EXPECT_EQ(ReadByte(0x2000, 0x0013), 0x11);
  EXPECT_EQ(ReadWord(0x2000, 0x0011), 0x2233);
  WriteByte(0xFFFF, 0x0010, 0x5A);  // past the top wraps to 0000:0000
  EXPECT_EQ(ReadByte(0, 0), 0x5A);
  EXPECT_EQ(MemPtr(0x2000, 0x10), MemPtr(0x2001, 0));
}

TEST(Memory, ResetClearsProgramRecords) {
  struct Record {
    uint32_t a;
    uint16_t b[8];
  };
  {
    TestPc pc;
    ProgramRecord<Record>(kViewerDataOffset).a = 77;
    EXPECT_EQ(ReadDword(uint16_t(ProgramDataSeg() + (kViewerDataOffset >> 4)), 0), 77u);
  }
  TestPc pc;
  EXPECT_EQ(ProgramRecord<Record>(kViewerDataOffset).a, 0u);
}

// Reset gives the pages of the image back rather than writing zeros: every
// byte reads as zero after it, from the first to the last.
TEST(Memory, ResetClearsTheWholeImage) {
  const uint32_t places[] = {0x00000, 0x00FFF, 0x01000, 0x0A5A5, 0x7FFFF, 0x80000, 0xFFFFE, 0xFFFFF};
  {
    TestPc pc;
    for (uint32_t at : places) WriteByte(uint16_t(at >> 4), uint16_t(at & 0xF), 0xA5);
    std::memset(MemPtr(0x5000, 0), 0x3C, 0x20000);
  }
  TestPc pc;
  for (uint32_t at : places)
    EXPECT_NE(ReadByte(uint16_t(at >> 4), uint16_t(at & 0xF)), 0xA5) << std::hex << at;
  for (uint32_t at = 0x50000; at < 0x70000; ++at)
    ASSERT_EQ(ReadByte(uint16_t(at >> 4), uint16_t(at & 0xF)), 0) << std::hex << at;
}

struct BiosDataCase {
  AdapterKind adapter;
  uint8_t mode;
  uint16_t crtc;
  uint16_t cursorShape;
  uint8_t charHeight;
};
void PrintTo(const BiosDataCase& c, std::ostream* os) {
  *os << AdapterName(c.adapter) << " mode " << int(c.mode);
}

class BiosData : public testing::TestWithParam<BiosDataCase> {};

TEST_P(BiosData, IsLaidOutForTheAdapter) {
  const BiosDataCase& c = GetParam();
  TestPc pc({c.adapter, 25, 12345});
  EXPECT_EQ(ReadByte(kBiosSeg, kBdaVideoMode), c.mode);
  EXPECT_EQ(ReadWord(kBiosSeg, kBdaColumns), 80);
  EXPECT_EQ(ReadWord(kBiosSeg, kBdaRegenLength), 4096);
  EXPECT_EQ(ReadWord(kBiosSeg, kBdaCrtcBase), c.crtc);
  EXPECT_EQ(ReadWord(kBiosSeg, kBdaCursorShape), c.cursorShape);
  EXPECT_EQ(ReadByte(kBiosSeg, kBdaRowsMinus1), 24);
  EXPECT_EQ(ReadWord(kBiosSeg, kBdaCharHeight), c.charHeight);
  EXPECT_EQ(ReadDword(kBiosSeg, kBdaTicks), 12345u);
  EXPECT_EQ(ReadWord(kBiosSeg, kBdaKbdHead), kBdaKbdBuffer);
  EXPECT_EQ(ReadWord(kBiosSeg, kBdaKbdTail), kBdaKbdBuffer);
  uint16_t seg = c.crtc == 0x3B4 ? kVideoMonoSeg : kVideoColourSeg;
  EXPECT_EQ(ReadWord(seg, 0), 0x0720);  // a cleared screen
  EXPECT_EQ(ReadWord(seg, 3998), 0x0720);
}

INSTANTIATE_TEST_SUITE_P(Adapters, BiosData,
                         testing::Values(BiosDataCase{AdapterKind::Mda, 7, 0x3B4, 0x0B0C, 14},
                                         BiosDataCase{AdapterKind::Hercules, 7, 0x3B4, 0x0B0C, 14},
                                         BiosDataCase{AdapterKind::Cga, 3, 0x3D4, 0x0607, 8},
                                         BiosDataCase{AdapterKind::EgaMono, 7, 0x3B4, 0x0B0C, 14},
                                         BiosDataCase{AdapterKind::EgaColour, 3, 0x3D4, 0x0607, 14},
                                         BiosDataCase{AdapterKind::VgaColour, 3, 0x3D4, 0x0607, 16},
                                         BiosDataCase{AdapterKind::VgaMono, 3, 0x3D4, 0x0607, 16},
                                         BiosDataCase{AdapterKind::VgaMonoController, 7, 0x3B4, 0x0B0C, 16},
                                         BiosDataCase{AdapterKind::McgaColour, 3, 0x3D4, 0x0607, 16}),
                         [](const auto& info) { return AdapterName(info.param.adapter); });

struct StartRowsCase {
  AdapterKind adapter;
  int rows, maxRows;
  int expectRows;
  uint16_t expectRegen;
};
void PrintTo(const StartRowsCase& c, std::ostream* os) {
  *os << AdapterName(c.adapter) << ", " << c.rows << " rows asked, at most " << c.maxRows;
}

class StartRows : public testing::TestWithParam<StartRowsCase> {};

// A machine asked to start with more rows gets them only where the adapter
// and the display allow.
TEST_P(StartRows, FollowTheAdapterAndTheDisplay) {
  const StartRowsCase& c = GetParam();
  TestPc pc;
  pc.maxRows = c.maxRows;
  ResetMachine(pc, {c.adapter, c.rows, 0});
  EXPECT_EQ(ReadByte(kBiosSeg, kBdaRowsMinus1) + 1, c.expectRows);
  EXPECT_EQ(ReadWord(kBiosSeg, kBdaRegenLength), c.expectRegen);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartRows,
                         testing::Values(StartRowsCase{AdapterKind::VgaColour, 50, 50, 50, 8192},
                                         StartRowsCase{AdapterKind::VgaColour, 43, 50, 43, 8192},
                                         StartRowsCase{AdapterKind::VgaColour, 50, 43, 25, 4096},
                                         StartRowsCase{AdapterKind::EgaColour, 43, 50, 43, 8192},
                                         StartRowsCase{AdapterKind::EgaColour, 50, 50, 25, 4096},
                                         StartRowsCase{AdapterKind::Mda, 43, 50, 25, 4096},
                                         StartRowsCase{AdapterKind::Cga, 50, 50, 25, 4096},
                                         StartRowsCase{AdapterKind::VgaColour, 24, 24, 24, 4096},
                                         StartRowsCase{AdapterKind::VgaColour, 25, 24, 24, 4096},
                                         StartRowsCase{AdapterKind::Mda, 24, 24, 24, 4096},
                                         StartRowsCase{AdapterKind::Cga, 25, 24, 24, 4096}),
                         [](const auto& info) {
                           return AdapterName(info.param.adapter) + "_" + std::to_string(info.param.rows) +
                                  "Rows_Max" + std::to_string(info.param.maxRows);
                         });

void Teletype(std::string_view text) {
  for (char c : text) {
    Registers r;
    r.ax = uint16_t(0x0E00 | uint8_t(c));
    CallInterrupt(0x10, r);
  }
}

TEST(VideoBios, TeletypeWritesMovesAndScrollsAtTheBottom) {
  TestPc pc;
  Registers r;
  r.ax = 0x0200;
  r.dx = 0x1800;  // the last row
  CallInterrupt(0x10, r);
  WriteWord(kVideoColourSeg, 23 * 160, 0x1E41);  // 'A' on row 24
  Teletype("ab\r\ncd\a");
  EXPECT_EQ(pc.bells, 1);
  EXPECT_EQ(pc.Text(23, 1, 1), "A");  // moved up one row
  EXPECT_EQ(pc.Attr(23, 1), 0x1E);
  EXPECT_EQ(pc.Text(24, 1, 2), "ab");
  EXPECT_EQ(pc.Text(25, 1, 3), "cd ");
  EXPECT_EQ(pc.Attr(25, 1), 0x07);
  r.ax = 0x0300;
  r.bx = 0;
  CallInterrupt(0x10, r);
  EXPECT_EQ(r.dx, 0x1802);
}

// ---- vectors ---------------------------------------------------------------

int hookCalls = 0;
FarPtr previousKeyboard;

void CountingHook(Registers& r) {
  ++hookCalls;
  CallFar(previousKeyboard, r);  // pass on what we do not consume
}

void OtherHook(Registers&) {}

TEST(Vectors, AHookSeesTheCallAndChainsToThePreviousHandler) {
  TestPc pc;
  hookCalls = 0;
  FarPtr mine = RegisterHandler(CountingHook);
  EXPECT_EQ(mine, RegisterHandler(CountingHook));  // one address per function
  EXPECT_EQ(mine.seg, kRomSeg);
  EXPECT_NE(mine, RegisterHandler(OtherHook));

  previousKeyboard = GetVector(0x16);
  SetVector(0x16, mine);
  EXPECT_EQ(ReadWord(0, 0x16 * 4), mine.off);  // offset, then segment
  EXPECT_EQ(ReadWord(0, 0x16 * 4 + 2), mine.seg);

  PressKey(KeyEventFor('x'));
  Registers r;
  r.ax = 0x0000;
  CallInterrupt(0x16, r);
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(r.ax, 0x2D78);  // the BIOS behind the hook still answered

  // Unhooking only while the vector still points at us.
  SetVector(0x16, RegisterHandler(OtherHook));
  EXPECT_NE(GetVector(0x16), mine);
}

TEST(Vectors, AVectorPointingAtNothingIsAnIret) {
  TestPc pc;
  Registers r;
  r.ax = 0x1234;
  r.flags = kFlagCarry;
  CallInterrupt(0x60, r);                   // unused vector
  SetVector(0x61, FarPtr{0x2000, 0x0100});  // somewhere with no handler
  CallInterrupt(0x61, r);
  EXPECT_EQ(r.ax, 0x1234);
  EXPECT_EQ(r.flags, kFlagCarry);
}

// ---- clock -------------------------------------------------------------------

int timerCalls = 0;
FarPtr previousTimer;
void TimerHook(Registers& r) {
  ++timerCalls;
  CallFar(previousTimer, r);
}

uint32_t Ticks() {
  Registers r;
  r.ax = 0x0000;
  CallInterrupt(0x1A, r);
  return (uint32_t(r.cx) << 16) | r.dx;
}

TEST(Clock, EachPassedTickRaisesTheTimerInterrupt) {
  TestPc pc({AdapterKind::VgaColour, 25, 1000});
  timerCalls = 0;
  previousTimer = GetVector(0x08);
  SetVector(0x08, RegisterHandler(TimerHook));
  pc.AdvanceTicks(5);
  EXPECT_EQ(ReadDword(kBiosSeg, kBdaTicks), 1000u);  // nothing before the sync
  SyncClock();
  EXPECT_EQ(timerCalls, 5);
  EXPECT_EQ(ReadDword(kBiosSeg, kBdaTicks), 1005u);
  SyncClock();
  EXPECT_EQ(timerCalls, 5);
}

TEST(Clock, ALongGapIsAddedInOneStep) {
  TestPc pc({AdapterKind::VgaColour, 25, 0});
  timerCalls = 0;
  previousTimer = GetVector(0x08);
  SetVector(0x08, RegisterHandler(TimerHook));
  pc.AdvanceTicks(100000);
  SyncClock();
  EXPECT_EQ(ReadDword(kBiosSeg, kBdaTicks), 100000u);
  EXPECT_LE(timerCalls, 100);
  EXPECT_GE(timerCalls, 1);
}

TEST(Clock, WrapsAtMidnightAndReportsItOnce) {
  TestPc pc({AdapterKind::VgaColour, 25, kTicksPerDay - 2});
  pc.AdvanceTicks(3);
  Registers r;
  r.ax = 0x0000;
  CallInterrupt(0x1A, r);
  EXPECT_EQ((uint32_t(r.cx) << 16) | r.dx, 1u);
  EXPECT_EQ(r.al(), 1);
  r.ax = 0x0000;
  CallInterrupt(0x1A, r);
  EXPECT_EQ(r.al(), 0);
}

TEST(Clock, StartTicksBeyondADayAreFolded) {
  TestPc pc({AdapterKind::VgaColour, 25, kTicksPerDay + 7});
  EXPECT_EQ(ReadDword(kBiosSeg, kBdaTicks), 7u);
}

// ---- busy polling --------------------------------------------------------------

bool KeyWaiting() {
  Registers r;
  r.ax = 0x0100;
  CallInterrupt(0x16, r);
  return (r.flags & kFlagZero) == 0;
}

TEST(Idle, ASecondEmptyPollInOneTickSleepsOnce) {
  TestPc pc;
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(pc.ticks, 0u);  // the first empty look returns at once
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(pc.ticks, 1u);  // the second slept one tick
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(pc.ticks, 2u);
}

TEST(Idle, AKeyFoundMakesTheNextEmptyPollAFirstOne) {
  TestPc pc;
  EXPECT_FALSE(KeyWaiting());
  PressKey(KeyEventFor('a'));
  EXPECT_TRUE(KeyWaiting());
  Registers r;
  r.ax = 0;
  CallInterrupt(0x16, r);
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(pc.ticks, 0u);
}

TEST(Idle, ScriptedKeysArriveWhenTheProgramWaits) {
  TestPc pc;
  pc.Keys({'a', 'b'});
  EXPECT_FALSE(KeyWaiting());
  EXPECT_TRUE(KeyWaiting());  // the wait delivered 'a' without time passing
  EXPECT_EQ(pc.ticks, 0u);
  Registers r;
  r.ax = 0;
  CallInterrupt(0x16, r);
  EXPECT_EQ(r.al(), 'a');
  EXPECT_FALSE(pc.ScriptDone());
}

TEST(Idle, RepeatedTickReadsSleep) {
  TestPc pc({AdapterKind::VgaColour, 25, 50});
  EXPECT_EQ(Ticks(), 50u);
  EXPECT_EQ(Ticks(), 51u);  // read again in the same tick: slept until the next
  EXPECT_EQ(pc.ticks, 1u);
}

TEST(Idle, PausesInTheScriptLetTimePass) {
  TestPc pc;
  pc.WaitTicksThen(3);
  pc.Keys({key::Esc});
  Registers r;
  r.ax = 0;
  CallInterrupt(0x16, r);  // blocking read
  EXPECT_EQ(r.ax, 0x011B);
  EXPECT_EQ(pc.ticks, 3u);
  EXPECT_TRUE(pc.ScriptDone());
}

TEST(Idle, WaitingForTimeWithKeysInTheBufferLetsTimePass) {
  TestPc pc;
  pc.Keys({'a', 'b', 'c'});
  for (int i = 0; i < 6; ++i) Ticks();  // a program that waits but reads no keys
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ReadKey(), 0);  // 'b' is still in the script, not lost in the buffer
  EXPECT_FALSE(pc.ScriptDone());
}

TEST(Idle, TimeGoesOnAfterTheHostIsGone) {
  {
    TestPc pc({AdapterKind::VgaColour, 25, 500});
    pc.AdvanceTicks(40);
    WaitTicks(1);
  }
  uint32_t before = ReadDword(kBiosSeg, kBdaTicks);
  WaitTicks(3);  // the stand-in host keeps the clock going
  EXPECT_EQ(ReadDword(kBiosSeg, kBdaTicks), before + 3);
}

// Waiting for a key sleeps with no timeout unless someone needs the ticks
// as they come: a hook on the timer (8) or the user timer (1Ch), or a
// program that read the time since its last wait.
struct KeyWaitCase {
  const char* name;
  uint8_t hookedVector;  // 0: none
  bool readTime;         // the program reads the tick count before the looks
  bool untimed;
};

class KeyWait : public ::testing::TestWithParam<KeyWaitCase> {};

TEST_P(KeyWait, SleepsWithoutTimeoutOnlyWhenNoTicksAreWanted) {
  const KeyWaitCase& c = GetParam();
  TestPc pc;
  if (c.hookedVector != 0) SetVector(c.hookedVector, RegisterHandler(OtherHook));
  if (c.readTime) Ticks();
  EXPECT_FALSE(KeyWaiting());
  EXPECT_FALSE(KeyWaiting());  // the second look in the tick waits
  EXPECT_EQ(pc.waits, 1);
  EXPECT_EQ(pc.untimedWaits, c.untimed ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyWait,
                         ::testing::Values(KeyWaitCase{"OnlyTheBiosOnTheTimer", 0, false, true},
                                           KeyWaitCase{"TimeReadSinceTheLastWait", 0, true, false},
                                           KeyWaitCase{"TimerHooked", 0x08, false, false},
                                           KeyWaitCase{"UserTimerHooked", 0x1C, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Idle, AfterATimedWaitTheNextKeyWaitIsUntimedAgain) {
  TestPc pc;
  Ticks();
  EXPECT_FALSE(KeyWaiting());
  EXPECT_FALSE(KeyWaiting());  // timed: the time was read before
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(pc.waits, 2);
  EXPECT_EQ(pc.untimedWaits, 1);
}

TEST(Idle, ABlockingReadWaitsWithoutTimeoutAndTheClockCatchesUp) {
  TestPc pc({AdapterKind::VgaColour, 25, 100});
  pc.WaitTicksThen(3);
  pc.Keys({'q'});
  Registers r;
  r.ax = 0;
  CallInterrupt(0x16, r);
  EXPECT_EQ(r.al(), 'q');
  EXPECT_EQ(pc.untimedWaits, pc.waits);
  EXPECT_EQ(ReadDword(kBiosSeg, kBdaTicks), 103u);  // the ticks slept through are counted
}

TEST(Idle, AnEndlessWaitEndsTheTest) {
  TestPc pc;
  pc.idleLimit = 50;
  Registers r;
  r.ax = 0;
  EXPECT_THROW(CallInterrupt(0x16, r), ScriptExhausted);
  EXPECT_EQ(pc.ticks, 50u);
}

}  // namespace
}  // namespace docview
