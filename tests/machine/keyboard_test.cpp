// Key presses: from KeyCode to key event, through interrupt 9 into the BIOS
// buffer and out of interrupt 16h.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

#include "machine/pc.h"
#include "support/param_names.h"
#include "support/test_pc.h"
#include "viewer/screen.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// Returns the whole word, scan code in the high byte, where ReadKey reduces it to one number.
// Function 0 takes the key out of the buffer, so callers press one first.
uint16_t ReadBiosKey() {
  Registers r;
  r.ax = 0x0000;
  CallInterrupt(0x16, r);
  return r.ax;
}

struct KeyCase {
  KeyCode code;
  // What port 60h shows. It can differ from the scan code in biosWord: Shift+F3 is the key 3Dh,
  // but the BIOS reports 56h.
  uint8_t makeCode;
  uint16_t biosWord;  // scan code << 8 | character, as INT 16h returns it
  uint8_t shiftState;
};

class KeyMap : public testing::TestWithParam<KeyCase> {};

// The key as a case name: "F1", "CtrlA", "Char_b", "AltKeypad225".
std::string KeyName(KeyCode k) {
  // This table is searched before the ranges below, because some of its keys share their codes
  // with Ctrl letters: Enter is 13, which would otherwise be named CtrlM.
  static const std::map<KeyCode, const char*> named = {{key::F1, "F1"},
                                                       {key::F10, "F10"},
                                                       {key::ShiftF3, "ShiftF3"},
                                                       {key::ShiftF9, "ShiftF9"},
                                                       {-93, "ShiftF10"},
                                                       {key::Home, "Home"},
                                                       {key::PgDn, "PgDn"},
                                                       {key::Ins, "Ins"},
                                                       {key::Del, "Del"},
                                                       {key::CtrlLeft, "CtrlLeft"},
                                                       {key::CtrlRight, "CtrlRight"},
                                                       {key::ShiftTab, "ShiftTab"},
                                                       {key::AltU, "AltU"},
                                                       {key::AltP, "AltP"},
                                                       {-50, "AltM"},
                                                       {key::Enter, "Enter"},
                                                       {key::Esc, "Esc"},
                                                       {key::Backspace, "Backspace"},
                                                       {key::Tab, "Tab"},
                                                       {key::Space, "Space"},
                                                       {key::Plus, "Plus"},
                                                       {key::Minus, "Minus"},
                                                       {'?', "QuestionMark"}};
  if (auto it = named.find(k); it != named.end()) return it->second;
  if (k >= 1 && k <= 26) return std::string("Ctrl") + char('A' + k - 1);
  // A test name may hold just letters, digits and underscores, so punctuation is spelled out by
  // TextName. Letters keep their case, which tells 'b' from 'B'.
  if (k > 0 && k < 128) {
    const std::string text(1, char(k));
    return "Char_" + (std::isalnum(k) ? text : TextName(text));
  }
  // The sign is dropped, as a minus is not allowed in a test name: -141 becomes Extended141, and
  // 225 becomes AltKeypad225.
  return k > 0 ? "AltKeypad" + std::to_string(k) : "Extended" + std::to_string(-k);
}

// The event is checked first, so a wrong make code or shift state shows up apart from a fault in
// the path through interrupts 9 and 16h.
TEST_P(KeyMap, ThePressReachesTheProgramAsTheBiosWouldReportIt) {
  const KeyCase& c = GetParam();
  TestPc pc;
  KeyEvent e = KeyEventFor(c.code);
  EXPECT_EQ(e.makeCode, c.makeCode);
  EXPECT_EQ(e.shiftState, c.shiftState);
  PressKey(e);
  EXPECT_EQ(ReadBiosKey(), c.biosWord);
}

