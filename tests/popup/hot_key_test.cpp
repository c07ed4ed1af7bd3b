// Hot keys: the compact key name table, display names, the command-line
// reading with its invalid-hot-key exit, and the chooser's screen and keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "popup/popup.h"
#include "startup/run_state.h"
#include "support/doc_fixture.h"
#include "support/param_names.h"
#include "support/test_pc.h"
#include "viewer/view_state.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// Checks hot keys from the raw name table up to the chooser on the screen. A hot key is one 16-bit
// value, shift bits in the high byte and scan code in the low byte, and the same four preset
// values recur in the display-name, option and chooser tests. The table tests come first because
// display names are built on key names; then come the option text, whole program starts, and the
// box with its keys. Screen tests queue their keys before calling the code, then read the picture
// it left on the test machine. Program tests go through the real start-up and look at the console,
// the bell count and the run state.
constexpr int kBar = 0x70;  // the fixture's barAttr

// Takes one digit, '0' to '9' or 'A' to 'F', and checks nothing itself: 'F' gives 70 - 65 + 10 =
// 15. The table test reports other characters separately before it uses the result.
int HexDigitValue(char c) { return c >= 'A' ? c - 'A' + 10 : c - '0'; }

// ---- the key name table -----------------------------------------------------

// Every character of the names belongs to exactly one code, and the names
// follow each other in code order with nothing between them.
TEST(KeyNameTable, EveryCharacterBelongsToExactlyOneCode) {
  const KeyNameTable& t = KeyNames();
  // Fatal, because the loop below cuts three characters for each code and indexes all three.
  ASSERT_EQ(t.codes.size(), size_t(3 * kLastScanCode));
  // Holds the code that owns each character of the names. Codes begin at 1, so 0 can mean "not
  // owned yet".
  std::vector<int> owner(t.names.size(), 0);
  // Start positions in the table count from 1, so the first name must start at 1 and not at 0.
  size_t next = 1;
  for (int code = 1; code <= kLastScanCode; ++code) {
    const std::string_view entry = t.codes.substr(size_t(code - 1) * 3, 3);
    for (char c : entry) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << code;
    // Two hexadecimal digits give the start and the third gives the length, so a name has at most
    // 15 characters. "Esc" for code 1 is therefore "013": start 1, length 3, which makes 4 the
    // start required of code 2.
    const size_t start = size_t(HexDigitValue(entry[0]) * 16 + HexDigitValue(entry[1]));
    const size_t length = size_t(HexDigitValue(entry[2]));
    // A code without a name must have all three digits zero; a start without a length, or the
    // reverse, fails here. Such a code leaves the expected next start as it was.
    if (start == 0 || length == 0) {
      EXPECT_EQ(entry, "000") << code;
      continue;
    }
    EXPECT_EQ(start, next) << code;
    // Fatal, because the loop below writes to the owner list at these positions and would run past
    // its end.
    ASSERT_LE(start - 1 + length, t.names.size()) << code;
    for (size_t i = start - 1; i < start - 1 + length; ++i) {
      EXPECT_EQ(owner[i], 0) << "character " << i << " of codes " << owner[i] << " and " << code;
      owner[i] = code;
    }
    next = start + length;
  }
  for (size_t i = 0; i < owner.size(); ++i) EXPECT_NE(owner[i], 0) << "character " << i << " has no code";
  // After the last name the expected start is one past the final character, so nothing is left
  // over at the end of the names.
  EXPECT_EQ(next, t.names.size() + 1);
}

// One scan code with the name expected for it; an empty name means that the code has none.
struct NameCase {
  int code;
  const char* name;
};

class KeyNameLookup : public testing::TestWithParam<NameCase> {};

TEST_P(KeyNameLookup, ByScanCode) { EXPECT_EQ(KeyName(GetParam().code), GetParam().name); }

