// The interrupt-enable flag: hardware interrupts held while it is clear and
// delivered in order when it is set, handlers run with it clear, software
// interrupts leave it alone, and the ports note acknowledgements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/memory_map.h"
#include "support/dos_calls.h"
#include "support/test_pc.h"

namespace docview {
namespace {

std::string events;
FarPtr previous9, previous8;

void RecordingKeyboard(Registers& r) {
  events += char(InPort(0x60));
  events += InterruptsEnabled() ? '+' : '-';
  CallFar(previous9, r);
}

void RecordingTimer(Registers& r) {
  events += 'T';
  events += InterruptsEnabled() ? '+' : '-';
  CallFar(previous8, r);
}

struct Recording {
  Recording() {
    events.clear();
    previous9 = GetVector(9);
    previous8 = GetVector(8);
    SetVector(9, RegisterHandler(RecordingKeyboard));
    SetVector(8, RegisterHandler(RecordingTimer));
  }
};

KeyEvent Make(uint8_t code) { return KeyEvent{code, uint8_t('a' + code), code, 0}; }

TEST(InterruptFlag, IsSetAtPowerOnAndSoftwareInterruptsLeaveIt) {
  TestPc pc;
  EXPECT_TRUE(InterruptsEnabled());
  static bool seen;
  SetVector(0x60, RegisterHandler([](Registers&) { seen = InterruptsEnabled(); }));
  DisableInterrupts();
  Int(0x60, 0);
  EXPECT_FALSE(seen);
  EXPECT_FALSE(InterruptsEnabled());
  EnableInterrupts();
  Int(0x60, 0);
  EXPECT_TRUE(seen);
}

TEST(InterruptFlag, HeldInterruptsComeInTheirOrderWhenItIsSetAgain) {
  TestPc pc;
  Recording rec;
  DisableInterrupts();
  PressKey(Make(1));
  pc.AdvanceTicks(2);
  SyncClock();
  PressKey(Make(2));
  const uint32_t count = ReadDword(kBiosSeg, kBdaTicks);
  EXPECT_EQ(events, "");
  EnableInterrupts();
  // Each handler ran with the flag clear; the flag is set after them.
  EXPECT_EQ(events, "\x01-T-T-\x02-");
  EXPECT_TRUE(InterruptsEnabled());
  EXPECT_EQ(ReadDword(kBiosSeg, kBdaTicks), count + 2);
  EXPECT_EQ(Int(0x16, 0x0000).al(), 'b');
  EXPECT_EQ(Int(0x16, 0x0000).al(), 'c');
}

// A handler that sets the flag itself takes the next held interrupt inside
// it; the order stays.
TEST(InterruptFlag, AHandlerThatEnablesTakesTheNextOneInside) {
  TestPc pc;
  events.clear();
  previous9 = GetVector(9);
  SetVector(9, RegisterHandler([](Registers& r) {
              events += '<';
              events += char('0' + InPort(0x60));
              EnableInterrupts();
              events += '>';
              CallFar(previous9, r);
            }));
  DisableInterrupts();
  PressKey(Make(1));
  PressKey(Make(2));
  EnableInterrupts();
  EXPECT_EQ(events, "<1<2>>");
}

TEST(InterruptFlag, TheBiosKeyWaitRunsWithInterruptsEnabled) {
  TestPc pc;
  pc.Type("z");
  DisableInterrupts();
  EXPECT_EQ(Int(0x16, 0x0000).al(), 'z');
  EXPECT_FALSE(InterruptsEnabled());
  EnableInterrupts();
}

TEST(InterruptFlag, PortsNoteEndsOfInterruptAndKeyboardAcknowledgements) {
  TestPc pc;
  const uint64_t eoi = EndOfInterruptCount();
  pc.AdvanceTicks(1);
  SyncClock();
  PressKey(Make(3));
  EXPECT_EQ(EndOfInterruptCount(), eoi + 2);  // the timer's and the keyboard's
  const uint8_t v = InPort(0x61);
  OutPort(0x61, uint8_t(v | 0x80));
  EXPECT_EQ(KeyboardAcknowledgeCount(), 0u);
  OutPort(0x61, v);
  EXPECT_EQ(KeyboardAcknowledgeCount(), 1u);
  OutPort(0x61, v);
  EXPECT_EQ(KeyboardAcknowledgeCount(), 1u);
}

}  // namespace
}  // namespace docview