// A negative code is minus the scan code the BIOS reports, with a zero character: -93 gives 5D00h,
// since 93 is 5Dh. A positive code is the character itself in the low byte, as 'b' gives 3062h. A
// character typed on the keypad with Alt has no key of its own, so its make and scan codes are
// zero.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyMap,
    testing::Values(
        KeyCase{key::F1, 0x3B, 0x3B00, 0}, KeyCase{key::F10, 0x44, 0x4400, 0},
        KeyCase{key::ShiftF3, 0x3D, 0x5600, kShiftLeft}, KeyCase{key::ShiftF9, 0x43, 0x5C00, kShiftLeft},
        KeyCase{-93, 0x44, 0x5D00, kShiftLeft},  // Shift+F10
        KeyCase{key::Home, 0x47, 0x4700, 0}, KeyCase{key::PgDn, 0x51, 0x5100, 0},
        KeyCase{key::Ins, 0x52, 0x5200, 0}, KeyCase{key::Del, 0x53, 0x5300, 0},
        KeyCase{key::CtrlLeft, 0x4B, 0x7300, kShiftCtrl}, KeyCase{key::CtrlRight, 0x4D, 0x7400, kShiftCtrl},
        KeyCase{key::ShiftTab, 0x0F, 0x0F00, kShiftLeft}, KeyCase{key::AltU, 0x16, 0x1600, kShiftAlt},
        KeyCase{key::AltP, 0x19, 0x1900, kShiftAlt}, KeyCase{-50, 0x32, 0x3200, kShiftAlt},  // Alt+M
        KeyCase{key::Enter, 0x1C, 0x1C0D, 0}, KeyCase{key::Esc, 0x01, 0x011B, 0},
        KeyCase{key::Backspace, 0x0E, 0x0E08, 0}, KeyCase{key::Tab, 0x0F, 0x0F09, 0},
        KeyCase{key::Space, 0x39, 0x3920, 0}, KeyCase{'b', 0x30, 0x3062, 0},
        KeyCase{'B', 0x30, 0x3042, kShiftLeft}, KeyCase{'1', 0x02, 0x0231, 0}, KeyCase{'9', 0x0A, 0x0A39, 0},
        KeyCase{'+', 0x0D, 0x0D2B, kShiftLeft}, KeyCase{'-', 0x0C, 0x0C2D, 0},
        KeyCase{'?', 0x35, 0x353F, kShiftLeft}, KeyCase{1, 0x1E, 0x1E01, kShiftCtrl},  // Ctrl+A
        KeyCase{26, 0x2C, 0x2C1A, kShiftCtrl},                                         // Ctrl+Z
        KeyCase{0xE1, 0x00, 0x00E1, 0},  // typed on the keypad with Alt
        // The enhanced keyboard's Ctrl and Alt codes: a hot key handler
        // reads their make codes from the port.
        KeyCase{-141, 0x48, 0x8D00, kShiftCtrl}, KeyCase{-145, 0x50, 0x9100, kShiftCtrl},  // Ctrl+Up, Down
        KeyCase{-146, 0x52, 0x9200, kShiftCtrl}, KeyCase{-147, 0x53, 0x9300, kShiftCtrl},  // Ctrl+Ins, Del
        KeyCase{-148, 0x0F, 0x9400, kShiftCtrl},                                           // Ctrl+Tab
        KeyCase{-151, 0x47, 0x9700, kShiftAlt}, KeyCase{-152, 0x48, 0x9800, kShiftAlt},    // Alt+Home, Up
        KeyCase{-153, 0x49, 0x9900, kShiftAlt}, KeyCase{-155, 0x4B, 0x9B00, kShiftAlt},    // Alt+PgUp, Left
        KeyCase{-157, 0x4D, 0x9D00, kShiftAlt}, KeyCase{-159, 0x4F, 0x9F00, kShiftAlt},    // Alt+Right, End
        KeyCase{-160, 0x50, 0xA000, kShiftAlt}, KeyCase{-161, 0x51, 0xA100, kShiftAlt},    // Alt+Down, PgDn
        KeyCase{-162, 0x52, 0xA200, kShiftAlt}, KeyCase{-163, 0x53, 0xA300, kShiftAlt},    // Alt+Ins, Del
        KeyCase{-165, 0x0F, 0xA500, kShiftAlt}, KeyCase{-14, 0x0E, 0x0E00, kShiftAlt},  // Alt+Tab, Backspace
        KeyCase{-28, 0x1C, 0x1C00, kShiftAlt}, KeyCase{-1, 0x01, 0x0100, kShiftAlt},    // Alt+Enter, Esc
        KeyCase{127, 0x0E, 0x0E7F, kShiftCtrl}),                                        // Ctrl+Backspace
    [](const auto& info) { return KeyName(info.param.code); });

void PrintTo(const KeyCase& c, std::ostream* os) { *os << KeyName(c.code); }

// Zero is left out because ReadKey returns it for an empty buffer. The codes from 128 up must come
// back positive, or they would pass for extended keys. Each key is read before the next press, so
// the buffer cannot fill.
TEST(KeyMap, EveryCharacterComesBackAsItself) {
  TestPc pc;
  for (int c = 1; c <= 255; ++c) {
    PressKey(KeyEventFor(KeyCode(c)));
    EXPECT_EQ(ReadKey(), c);
  }
}

// F10 arrives as 4400h, and 44h is 68, so ReadKey gives -68.
TEST(KeyMap, ReadKeyGivesMinusTheScanCodeOfExtendedKeys) {
  TestPc pc;
  for (KeyCode k : {key::F10, key::ShiftF9, key::Up, key::CtrlRight, key::AltU}) {
    PressKey(KeyEventFor(k));
    EXPECT_EQ(ReadKey(), k);
  }
}

