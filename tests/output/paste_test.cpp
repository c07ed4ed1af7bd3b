// Pasting: Alt+P through the key loop (the count prompt, appending, Esc and
// 0), PasteLines across page boundaries and the end of the buffered pages,
// colour codes and long lines, files that must not be written, and Alt+U
// outside the resident pop-up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "output/output_fixture.h"
#include "support/param_names.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

constexpr const char* kPasteFile = "DOCPASTE.TXT";

// Text numbered lines as the paste file should hold them, each with its newline. A number may
// repeat, so {9, 9} stands for one line pasted twice.
std::string Lines(std::initializer_list<int> numbers) {
  std::string out;
  for (int n : numbers) out += LineText(n) + "\n";
  return out;
}

// The helpers only queue keys; nothing is pasted until RunViewer plays them. A test therefore
// opens its document, queues its Alt+P answers and calls RunViewer last, or calls PasteLines
// directly and skips the keys.
class PasteTest : public OutputTest {
 protected:
  // A failed ASSERT here returns from Open alone, and the calling test goes on.
  void Open(const DocSpec& doc, int32_t topLine = 1) {
    ASSERT_TRUE(OpenViewer(WriteDocument(doc), topLine));
    // The name is relative, so the file lands in the directory that SetUp made current.
    std::strcpy(docview::Output().pasteFileName, kPasteFile);
  }
  // Alt+P, the count typed, then Enter (or the closing key), in the viewer.
  void AltP(const std::string& count, KeyCode closing = key::Enter) {
    pc.Key(key::AltP);
    pc.Type(count);
    pc.Keys({closing});
  }
  // The last Esc makes EnterViewer return. ScriptDone then shows that no queued key was left
  // unread, as would happen if the viewer ended too early.
  void RunViewer() {
    pc.Keys({key::Esc});
    EnterViewer();
    EXPECT_TRUE(pc.ScriptDone());
  }
  ViewerPc pc;
};

// ---- Alt+P in the viewer ------------------------------------------------------------

TEST_F(PasteTest, ThreeLinesFromTheTopTextRow) {
  Open(NumberedDocument(3, 40), 5);
  std::string prompt;
  // The prompt is gone once the viewer returns, so it is copied at the first idle moment that
  // shows it. The 34 columns are its 31 characters and three blanks after them.
  pc.onIdle = [&] {
    if (prompt.empty() && pc.Text(14, 8, 5) == "Enter") prompt = pc.Text(14, 8, 34);
  };
  AltP("3");
  RunViewer();
  EXPECT_EQ(FileText(kPasteFile), Lines({5, 6, 7}));
  EXPECT_EQ(prompt, "Enter Number of Lines to Paste:   ");
  // The view did not move; the prompt box is gone and the key help is back.
  EXPECT_EQ(View().topLine, 5);
  EXPECT_EQ(pc.RowTrimmed(14), LineText(17));
  EXPECT_EQ(pc.Text(25, 2, 7), "F1-Help");
  EXPECT_EQ(pc.bells, 0);
}

TEST_F(PasteTest, TwiceOneLineAppendsTwoCopies) {
  Open(NumberedDocument(3, 40), 9);
  PutText(kPasteFile, "kept\n");
  AltP("1");
  AltP("1");
  RunViewer();
  EXPECT_EQ(FileText(kPasteFile), "kept\n" + Lines({9, 9}));
}

struct NothingCase {
  const char* name;
  std::string count;
  KeyCode closing;
};

// The fixture already descends from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class PasteNothingTest : public PasteTest, public ::testing::WithParamInterface<NothingCase> {};

TEST_P(PasteNothingTest, WritesNothingAndLeavesNoFile) {
  Open(NumberedDocument(3, 40));
  AltP(GetParam().count, GetParam().closing);
  RunViewer();
  EXPECT_FALSE(Exists(kPasteFile));
  // Giving up, or a count that comes to nothing, is no error and makes no beep.
  EXPECT_EQ(pc.bells, 0);
}