INSTANTIATE_TEST_SUITE_P(
    Codes, KeyNameLookup,
    testing::Values(NameCase{1, "Esc"}, NameCase{2, "1"}, NameCase{11, "0"}, NameCase{12, "-"},
                    NameCase{13, "="}, NameCase{14, "Backspace"}, NameCase{15, "Tab"}, NameCase{16, "Q"},
                    NameCase{25, "P"}, NameCase{26, "["}, NameCase{27, "]"}, NameCase{28, "Enter"},
                    NameCase{30, "A"}, NameCase{38, "L"}, NameCase{39, ";"}, NameCase{40, "'"},
                    NameCase{41, "`"}, NameCase{43, "\\"}, NameCase{44, "Z"}, NameCase{50, "M"},
                    NameCase{51, ","}, NameCase{52, "."}, NameCase{53, "/"}, NameCase{55, "PrtSc"},
                    NameCase{57, "Space"}, NameCase{59, "F1"}, NameCase{67, "F9"}, NameCase{68, "F10"},
                    NameCase{69, "NumLock"}, NameCase{70, "ScrollLock"}, NameCase{71, "Home"},
                    NameCase{72, "Up"}, NameCase{73, "PgUp"}, NameCase{75, "Left"}, NameCase{76, "5"},
                    NameCase{77, "Right"}, NameCase{79, "End"}, NameCase{80, "Down"}, NameCase{81, "PgDn"},
                    NameCase{82, "Insert"}, NameCase{83, "Delete"},
                    // The shift and lock keys and the keypad minus and plus.
                    NameCase{29, ""}, NameCase{42, ""}, NameCase{54, ""}, NameCase{56, ""}, NameCase{58, ""},
                    NameCase{74, ""}, NameCase{78, ""},
                    // Outside the 83-key keyboard.
                    NameCase{0, ""}, NameCase{84, ""}, NameCase{255, ""}),
    [](const testing::TestParamInfo<NameCase>& i) { return "Code" + std::to_string(i.param.code); });

// ---- display names --------------------------------------------------------------

struct HotKeyNameCase {
  const char* label;
  HotKey value;
  const char* name;
};

class HotKeyNames : public testing::TestWithParam<HotKeyNameCase> {};

