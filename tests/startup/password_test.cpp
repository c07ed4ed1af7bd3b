// The document password: no question without one, case folding, three
// tries, and the ways out of the question.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "navigation/navigation.h"
#include "startup/run_state.h"
#include "support/doc_fixture.h"
#include "support/param_names.h"
#include "support/test_pc.h"
#include "viewer/view_state.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

constexpr int kBar = 0x70;  // the fixture's barAttr
// During the question the window is not laid out yet: with 25 rows the box
// takes rows 12 to 14 and its text row is 13.
constexpr int kTextRow = 13;
const std::string kInvalid = "Invalid password.  Press RETURN to try again or ESC to Quit.";

struct Outcome {
  int exitCode = -1;
  bool waiting = false;
};

Outcome RunProgram(TestPc& pc, const std::string& path) {
  pc.idleLimit = 200;
  FindProgramPath(path);
  const char* argv[] = {"DOC"};
  try {
    return {ProgramMain(1, argv), false};
  } catch (const ScriptExhausted&) {
    return {-1, true};
  }
}

int32_t SavedTopLine(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return DecodeTrailer(bytes.data() + bytes.size() - kTrailerSize).savedTopLine;
}

std::string Document(const std::string& password) {
  DocSpec doc;
  doc.pages = {{"the secret text"}};
  doc.password = password;
  return WriteDocument(doc);
}

// One step of the user's typing: a text, or a single key.
struct Step {
  std::string text;
  int16_t k = 0;
};
Step T(std::string s) { return {std::move(s), 0}; }
Step K(int16_t k) { return {{}, k}; }

struct PasswordCase {
  const char* name;
  std::string password;
  std::vector<Step> steps;
  bool reachesViewer;  // then the viewer's Esc ends the run, having saved line 1
  int bells;
};

class Password : public testing::TestWithParam<PasswordCase> {};

TEST_P(Password, AcceptsOrEndsTheRun) {
  const PasswordCase& c = GetParam();
  TestPc pc;
  std::string path = Document(c.password);
  for (const Step& s : c.steps) {
    if (s.k)
      pc.Keys({s.k});
    else
      pc.Type(s.text);
  }
  if (c.reachesViewer) pc.Keys({key::Esc});
  Outcome out = RunProgram(pc, path);
  ASSERT_FALSE(out.waiting) << pc.Dump();
  EXPECT_TRUE(pc.ScriptDone());
  // A refused password is a failed run for the shell.
  EXPECT_EQ(out.exitCode, c.reachesViewer ? 0 : 1);
  EXPECT_EQ(pc.bells, c.bells);
  // Leaving from the question saves too, with no starting line chosen yet.
  EXPECT_EQ(SavedTopLine(path), c.reachesViewer ? 1 : 0);
  EXPECT_EQ(docview::Run().passwordAccepted, c.reachesViewer ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, Password,
    testing::Values(
        PasswordCase{"NoPassword", "", {}, true, 0},
        PasswordCase{"Capitals", "OPEN SESAME", {T("OPEN SESAME"), K(key::Enter)}, true, 0},
        PasswordCase{"SmallLetters", "OPEN SESAME", {T("open sesame"), K(key::Enter)}, true, 0},
        PasswordCase{"TrailingBlanks", "SESAME", {T("Sesame  "), K(key::Enter)}, true, 0},
        PasswordCase{"ClosedWithEscStillAccepted", "SESAME", {T("sesame"), K(key::Esc)}, true, 0},
        PasswordCase{"TwelveCharacters", "ABCDEFGHIJKL", {T("abcdefghijkl"), K(key::Enter)}, true, 0},
        PasswordCase{
            "ThirteenthReplacesTheLast", "ABCDEFGHIJKL", {T("abcdefghijkxl"), K(key::Enter)}, true, 0},
        PasswordCase{"SecondTry",
                     "SESAME",
                     {T("x"), K(key::Enter), K(key::Enter), T("sesame"), K(key::Enter)},
                     true,
                     1},
        PasswordCase{"ThirdTry",
                     "SESAME",
                     {T("x"), K(key::Enter), K(key::Enter), T("yy"), K(key::Enter), K(key::Enter),
                      T("sesame"), K(key::Enter)},
                     true,
                     2},
        PasswordCase{"LeadingBlankRefused", "SESAME", {T(" sesame"), K(key::Enter), K(key::Esc)}, false, 1},
        PasswordCase{"EscWithWrongText", "SESAME", {T("sesam"), K(key::Esc)}, false, 0},
        PasswordCase{"EscAtOnce", "SESAME", {K(key::Esc)}, false, 0},
        PasswordCase{"ThreeWrong",
                     "SESAME",
                     {T("a"), K(key::Enter), K(key::Enter), T("b"), K(key::Enter), K(key::Enter), T("c"),
                      K(key::Enter)},
                     false,
                     2}),
    [](const testing::TestParamInfo<PasswordCase>& i) { return std::string(i.param.name); });

TEST(PasswordScreen, MaskedFieldInTheMiddleOfTheScreen) {
  TestPc pc;
  pc.Type("ab c");
  ASSERT_TRUE(RunProgram(pc, Document("SESAME")).waiting);
  // "Enter Password:" is 15 characters; the field starts two columns after it.
  EXPECT_EQ(pc.Text(kTextRow, 8, 15), "Enter Password:");
  EXPECT_EQ(pc.Text(kTextRow, 25, 12), "****        ");
  for (int column : {8, 25, 36}) EXPECT_EQ(pc.Attr(kTextRow, column), kBar);
  EXPECT_EQ(pc.Char(kTextRow - 1, 6), 218);
  EXPECT_EQ(pc.Char(kTextRow + 1, 74), 217);
  EXPECT_EQ(GetCursor().column, 29 - 1);
  EXPECT_EQ(std::string(pc.Text(kTextRow, 1, 80)).find("ab"), std::string::npos);
}

TEST(PasswordScreen, WrongEntryShowsTheMessageAndWaits) {
  TestPc pc;
  pc.Type("nope");
  pc.Keys({key::Enter});
  ASSERT_TRUE(RunProgram(pc, Document("SESAME")).waiting);
  EXPECT_EQ(pc.bells, 1);
  EXPECT_EQ(pc.Text(kTextRow, 8, int(kInvalid.size())), kInvalid);
  EXPECT_EQ(pc.Attr(kTextRow, 8), kBar);
}

TEST(PasswordScreen, AcceptedQuestionLeavesNoTrace) {
  TestPc pc;
  pc.Type("sesame");
  pc.Keys({key::Enter});
  DocSpec doc;
  doc.pages = {{"the secret text"}};
  doc.password = "SESAME";
  doc.offerMenu = true;
  ASSERT_TRUE(RunProgram(pc, WriteDocument(doc)).waiting);
  EXPECT_EQ(pc.Text(19, 32, 16), "Enter Selection:") << pc.Dump();
  EXPECT_EQ(pc.Text(kTextRow, 25, 12).find('*'), std::string::npos);
}

}  // namespace
}  // namespace docview