INSTANTIATE_TEST_SUITE_P(Counts, PasteNothingTest,
                         ::testing::Values(NothingCase{"EscAfterTyping", "3", key::Esc},
                                           NothingCase{"Zero", "0", key::Enter},
                                           NothingCase{"Empty", "", key::Enter},
                                           NothingCase{"Letters", "ab", key::Enter}),
                         [](const auto& info) { return std::string(info.param.name); });

// Here the contents are compared, not the file's absence as for the counts above.
TEST_F(PasteTest, NegativeCountWritesNoLines) {
  Open(NumberedDocument(3, 40));
  AltP("-5");
  RunViewer();
  EXPECT_EQ(FileText(kPasteFile), "");
}

// ---- PasteLines ---------------------------------------------------------------------

struct LinesCase {
  const char* name;
  // A lastPageLines of 0 makes the last page as full as the others.
  int pages, linesPerPage, lastPageLines;
  bool separators;
  int32_t topLine;
  int count;
  std::string output;
};

class PasteLinesTest : public PasteTest,
                       public ::testing::WithParamInterface<std::tuple<LinesCase, StorageForm>> {};

TEST_P(PasteLinesTest, WritesTheseLines) {
  const auto& [c, form] = GetParam();
  DocSpec doc = NumberedDocument(c.pages, c.linesPerPage, c.lastPageLines);
  doc.separators = c.separators;
  doc.storage = form;
  Open(doc, c.topLine);
  // Fixes which pages are buffered, so that the cases know where the paste must fetch another
  // page.
  LoadPagePair(1);
  PasteLines(kPasteFile, c.count);
  EXPECT_EQ(FileText(kPasteFile), c.output);
  // Fetching later pages must not move the reader's place.
  EXPECT_EQ(View().topLine, c.topLine);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PasteLinesTest,
    ::testing::Combine(
        ::testing::Values(
            // Lines 3 and 4 end page 1; line 5 is its separator; line 6 opens page 2.
            LinesCase{"AcrossAPageBoundarySkipsTheSeparator", 3, 4, 0, true, 3, 4, Lines({3, 4, 5})},
            LinesCase{"AcrossAPageBoundaryWithoutSeparators", 3, 4, 0, false, 3, 4, Lines({3, 4, 5, 6})},
            // Pages 1 and 2 are buffered (lines 1 to 20); 21 is page 3's first.
            LinesCase{"AcrossTheEndOfTheBufferedPages", 4, 10, 0, false, 18, 5, Lines({18, 19, 20, 21, 22})},
            LinesCase{"AcrossTheBufferedPagesWithSeparators", 4, 10, 0, true, 20, 4, Lines({19, 20, 21})},
            // The last page holds lines 6 to 8; its places 9 and 10 come out empty.
            LinesCase{"BeyondTheTextEmptyLinesToThePageEnd", 2, 5, 3, false, 7, 50, Lines({7, 8}) + "\n\n"},
            LinesCase{"OnePageDocument", 1, 5, 0, false, 4, 9, Lines({4, 5})}),
        ::testing::Values(StorageForm::Plain, StorageForm::Packed, StorageForm::Blocks,
                          StorageForm::Compressed)),
    [](const auto& info) {
      // Each case runs once per storage form, and gtest needs unique names, so the form is part of
      // the name.
      return std::string(std::get<0>(info.param).name) + "_" + StorageName(std::get<1>(info.param));
    });

struct TextCase {
  const char* name;
  std::string line;
  std::string output;
  const char* locale = "C";  // the reader's LC_CTYPE
};

class PasteTextTest : public PasteTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(PasteTextTest, WritesTheLineAsText) {
  // Set before the document opens and held until the paste is done. A system without the locale
  // stops the test at the next line, before any bytes are compared.
  ScopedCharset charset(GetParam().locale);
  ASSERT_TRUE(charset.Taken());
  DocSpec doc;
  // The second line shows that a count of 1 stops after the first.
  doc.pages = {{GetParam().line, "next"}};
  Open(doc);
  PasteLines(kPasteFile, 1);
  EXPECT_EQ(FileText(kPasteFile), GetParam().output);
}