TEST_P(HotKeyNames, ShiftsInFixedOrderThenTheKey) {
  EXPECT_EQ(HotKeyName(GetParam().value), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Values, HotKeyNames,
    testing::Values(HotKeyNameCase{"Preset1", 0x0C20, "Ctrl+Alt+D"},
                    HotKeyNameCase{"Preset2", 0x0C2F, "Ctrl+Alt+V"},
                    HotKeyNameCase{"Preset3", 0x0C0F, "Ctrl+Alt+Tab"},
                    HotKeyNameCase{"Preset4", 0x0C0E, "Ctrl+Alt+Backspace"},
                    HotKeyNameCase{"AllFourShifts", 0x0F3B, "Ctrl+Alt+LeftShift+RightShift+F1"},
                    HotKeyNameCase{"BothShifts", 0x0302, "LeftShift+RightShift+1"},
                    HotKeyNameCase{"AltD", 0x0820, "Alt+D"},
                    HotKeyNameCase{"RightShiftDelete", 0x0153, "RightShift+Delete"},
                    HotKeyNameCase{"Backslash", 0x042B, "Ctrl+\\"}, HotKeyNameCase{"Zero", 0x0000, ""},
                    HotKeyNameCase{"NoShift", 0x0020, ""}, HotKeyNameCase{"ShiftByte16", 0x1020, ""},
                    HotKeyNameCase{"ShiftByte1F", 0x1F20, ""}, HotKeyNameCase{"Negative", 0x8C20, ""},
                    HotKeyNameCase{"AllOnes", 0xFFFF, ""}, HotKeyNameCase{"ScanZero", 0x0C00, ""},
                    HotKeyNameCase{"Scan84", 0x0C54, ""}, HotKeyNameCase{"Ctrl", 0x0C1D, ""},
                    HotKeyNameCase{"LeftShift", 0x0C2A, ""}, HotKeyNameCase{"RightShift", 0x0C36, ""},
                    HotKeyNameCase{"Alt", 0x0C38, ""}, HotKeyNameCase{"CapsLock", 0x0C3A, ""},
                    HotKeyNameCase{"KeypadMinus", 0x0C4A, ""}, HotKeyNameCase{"KeypadPlus", 0x0C4E, ""}),
    [](const testing::TestParamInfo<HotKeyNameCase>& i) { return std::string(i.param.label); });

// The seven keys without a name are never a hot key, whatever is held.
TEST(HotKeyNames, UnnamedCodesWithEveryShiftByte) {
  // These are the codes whose names are empty in the lookup test above. All 256 shift bytes are
  // tried with them, which includes the valid combinations 1 to 15, so the refusal must come from
  // the key alone.
  for (int scan : {29, 42, 54, 56, 58, 74, 78})
    for (int shifts = 0; shifts < 256; ++shifts)
      EXPECT_EQ(HotKeyName(HotKey(shifts << 8 | scan)), "") << scan << " " << shifts;
}

// ---- the command line -------------------------------------------------------------

struct OptionCase {
  const char* label;
  const char* tail;  // what follows the option's colon
  HotKey value;      // startupHotKey afterwards
  bool valid;
};

class HotKeyOption : public testing::TestWithParam<OptionCase> {};

// An invalid option still stores the value that was read, and adds one bell and one line on the
// error console. Ordinary console output stays empty in both cases.
TEST_P(HotKeyOption, ReadsAPresetOrTheValue) {
  const OptionCase& c = GetParam();
  TestPc pc;
  ASSERT_TRUE(OpenTestDocument(WriteDocument(DocSpec{})));
  const std::string tail = std::string("/TSR:") + c.tail;
  // A start value that no case expects, so a parser that left the variable untouched would fail,
  // in the invalid cases too.
  HotKey hotKey = 0x1234;
  // The 5 is the index just after the colon of "/TSR:", where the reading begins.
  EXPECT_EQ(ParseHotKeyOption(tail, 5, hotKey), c.valid);
  EXPECT_EQ(hotKey, c.value);
  EXPECT_EQ(pc.bells, c.valid ? 0 : 1);
  EXPECT_EQ(pc.consoleError, c.valid ? "" : "Invalid hot key\r\n");
  EXPECT_EQ(pc.console, "");
}

INSTANTIATE_TEST_SUITE_P(
    Tails, HotKeyOption,
    testing::Values(
        OptionCase{"One", "1", 0x0C20, true}, OptionCase{"Two", "2", 0x0C2F, true},
        OptionCase{"Three", "3", 0x0C0F, true}, OptionCase{"Four", "4", 0x0C0E, true},
        OptionCase{"FiveHasNoShift", "5", 0x0005, false}, OptionCase{"ThePresetItself", "3104", 0x0C20, true},
        OptionCase{"Empty", "", 0x0000, false}, OptionCase{"BlankThenOption", " /NOS", 0x0000, false},
        OptionCase{"TwoThenNos", "2 /NOS", 0x0C2F, true}, OptionCase{"LeadingBlanks", "   1", 0x0C20, true},
        OptionCase{"Plus", "+2080", 0x0820, true}, OptionCase{"Zero", "0", 0x0000, false},
        OptionCase{"MinusOne", "-1", 0xFFFF, false}, OptionCase{"ShiftByte16", "4128", 0x1020, false},
        OptionCase{"LowSixteenBits", "68640", 0x0C20, true},
        OptionCase{"UnnamedCtrlKey", "3101", 0x0C1D, false}, OptionCase{"Hex", "&H0820", 0x0820, true},
        OptionCase{"HexAnyLetter", "&X0F3B", 0x0F3B, true},
        // The open point: hexadecimal digits end at the first other character.
        OptionCase{"HexThenNos", "&H0820 /NOS", 0x0820, true},
        OptionCase{"HexStopsAtANonDigit", "&H08G20", 0x0008, false},
        OptionCase{"HexNothing", "&", 0x0000, false}, OptionCase{"HexOnePreset", "&H1", 0x0C20, true}),
    [](const testing::TestParamInfo<OptionCase>& i) { return std::string(i.param.label); });

// "/TSR:" or "/R:" with an invalid hot key ends the program at the command
// line, exit code 0, before the screen is touched.
struct ProgramCase {
  const char* label;
  std::vector<const char*> args;
};

class InvalidHotKeyRun : public testing::TestWithParam<ProgramCase> {};

// The error text is compared as a whole, so a second message would fail the test as well as a
// missing one.
TEST_P(InvalidHotKeyRun, EndsWithMessage35) {
  TestPc pc;
  pc.idleLimit = 200;
  FindProgramPath(WriteDocument(DocSpec{}));
  // Puts known text and a known colour on the screen before the run. If start-up cleared or redrew
  // the screen before giving up, the two checks at the end would see it.
  PrintAt(1, 1, "DOS prompt", 0x07);
  std::vector<const char*> argv = {"DOC"};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  EXPECT_EQ(ProgramMain(int(argv.size()), argv.data()), kInvalidHotKeyExitCode);
  EXPECT_EQ(pc.consoleError, "Invalid hot key\r\n");
  EXPECT_EQ(pc.bells, 1);
  EXPECT_EQ(pc.Text(1, 1, 10), "DOS prompt");
  EXPECT_EQ(pc.Attr(1, 1), 0x07);
}

INSTANTIATE_TEST_SUITE_P(Options, InvalidHotKeyRun,
                         testing::Values(ProgramCase{"Tsr5", {"/TSR:5"}}, ProgramCase{"TsrEmpty", {"/TSR:"}},
                                         ProgramCase{"TsrBlankNos", {"/TSR:", "/NOS"}},
                                         ProgramCase{"LowerCase", {"/tsr:&h1020"}},
                                         ProgramCase{"Removal", {"/R:0"}},
                                         // "/R:" is not looked at when "/TSR:" is there.
                                         ProgramCase{"TsrWins", {"/R:1", "/TSR:5"}}),
                         [](const testing::TestParamInfo<ProgramCase>& i) {
                           return std::string(i.param.label);
                         });

// A valid hot key after "/TSR:" is the run's startupHotKey; "/R:" is not
// looked at then.
struct StartCase {
  const char* label;
  std::vector<const char*> args;
  HotKey hotKey;
};

class HotKeyAtStart : public testing::TestWithParam<StartCase> {};

TEST_P(HotKeyAtStart, IsTheStartupHotKey) {
  TestPc pc;
  FindProgramPath(WriteDocument(DocSpec{}));
  std::vector<const char*> argv = {"DOC"};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  int exitCode = -1;
  EXPECT_TRUE(ProgramStarts(int(argv.size()), argv.data(), exitCode));
  // The namespace is spelled out because the test class inherits a member named Run from
  // testing::Test, which would hide the free function here.
  EXPECT_EQ(docview::Run().startupHotKey, GetParam().hotKey);
  EXPECT_EQ(pc.consoleError, "");
  EXPECT_EQ(pc.bells, 0);
}

INSTANTIATE_TEST_SUITE_P(Options, HotKeyAtStart,
                         testing::Values(StartCase{"None", {}, 0}, StartCase{"Preset", {"/TSR:1"}, 0x0C20},
                                         StartCase{"TsrWinsOverRemoval", {"/TSR:1", "/R:5"}, 0x0C20},
                                         StartCase{"HexThenNos", {"/tsr:&h0820", "/nos"}, 0x0820},
                                         StartCase{"NoBlankBeforeTheNextOption", {"/TSR:2/NOS"}, 0x0C2F}),
                         [](const testing::TestParamInfo<StartCase>& i) {
                           return std::string(i.param.label);
                         });

// ---- the chooser ----------------------------------------------------------------------

class Chooser : public testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the chooser is not run without an
  // open document.
  void SetUp() override {
    pc.idleLimit = 200;
    ASSERT_TRUE(OpenTestDocument(WriteDocument(DocSpec{})));
    InitScreenState();
  }
  TestPc pc;
};

