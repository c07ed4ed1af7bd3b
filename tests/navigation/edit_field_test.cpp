// The prompt line editor, the prompt box and the number reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "navigation/navigation.h"
#include "support/doc_fixture.h"
#include "support/param_names.h"
#include "support/test_pc.h"
#include "viewer/view_state.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// Rows and columns count from 1 here. kAttr has to differ from the attribute of the cleared
// screen, as the drawing test tells the end of the field by it.
constexpr int kFieldRow = 5, kFieldColumn = 10, kAttr = 0x4E;

struct EditCase {
  const char* name;
  std::string start;
  int width;
  std::vector<int16_t> keys;  // typed after the start text is in the field
  std::string result;
  KeyCode closedWith;
};

class Edit : public testing::TestWithParam<EditCase> {};

TEST_P(Edit, GivesTheEditedText) {
  const EditCase& c = GetParam();
  TestPc pc;
  pc.idleLimit = 200;
  for (int16_t k : c.keys) pc.Keys({k});
  // The field is drawn where the cursor stands, so the cursor is set before the call.
  MoveCursor(kFieldRow, kFieldColumn);
  // EditField changes the string in place, after Esc as well as after Enter; the key it returns is
  // what tells the two apart.
  std::string text = c.start;
  EXPECT_EQ(EditField(text, c.width, kAttr), c.closedWith);
  EXPECT_EQ(text, c.result);
  EXPECT_TRUE(pc.ScriptDone());
}

// The cursor starts on the first position and cannot pass the last. In a field of 3, typing a, b,
// c, d gives abd, as d lands on c. Typing before the end inserts: abc, Home, x gives xab and drops
// the c. In abc, Backspace after two Rights removes the b, and X then makes aXc. A gap passed with
// Right becomes a blank, as in "a z"; trailing blanks are cut from the result and leading ones
// stay.
INSTANTIATE_TEST_SUITE_P(
    Keys, Edit,
    testing::Values(
        EditCase{"TypeIntoEmpty", "", 6, {'4', '2', key::Enter}, "42", key::Enter},
        EditCase{"FullFieldLosesTheLast", "abc", 3, {key::Home, 'x', key::Enter}, "xab", key::Enter},
        EditCase{"LastPositionReplaces", "", 3, {'a', 'b', 'c', 'd', key::Enter}, "abd", key::Enter},
        EditCase{"EndOnFullFieldStaysOnLast", "abc", 3, {key::End, 'x', key::Enter}, "abx", key::Enter},
        EditCase{"EndAfterText", "ab", 5, {key::End, 'x', key::Enter}, "abx", key::Enter},
        EditCase{"HomeInserts", "ab", 5, {key::End, key::Home, 'x', key::Enter}, "xab", key::Enter},
        EditCase{"BackspaceAtOneDoesNothing", "abc", 5, {key::Backspace, key::Enter}, "abc", key::Enter},
        EditCase{"LeftAtOneDoesNothing", "abc", 5, {key::Left, 'x', key::Enter}, "xabc", key::Enter},
        EditCase{"BackspaceRemovesBefore",
                 "abc",
                 5,
                 {key::Right, key::Right, key::Backspace, 'X', key::Enter},
                 "aXc",
                 key::Enter},
        EditCase{
            "DelAtLastPositionBlanksIt", "abcde", 5, {key::End, key::Del, key::Enter}, "abcd", key::Enter},
        EditCase{"DelAtCursor", "abc", 5, {key::Del, key::Enter}, "bc", key::Enter},
        EditCase{"RightStopsAtWidth",
                 "a",
                 3,
                 {key::Right, key::Right, key::Right, key::Right, 'z', key::Enter},
                 "a z",
                 key::Enter},
        EditCase{"EscStillYieldsText", "", 6, {'1', '2', key::Esc}, "12", key::Esc},
        EditCase{"OtherExtendedKeysIgnored",
                 "ab",
                 5,
                 {key::Right, key::F1, key::Up, key::PgDn, 'c', key::Enter},
                 "acb",
                 key::Enter},
        // A field that opens with text: the first character typed replaces
        // it; a movement or editing key first keeps it to edit.
        EditCase{"TypingReplacesTheStartText", "1", 6, {'1', key::Enter}, "1", key::Enter},
        EditCase{"ANameReplacesPrn",
                 "PRN",
                 18,
                 {'o', 'u', 't', '.', 't', 'x', 't', key::Enter},
                 "out.txt",
                 key::Enter},
        EditCase{"ReplacingAFullField", "abc", 3, {'x', 'y', key::Enter}, "xy", key::Enter},
        EditCase{"IgnoredKeysKeepTheOffer",
                 "ab",
                 5,
                 {key::F1, key::Up, key::PgDn, key::CtrlL, 'c', key::Enter},
                 "c",
                 key::Enter},
        EditCase{"EndFirstKeeps", "8", 6, {key::End, '0', key::Enter}, "80", key::Enter},
        EditCase{"HomeFirstKeeps", "ab", 5, {key::Home, 'x', key::Enter}, "xab", key::Enter},
        EditCase{"RightFirstKeeps", "ab", 5, {key::Right, 'x', key::Enter}, "axb", key::Enter},
        EditCase{"DelFirstKeeps", "abc", 5, {key::Del, 'x', key::Enter}, "xbc", key::Enter},
        EditCase{"BackspaceFirstKeeps", "abc", 5, {key::Backspace, 'x', key::Enter}, "xabc", key::Enter},
        EditCase{"TabFirstKeeps", "ab", 5, {key::Tab, key::Enter}, "\tab", key::Enter},
        EditCase{"EnterKeepsTheStartText", "PRN", 18, {key::Enter}, "PRN", key::Enter},
        EditCase{"EscKeepsTheStartText", "7", 2, {key::Esc}, "7", key::Esc},
        EditCase{"AnAllBlankStartIsEmpty", "   ", 5, {'a', key::Home, 'b', key::Enter}, "ba", key::Enter},
        EditCase{"TabIsACharacter", "", 5, {key::Tab, 'a', key::Enter}, "\ta", key::Enter},
        EditCase{"CtrlLIsNotTyped", "", 5, {'a', key::CtrlL, 'b', key::Enter}, "ab", key::Enter},
        EditCase{"LongStartIsCut", "abcdefgh", 4, {key::Enter}, "abcd", key::Enter},
        EditCase{"InnerBlanksKept", "", 6, {' ', 'a', ' ', ' ', key::Enter}, " a", key::Enter}),
    [](const testing::TestParamInfo<EditCase>& i) { return std::string(i.param.name); });

