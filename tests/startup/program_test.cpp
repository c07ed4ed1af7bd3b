// The program start and the run set-up: command-line options, the choice
// between menu and viewer, the exit codes and what is saved at the end.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "output/output.h"
#include "startup/run_state.h"
#include "support/doc_fixture.h"
#include "support/param_names.h"
#include "support/test_pc.h"
#include "viewer/view_state.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// What a run came to. An exit code counts only when waiting is false; a run cut off at a key wait
// keeps -1, so tests check waiting first.
struct Outcome {
  int exitCode = -1;
  bool waiting = false;  // the run was still waiting for a key when the script ran out
};

// Runs the whole program in-process against the virtual PC. The document is found through the
// program path, so that is set before ProgramMain. Keys have to be queued on pc beforehand, since
// nothing can add any once the run has started.
Outcome RunProgram(TestPc& pc, const std::string& path, const std::vector<std::string>& args) {
  pc.idleLimit = 200;
  FindProgramPath(path);
  // The first entry stands in the program name's place and is not part of the command tail. The
  // pointers added after it point into args, which outlives the call.
  std::vector<const char*> argv{"DOC"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  try {
    return {ProgramMain(int(argv.size()), argv.data()), false};
  } catch (const ScriptExhausted&) {
    // Running out of scripted keys is an expected ending here: tests of the menu use it to stop
    // the program at its prompt and then look at the screen and state.
    return {-1, true};
  }
}

// Binary mode keeps the bytes exactly as stored. A file that cannot be opened gives an empty
// vector, not an error.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The trailer is the last kTrailerSize bytes of the file. A shorter file gives a blank trailer,
// because the subtraction would otherwise point before the buffer.
DocTrailer SavedTrailer(const std::string& path) {
  std::vector<uint8_t> bytes = FileBytes(path);
  if (bytes.size() < kTrailerSize) return BlankTrailer();
  return DecodeTrailer(bytes.data() + bytes.size() - kTrailerSize);
}

// Numbers run from 1 to n, as document lines do, so the text of a line names its place on the
// page.
std::vector<std::string> Lines(int n, const std::string& prefix) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back(prefix + std::to_string(i));
  return lines;
}

// Five pages of 60 lines with separators: page p starts at line (p-1)*61+1.
DocSpec LongDocument() {
  DocSpec doc;
  doc.linesPerPage = 60;
  doc.separators = true;
  doc.pages.clear();
  for (int p = 1; p <= 5; ++p) doc.pages.push_back(Lines(60, "p" + std::to_string(p) + " line "));
  doc.index = {{30, "Thirty"}, {200, "Two hundred"}, {250, "Two fifty"}};
  doc.tweak = [](DocTrailer& t) { t.savedTopLine = 77; };
  return doc;
}

struct StartCase {
  const char* name;
  std::vector<std::string> args;
  bool withIndex;
  int32_t startLine;  // saved as the position when Esc ends the run at once
};

class StartingLine : public testing::TestWithParam<StartCase> {};

TEST_P(StartingLine, IsWhereTheViewerOpens) {
  const StartCase& c = GetParam();
  TestPc pc;
  DocSpec doc = LongDocument();
  // The index has to go before the document is written; with no entries to choose from, an /IDX
  // option leaves the choice to /PAGE.
  if (!c.withIndex) doc.index.clear();
  std::string path = WriteDocument(doc);
  pc.Keys({key::Esc});
  Outcome out = RunProgram(pc, path, c.args);
  // The file holds 77 as its saved line even before the run, so the cases expecting 77 prove
  // something only if the run really came to its end.
  ASSERT_FALSE(out.waiting) << pc.Dump();
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_EQ(SavedTrailer(path).savedTopLine, c.startLine);
}