TEST_F(Chooser, BoxTitlePresetsAndPrompt) {
  pc.Keys({key::Esc});
  EXPECT_EQ(HotKeyChooser(), 0);
  struct Cell {
    int row, column;
    uint8_t ch;
  } frame[] = {{6, 14, 218},  {6, 67, 191},  {20, 14, 192}, {20, 67, 217}, {6, 40, 196},  {8, 14, 179},
               {8, 15, 196},  {8, 66, 196},  {8, 67, 179},  {18, 14, 179}, {18, 40, 196}, {13, 14, 179},
               {13, 67, 179}, {13, 40, ' '}, {9, 15, ' '},  {17, 66, ' '}};
  for (const Cell& c : frame) {
    EXPECT_EQ(pc.Char(c.row, c.column), c.ch) << c.row << "," << c.column;
    EXPECT_EQ(pc.Attr(c.row, c.column), kBar) << c.row << "," << c.column;
  }
  // "TSR Hot Keys": 12 characters from column 40 - 6.
  EXPECT_EQ(pc.Text(7, 33, 14), " TSR Hot Keys ");
  const char* items[] = {" 1) - Ctrl+Alt+D", " 2) - Ctrl+Alt+V", " 3) - Ctrl+Alt+Tab",
                         " 4) - Ctrl+Alt+Backspace"};
  for (int n = 1; n <= 4; ++n) {
    const std::string item = items[n - 1];
    EXPECT_EQ(pc.Text(8 + 2 * n, 28, int(item.size()) + 1), item + " ") << pc.Dump();
    EXPECT_EQ(pc.Char(8 + 2 * n, 27), ' ');
    EXPECT_EQ(pc.Attr(8 + 2 * n, 28), kBar);
    EXPECT_EQ(pc.Attr(8 + 2 * n, 28 + int(item.size()) - 1), kBar);
  }
  // "Enter Selection:" from column 40 - 8, the cursor one blank after it.
  EXPECT_EQ(pc.Text(19, 31, 18), " Enter Selection: ");
  EXPECT_EQ(pc.Attr(19, 32), kBar);
  const CursorState cursor = GetCursor();
  EXPECT_EQ(cursor.row + 1, 19);
  EXPECT_EQ(cursor.column + 1, 49);
  EXPECT_EQ(cursor.startLine & 0x20, 0);  // shown
}