// Ctrl+L in a prompt draws the display again, as it does in the text, and
// nothing enters the field.
TEST(EditFieldScreen, CtrlLRepaintsAndTypesNothing) {
  TestPc pc;
  pc.idleLimit = 200;
  pc.Keys({'x', key::CtrlL, key::Enter});
  MoveCursor(kFieldRow, kFieldColumn);
  std::string text;
  EXPECT_EQ(EditField(text, 4, kAttr), key::Enter);
  // Ctrl+L causes one repaint and does not close the field; the x typed before it survives and the
  // cell after it stays blank.
  EXPECT_EQ(pc.repaints, 1);
  EXPECT_EQ(text, "x");
  EXPECT_EQ(pc.Char(kFieldRow, kFieldColumn + 1), ' ');
}

TEST(EditFieldScreen, DrawsTheWholeFieldAtTheCursor) {
  struct Case {
    bool masked;
    // The mask covers the typed characters, the blank between a and b included, but not the
    // unfilled rest of the seven cells.
    std::string shown;
  } cases[] = {{false, "a b    "}, {true, "***    "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.masked);
    TestPc pc;
    pc.idleLimit = 200;
    pc.Type("a b");
    pc.Keys({key::Left});
    MoveCursor(kFieldRow, kFieldColumn);
    std::string text;
    // No Enter is queued, so the exception leaves the editor with the field on the screen as it
    // looks during editing.
    EXPECT_THROW(EditField(text, 7, kAttr, c.masked), ScriptExhausted);
    EXPECT_EQ(pc.Text(kFieldRow, kFieldColumn, 7), c.shown);
    for (int column = kFieldColumn; column < kFieldColumn + 7; ++column)
      EXPECT_EQ(pc.Attr(kFieldRow, column), kAttr);
    EXPECT_EQ(pc.Char(kFieldRow, kFieldColumn + 7), ' ');
    // The eighth cell keeps its own attribute: the drawing must stop at the width.
    EXPECT_NE(pc.Attr(kFieldRow, kFieldColumn + 7), kAttr);
    CursorState at = GetCursor();
    EXPECT_EQ(at.row, kFieldRow - 1);
    // Three characters move the cursor from column 10 to 13, Left takes it to 12, and that is 11
    // counted from 0.
    EXPECT_EQ(at.column, kFieldColumn + 3 - 2);  // back on the "b" (0-based)
  }
}

struct PromptCase {
  const char* name;
  std::vector<int16_t> keys;
  KeyCode key;
  std::string text;
  // The number is cut to 16 bits, so it can be negative where the text is not: 40000 gives 40000 -
  // 65536 = -25536.
  int16_t value;
};

class Prompt : public testing::TestWithParam<PromptCase> {};