// 152 bytes, wider than the 80-column screen and ending in blanks: the paste may neither cut nor
// trim it.
const std::string kLong = std::string(90, 'a') + std::string(60, 'b') + "  ";

// The colour case gives its length because the text holds zero bytes, at which a plain C string
// would end. Its 15 bytes less two codes of three leave the 9 of "red plain".
INSTANTIATE_TEST_SUITE_P(
    Texts, PasteTextTest,
    ::testing::Values(TextCase{"ColourCodesRemoved", std::string("\0\x04\x01red\0\x07\x01 plain", 15),
                               "red plain\n"},
                      TextCase{"LongLineWrittenWhole", kLong, kLong + "\n"}, TextCase{"EmptyLine", "", "\n"},
                      // The characters as the screen shows them, in the locale's encoding.
                      TextCase{"AccentsAndBoxDrawingInUtf8", "\xDA\xC4 caf\x82 \xB3\xFF",
                               "\u250C\u2500 caf\u00E9 \u2502 \n", "C.UTF-8"},
                      TextCase{"LookAlikesInTheCLocale", "\xDA\xC4 caf\x82 \xB3\xFF", "+- cafe | \n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the paste file ---------------------------------------------------------------

TEST_F(PasteTest, CreatedForReadingAndWritingLessTheUmask) {
  Open(NumberedDocument(1, 5));
  // The mask belongs to the whole process, so it is put back before any check can leave the test.
  // 0666 less 022 gives the 0644 expected below.
  const mode_t old = ::umask(022);
  PasteLines(kPasteFile, 1);
  ::umask(old);
  struct stat st;
  ASSERT_EQ(::stat(kPasteFile, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Every kind of refused target is in the print device tests; here the beep.
TEST_F(PasteTest, APlantedLinkIsRefusedWithABeep) {
  Open(NumberedDocument(1, 5), 2);
  PutText("victim", "precious\n");
  // The link's target is relative too, and resolves to the victim beside it.
  std::filesystem::create_symlink("victim", kPasteFile);
  PasteLines(kPasteFile, 3);
  EXPECT_EQ(pc.bells, 1);
  // The refusal must come before anything is written through the link.
  EXPECT_EQ(FileText("victim"), "precious\n");
  EXPECT_EQ(View().topLine, 2);
}

// ---- Alt+U ----------------------------------------------------------------------------

struct ResidentCase {
  const char* name;
  bool resident;
  FarPtr companion;  // the interrupt 8Ah vector
};

constexpr FarPtr kCompanion{0x1234, 0x0010};

class AltUTest : public PasteTest, public ::testing::WithParamInterface<ResidentCase> {};

TEST_P(AltUTest, OutsideTheResidentPopupOnlyBeeps) {
  Open(NumberedDocument(3, 40));
  // Flag and vector are set before the viewer runs, since the key is only handled inside
  // RunViewer.
  docview::Flags().popupResident = GetParam().resident;
  SetVector(0x8A, GetParam().companion);
  pc.Key(key::AltU);
  RunViewer();
  EXPECT_EQ(pc.bells, 1);
  EXPECT_FALSE(Exists(kPasteFile));
  EXPECT_EQ(pc.RowTrimmed(13), LineText(12));
}

INSTANTIATE_TEST_SUITE_P(Runs, AltUTest,
                         ::testing::Values(ResidentCase{"StartedNormally", false, {}},
                                           ResidentCase{"StartedNormallyWithTheCompanion", false, kCompanion},
                                           ResidentCase{"ResidentWithoutTheCompanion", true, {}},
                                           ResidentCase{"ResidentVectorSegmentZero", true, {0x0000, 0x0010}},
                                           ResidentCase{"ResidentVectorOffsetZero", true, {0x1234, 0x0000}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace docview