// The desktop often keeps the third and fourth presets for itself: the box
// says so under them, in its own colours, the presets unchanged.
TEST_F(Chooser, SaysTheDesktopMayKeepTheLastTwoPresets) {
  pc.Keys({key::Esc});
  HotKeyChooser();
  const std::string note = "(the desktop may keep 3 and 4 for itself)";
  const size_t at = pc.Text(17, 1, 80).find(note);
  ASSERT_NE(at, std::string::npos) << pc.Dump();
  EXPECT_EQ(pc.Attr(17, int(at) + 1), kBar);
  EXPECT_EQ(pc.Text(16, 28, 24), " 4) - Ctrl+Alt+Backspace");
}

struct ChooserKeysCase {
  const char* label;
  std::vector<int16_t> keys;
  HotKey chosen;
};

class ChooserKeys : public testing::TestWithParam<ChooserKeysCase> {};

// A preset's digit and its function key give the same value, and 0 means cancelled. The script
// must be used up, which shows that ignored keys were read and the chooser waited for the next
// one.
TEST_P(ChooserKeys, PickCancelOrIgnore) {
  TestPc pc;
  pc.idleLimit = 200;
  ASSERT_TRUE(OpenTestDocument(WriteDocument(DocSpec{})));
  InitScreenState();
  for (int16_t k : GetParam().keys) pc.Keys({k});
  EXPECT_EQ(HotKeyChooser(), GetParam().chosen);
  EXPECT_TRUE(pc.ScriptDone());
  EXPECT_EQ(pc.bells, 0);  // ignored keys do not beep
}