// Handlers are registered as plain functions here, so what the hook sees goes into globals.
uint8_t shiftsSeen = 0;
uint8_t makeSeen = 0;
FarPtr previousKeyboard;
// Both values are taken before the call to the previous handler, so they show the state at the
// moment the key goes down. The chained handler then stores the key.
void WatchKeys(Registers& r) {
  shiftsSeen = ReadByte(kBiosSeg, kBdaShiftState);
  makeSeen = InPort(0x60);
  CallFar(previousKeyboard, r);
}

TEST(KeyboardInterrupt, AHookSeesTheShiftStateAndMakeCodeWhileTheKeyGoesDown) {
  TestPc pc;
  previousKeyboard = GetVector(9);
  SetVector(9, RegisterHandler(WatchKeys));
  PressKey(KeyEventFor(key::AltP));
  EXPECT_EQ(shiftsSeen, kShiftAlt);
  EXPECT_EQ(makeSeen, 0x19);
  EXPECT_EQ(ReadByte(kBiosSeg, kBdaShiftState), 0);  // released afterwards
  Registers r;
  // Function 2 returns the shift flags in AL, and must agree with the byte in the BIOS data area.
  r.ax = 0x0200;
  CallInterrupt(0x16, r);
  EXPECT_EQ(r.al(), 0);
  // The hook passed the interrupt on, so the key still reached the buffer: scan code 19h with no
  // character.
  EXPECT_EQ(ReadBiosKey(), 0x1900);
}

void Swallow(Registers&) {}

// The handler that stores keys is never called, so the buffer stays empty and ReadKey returns 0.
TEST(KeyboardInterrupt, AHookThatDoesNotChainKeepsTheKeyFromTheBuffer) {
  TestPc pc;
  SetVector(9, RegisterHandler(Swallow));
  PressKey(KeyEventFor('x'));
  EXPECT_EQ(ReadKey(), 0);
}

// The BIOS ring has 16 slots and treats equal head and tail as empty, so one slot stays unused. Of
// the 20 keys, 'a' to 'o' are kept and 'p' to 't' are lost.
TEST(KeyboardBuffer, HoldsFifteenKeysAndDropsFurtherOnes) {
  TestPc pc;
  for (int i = 0; i < 20; ++i) PressKey(KeyEventFor(KeyCode('a' + i)));
  for (int i = 0; i < 15; ++i) EXPECT_EQ(ReadKey(), 'a' + i);
  EXPECT_EQ(ReadKey(), 0);
  // The ring keeps working after wrapping round.
  for (int i = 0; i < 30; ++i) {
    // Thirty rounds exceed the number of slots, so head and tail both pass the end of the ring.
    PressKey(KeyEventFor('z'));
    EXPECT_EQ(ReadKey(), 'z');
  }
}

TEST(KeyboardBuffer, CheckLeavesTheKeyWaiting) {
  TestPc pc;
  PressKey(KeyEventFor(key::F2));
  Registers r;
  r.ax = 0x0100;
  CallInterrupt(0x16, r);
  // A clear zero flag means a key is waiting. AX holds it without its being removed, which the
  // later calls confirm by getting the same word.
  EXPECT_EQ(r.flags & kFlagZero, 0);
  EXPECT_EQ(r.ax, 0x3C00);
  r.ax = 0x1100;  // the enhanced-keyboard variant
  CallInterrupt(0x16, r);
  EXPECT_EQ(r.ax, 0x3C00);
  EXPECT_EQ(ReadBiosKey(), 0x3C00);
}

int breaks = 0;
void CountBreak(Registers&) { ++breaks; }

TEST(KeyboardInterrupt, CtrlBreakRaisesInterrupt1Bh) {
  TestPc pc;
  // The counter is a global that outlives a test, so it starts from zero here.
  breaks = 0;
  SetVector(0x1B, RegisterHandler(CountBreak));
  PressKey(KeyEvent{0x46, 0, 0, kShiftCtrl});
  EXPECT_EQ(breaks, 1);
  // Break also leaves a zero word in the buffer, which a program reading keys receives as a key
  // with neither scan code nor character.
  EXPECT_EQ(ReadBiosKey(), 0x0000);
  PressKey(KeyEvent{0x46, 0, 0, 0});  // Scroll Lock alone is no break
  EXPECT_EQ(breaks, 1);
}

TEST(KeyboardInterrupt, ReleasesAndBareShiftKeysStoreNothing) {
  TestPc pc;
  PressKey(KeyEvent{0x2A, 0, 0, kShiftLeft});  // Shift going down
  // 9Eh is 1Eh, the make code of A, with the release bit 80h set. The event carries a character
  // all the same, so a handler that ignored that bit would store an 'a'.
  PressKey(KeyEvent{0x9E, 'a', 0x1E, 0});      // a release
  EXPECT_EQ(ReadKey(), 0);
}

}  // namespace
}  // namespace docview