TEST_P(Prompt, SetsTheResults) {
  const PromptCase& c = GetParam();
  TestPc pc;
  pc.idleLimit = 200;
  ASSERT_TRUE(OpenTestDocument(WriteDocument({})));
  // The viewer is not entered here, so the test sets the window itself; the box takes its row from
  // these two values.
  View().windowRows = 25;
  View().windowTopRow = 1;
  for (int16_t k : c.keys) pc.Keys({k});
  PromptBox(7, 6);
  // The answer is left in Navigation() as the closing key, the text and its number. Text and
  // number are set after Esc too, so it is promptKey that tells whether the prompt was given up.
  EXPECT_EQ(Navigation().promptKey, c.key);
  EXPECT_EQ(std::string(Navigation().promptText), c.text);
  EXPECT_EQ(Navigation().promptValue, c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Prompt,
    testing::Values(PromptCase{"Enter", {'3', '4', key::Enter}, key::Enter, "34", 34},
                    PromptCase{"EscKeepsText", {'1', '2', key::Esc}, key::Esc, "12", 12},
                    PromptCase{
                        "SixteenBits", {'4', '0', '0', '0', '0', key::Enter}, key::Enter, "40000", -25536},
                    PromptCase{"Hex", {'&', 'h', 'f', 'f', key::Enter}, key::Enter, "&hff", 255},
                    PromptCase{"Empty", {key::Enter}, key::Enter, "", 0}),
    [](const testing::TestParamInfo<PromptCase>& i) { return std::string(i.param.name); });

TEST(PromptBoxScreen, BoxInTheMiddleOfTheWindow) {
  struct Case {
    int windowRows, windowTopRow, top;
  } cases[] = {{25, 1, 13}, {12, 14, 20}, {50, 1, 26}, {25, 0, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top);
    MachineConfig config;
    // The third case puts the box on rows 26 to 28, which a 25-row screen does not have.
    config.rows = 50;
    TestPc pc(config);
    pc.idleLimit = 200;
    ASSERT_TRUE(OpenTestDocument(WriteDocument({})));
    View().windowRows = int16_t(c.windowRows);
    View().windowTopRow = int16_t(c.windowTopRow);
    const int bar = Trailer().barAttr;
    const std::string message = FetchMessage(7);
    pc.Type("9");
    EXPECT_THROW(PromptBox(7, 6), ScriptExhausted);
    EXPECT_EQ(pc.Char(c.top, 6), 218);
    EXPECT_EQ(pc.Char(c.top, 74), 191);
    EXPECT_EQ(pc.Char(c.top + 2, 6), 192);
    EXPECT_EQ(pc.Char(c.top + 2, 74), 217);
    EXPECT_EQ(pc.Attr(c.top + 1, 7), bar);
    EXPECT_EQ(pc.Text(c.top + 1, 8, int(message.size())), message);
    // The message starts on column 8 and ends on column size + 7. Two blanks follow, so the field
    // begins at size + 10, and the text read from two cells earlier starts with them.
    const int field = int(message.size()) + 10;
    EXPECT_EQ(pc.Text(c.top + 1, field - 2, 8), "  9     ");
    EXPECT_EQ(pc.Attr(c.top + 1, field), bar);
    EXPECT_EQ(pc.Char(c.top + 3, 6), ' ');
  }
}

struct ValueCase {
  const char* text;
  int32_t value;
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << '"' << VisibleBytes(c.text) << '"'; }

class Value : public testing::TestWithParam<ValueCase> {};

TEST_P(Value, ReadsTheNumber) { EXPECT_EQ(TextValue(GetParam().text), GetParam().value); }

// Leading blanks are skipped, and reading stops at the first character that cannot belong to the
// number: "1 2" gives 1, and "- 5" gives 0 because no digit follows the sign directly. &X1f reads
// the same as &H1F. Larger values wrap at 32 bits: 4294967299 - 4294967296 = 3, and &HFFFFFFFF is
// -1.
INSTANTIATE_TEST_SUITE_P(Texts, Value,
                         testing::Values(ValueCase{"  -7x", -7}, ValueCase{"abc", 0}, ValueCase{"&H1F", 31},
                                         ValueCase{"&h1f", 31}, ValueCase{"&X1f", 31},
                                         ValueCase{"40000", 40000}, ValueCase{"&", 0}, ValueCase{"&H", 0},
                                         ValueCase{"", 0}, ValueCase{"   ", 0}, ValueCase{"+12", 12},
                                         ValueCase{"-", 0}, ValueCase{"12abc", 12}, ValueCase{"1 2", 1},
                                         ValueCase{"- 5", 0}, ValueCase{"&HFFFFFFFF", -1},
                                         ValueCase{"&H1F /NOMENU", 31}, ValueCase{"4294967299", 3},
                                         ValueCase{"-2147483648", INT32_MIN}),
                         [](const auto& info) { return TextName(info.param.text); });

}  // namespace
}  // namespace docview