// '5' and F5 lie just past the last preset. Enter is among the ignored keys, so there is no
// default choice to confirm with it.
INSTANTIATE_TEST_SUITE_P(
    Keys, ChooserKeys,
    testing::Values(ChooserKeysCase{"One", {'1'}, 0x0C20}, ChooserKeysCase{"Two", {'2'}, 0x0C2F},
                    ChooserKeysCase{"Three", {'3'}, 0x0C0F}, ChooserKeysCase{"Four", {'4'}, 0x0C0E},
                    ChooserKeysCase{"F1", {key::F1}, 0x0C20}, ChooserKeysCase{"F2", {key::F2}, 0x0C2F},
                    ChooserKeysCase{"F3", {key::F3}, 0x0C0F}, ChooserKeysCase{"F4", {key::F4}, 0x0C0E},
                    ChooserKeysCase{"Esc", {key::Esc}, 0},
                    ChooserKeysCase{"FiveAndF5DoNothing", {'5', key::F5, '0', 'x', key::Enter, '2'}, 0x0C2F},
                    ChooserKeysCase{"IgnoredThenEsc", {key::F5, '5', key::Esc}, 0}),
    [](const testing::TestParamInfo<ChooserKeysCase>& i) { return std::string(i.param.label); });

// In 50 rows the box is centred on the screen all the same.
TEST(ChooserRows, CentredOnTheScreen) {
  TestPc pc(MachineConfig{.rows = 50});
  pc.idleLimit = 200;
  ASSERT_TRUE(OpenTestDocument(WriteDocument(DocSpec{})));
  InitScreenState();
  pc.Keys({key::Esc});
  HotKeyChooser();
  EXPECT_EQ(pc.Char(19, 14), 218);  // (50 - 14) \ 2 + 1
  EXPECT_EQ(pc.Char(33, 67), 217);
  EXPECT_EQ(pc.Text(20, 34, 12), "TSR Hot Keys");
}

}  // namespace

namespace {

// A hot key no terminal can send is said so when it is installed: one that
// needs the right Shift key (terminals report Shift as the left one) or a
// key terminals send nothing for. Every other one, the presets and the
// enhanced keys with Ctrl and Alt among them, says nothing.
TEST(UntypableHotKeys, SayWhyTheyCannotBeTyped) {
  const struct {
    HotKey value;
    const char* note;
  } cases[] = {
      {0x013B,
       "RightShift+F1 cannot be typed in a terminal: terminals send either Shift key as the left one."},
      {0x0F3B,
       "Ctrl+Alt+LeftShift+RightShift+F1 cannot be typed in a terminal: terminals send either Shift key as "
       "the left one."},
      {0x0437, "Ctrl+PrtSc cannot be typed in a terminal: terminals send nothing for PrtSc."},
      {0x0846, "Alt+ScrollLock cannot be typed in a terminal: terminals send nothing for ScrollLock."},
      {0x0C20, ""},
      {0x0C2F, ""},
      {0x0C0F, ""},
      {0x0C0E, ""},  // the presets
      {0x0448, ""},
      {0x0848, ""},
      {0x0C48, ""},  // Ctrl, Alt, Ctrl+Alt with Up
      {0x023B, ""},  // LeftShift+F1
      {0x0000, ""},
      {0x0005, ""},  // no hot key: nothing to say
  };
  for (const auto& c : cases) EXPECT_EQ(UntypableHotKeyNote(c.value), c.note) << std::hex << c.value;
}

}  // namespace
}  // namespace docview