INSTANTIATE_TEST_SUITE_P(
    Options, StartingLine,
    testing::Values(StartCase{"NoOptionsIgnoresSavedLine", {}, true, 1},
                    StartCase{"LowerCasePage3", {"/page:3"}, true, 123},
                    StartCase{"BlankBeforeNumber", {"/PAGE:", "3"}, true, 123},
                    StartCase{"HexPage", {"/PAGE:&H3"}, true, 123},
                    StartCase{"PageWithoutNumberUsesSaved", {"/PAGE:"}, true, 77},
                    StartCase{"PageZeroUsesSaved", {"/PAGE:0"}, true, 77},
                    StartCase{"PageNegativeUsesSaved", {"/PAGE:-4"}, true, 77},
                    StartCase{"LastPage", {"/PAGE:5"}, true, 245},
                    // A page beyond the end is the last page, however large the number.
                    StartCase{"PageBeyondTheEnd", {"/PAGE:6"}, true, 245},
                    StartCase{"PageBeyond16Bits", {"/PAGE:40000"}, true, 245},
                    StartCase{"PageBeyond16BitsOdd", {"/PAGE:99999"}, true, 245},
                    StartCase{"PageOneAbove16Bits", {"/PAGE:65537"}, true, 245},
                    StartCase{"PageOneAbove32Bits", {"/PAGE:4294967297"}, true, 245},
                    StartCase{"PageOfManyDigits", {"/PAGE:99999999999999999999999"}, true, 245},
                    StartCase{"HexPageAbove16Bits", {"/PAGE:&H10001"}, true, 245},
                    StartCase{"IndexWinsOverPage", {"/PAGE:2/IDX:1"}, true, 30},
                    StartCase{"IndexIgnoredWithoutIndex", {"/PAGE:2/IDX:1"}, false, 62},
                    StartCase{"IndexEntryTwo", {"/idx:2"}, true, 200},
                    StartCase{"OptionInsideWord", {"X/PAGE:2Y"}, true, 62},
                    StartCase{"FirstOccurrenceCounts", {"/PAGE:2", "/PAGE:4"}, true, 62},
                    StartCase{"OtherTextIgnored", {"/TSR", "/R", "/NOS", "hello"}, true, 1}),
    [](const testing::TestParamInfo<StartCase>& i) { return std::string(i.param.name); });

// An unusable index number opens the index first; the menu waits before
// the viewer takes that as its first key.
TEST(StartWithIndex, SetByAnUnusableIndexNumber) {
  struct Case {
    const char* arg;
    int16_t startWithIndex;
    int32_t topLine;
  } cases[] = {{"/IDX:0", 1, 1},   {"/IDX:4", 1, 1},     {"/IDX:X", 1, 1},
               {"/IDX:3", 0, 250}, {"/IDX:65537", 1, 1}, {"/NOTHING", 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    TestPc pc;
    DocSpec doc = LongDocument();
    doc.offerMenu = true;
    Outcome out = RunProgram(pc, WriteDocument(doc), {c.arg});
    // No keys are queued, so the run stops at the menu with its flags and view still as the
    // options set them.
    ASSERT_TRUE(out.waiting);
    EXPECT_EQ(docview::Flags().startWithIndex, c.startWithIndex);
    EXPECT_EQ(View().topLine, c.topLine);
    EXPECT_EQ(pc.Text(19, 32, 16), "Enter Selection:") << pc.Dump();
  }
}

TEST(MenuOrViewer, NoMenuOpensTheViewerAndEscLeaves) {
  TestPc pc;
  DocSpec doc = LongDocument();
  doc.offerMenu = true;
  // The document offers a menu, yet the one Esc has to end the run: had it led to the menu, the
  // script would run out and waiting would be true.
  pc.Keys({key::PgDn, key::Esc});
  Outcome out = RunProgram(pc, WriteDocument(doc), {"/nomenu"});
  ASSERT_FALSE(out.waiting) << pc.Dump();
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_EQ(docview::Flags().menuEnabled, 0);
}

TEST(MenuOrViewer, StartInViewerShowsTheMenuAfterEsc) {
  TestPc pc;
  DocSpec doc = LongDocument();
  doc.offerMenu = true;
  doc.startInViewer = true;
  // The same Esc that ends a run under /nomenu here leads from the viewer to the menu, where the
  // run is left waiting.
  pc.Keys({key::Esc});
  Outcome out = RunProgram(pc, WriteDocument(doc), {});
  ASSERT_TRUE(out.waiting);
  EXPECT_EQ(docview::Flags().menuEnabled, 1);
  EXPECT_EQ(pc.Text(10, 30, 18), "1) - View Document") << pc.Dump();
}

TEST(MenuOrViewer, MenuFirstWhenOffered) {
  TestPc pc;
  DocSpec doc = LongDocument();
  doc.offerMenu = true;
  Outcome out = RunProgram(pc, WriteDocument(doc), {});
  ASSERT_TRUE(out.waiting);
  EXPECT_EQ(View().viewerShown, 0);
  EXPECT_EQ(pc.Text(19, 32, 16), "Enter Selection:") << pc.Dump();
}

// Going between the menu and the viewer many times must not pile up calls.
TEST(MenuOrViewer, ManyVisitsEndNormally) {
  TestPc pc;
  DocSpec doc = LongDocument();
  doc.offerMenu = true;
  std::string path = WriteDocument(doc);
  for (int i = 0; i < 200; ++i) pc.Keys({'1', key::Down, key::Esc});
  pc.Keys({key::Esc});
  Outcome out = RunProgram(pc, path, {});
  ASSERT_FALSE(out.waiting) << pc.Dump();
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_EQ(SavedTrailer(path).savedTopLine, 201);
}

TEST(ProgramStart, FillsTheRunStateFromPathAndDocument) {
  TestPc pc;
  std::string path = WriteDocument(LongDocument());
  pc.Keys({key::Esc});
  Outcome out = RunProgram(pc, path, {"/Page:2", "x"});
  ASSERT_EQ(out.exitCode, 0);
  std::string ident = "docview 1.0 self-displaying document viewer";
  ident.resize(kIdentLength, ' ');
  // The path overwrites the start of the blank-padded text without changing its length. A path
  // shorter than the text leaves the text's end showing; one longer than kIdentLength is cut.
  ident.replace(0, std::min<size_t>(path.size(), kIdentLength), path.substr(0, kIdentLength));
  EXPECT_EQ(std::string(docview::Run().identBuffer), ident);
  // The arguments are joined with one blank and put in upper case, which is why options match in
  // either case.
  EXPECT_EQ(std::string(docview::Run().commandTail), "/PAGE:2 X");
  EXPECT_EQ(std::string(docview::Output().pasteFileName), "DOCPASTE.TXT");
  // The list counts from 0 and messages from 1, so these are messages 36 and 37.
  EXPECT_EQ(std::string(docview::Run().removalText[0]), DefaultMessages()[35]);
  EXPECT_EQ(std::string(docview::Run().removalText[1]), DefaultMessages()[36]);
  EXPECT_EQ(View().leftColumn, 1);
  EXPECT_EQ(View().maxLeftColumn, 56);
  EXPECT_EQ(View().autoScrollDelay, 9);
  EXPECT_EQ(ProgramPath(), path);
}

TEST(ProgramEnd, SavesTheTrailerInPlace) {
  TestPc pc;
  std::string path = WriteDocument(LongDocument());
  std::vector<uint8_t> before = FileBytes(path);
  pc.Keys({key::PgDn, 'f', key::Esc});
  Outcome out = RunProgram(pc, path, {});
  ASSERT_EQ(out.exitCode, 0);
  std::vector<uint8_t> after = FileBytes(path);
  // Equal sizes are required before the comparison, which reads as many bytes from after as before
  // has in front of its trailer.
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end() - kTrailerSize, after.begin()));
  DocTrailer t = SavedTrailer(path);
  EXPECT_EQ(t.savedTopLine, 23);
  EXPECT_EQ(t.colourTextAttr, 0x1F);
  EXPECT_EQ(t.monoTextAttr, 0x07);
}

// Unlike the DOS original, a document that cannot be opened is a failure
// the shell can see; the screen is never touched.
TEST(ProgramEnd, UnopenableDocumentFailsWithExitCode) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {{"short", {1, 2, 3}}, {"no signature", std::vector<uint8_t>(1000, 0)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPc pc;
    std::string path = WriteTestFile(c.bytes);
    Outcome out = RunProgram(pc, path, {"/PAGE:2"});
    ASSERT_FALSE(out.waiting);
    EXPECT_NE(out.exitCode, 0);
    EXPECT_NE(pc.consoleError.find("Unable to open document."), std::string::npos);
    EXPECT_EQ(pc.console.find("Unable"), std::string::npos);
    EXPECT_EQ(pc.bells, 1);
    // The save at the end of a run must not write a trailer into a file that was never accepted as
    // a document.
    EXPECT_EQ(FileBytes(path), c.bytes);
    EXPECT_EQ(pc.RowTrimmed(1), "");
  }
}

// A pop-up activation whose document has gone away ends with the bell
// alone: no console line over the program it came up in.
TEST(ProgramEnd, ResidentRunSetUpThatCannotOpenOnlyBeeps) {
  // RunSetUp is called directly, so ProgramEnd reaches the test as an exception. The resident flag
  // has to be set before the call, as it decides whether the console line is left out.
  TestPc pc;
  FindProgramPath(TestDirectory() + "/gone.exe");
  Flags().popupResident = 1;
  EXPECT_THROW(RunSetUp(), docview::ProgramEnd);
  EXPECT_EQ(pc.bells, 1);
  EXPECT_EQ(pc.consoleError, "");
}

}  // namespace
}  // namespace docview
