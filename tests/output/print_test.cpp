// Printing: the dialog's cells and answers, the pages a range and parity
// choose, margins, empty lines, the ASCII conversion, form feeds, the device
// name kept in the trailer, write failures with retry, and Esc during a job.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "output/output_fixture.h"
#include "support/param_names.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// kOutside, the listed ranges and the last page field expected as "8" repeat this number as
// literals, so changing it means changing them too.
constexpr int kPages = 8;

std::string PageLine(int page, int line) {
  return "Page " + std::to_string(page) + " line " + std::to_string(line);
}

// kPages pages of two lines.
DocSpec PrintDocument(StorageForm storage = StorageForm::Plain) {
  DocSpec doc;
  // One more than the lines a page holds. Printed adds nothing for the third, so the cases also
  // require that a short page is not padded.
  doc.linesPerPage = 3;
  doc.pages.clear();
  for (int p = 1; p <= kPages; ++p) doc.pages.push_back({PageLine(p, 1), PageLine(p, 2)});
  doc.printDevice = "OUT.TXT";
  doc.storage = storage;
  return doc;
}

// What the chosen pages of PrintDocument print as.
std::string Printed(const std::vector<int>& pages, int margin = 0, bool formFeed = false) {
  std::string out;
  for (int p : pages) {
    // The margin must not be negative here: as a size_t it would become a huge count and the
    // string constructor would throw. The case with margin -3 therefore expects Printed with
    // margin 0.
    for (int i = 1; i <= 2; ++i) out += std::string(size_t(margin), ' ') + PageLine(p, i) + "\n";
    // The form feed follows the last page as well, so two pages give two form feeds.
    if (formFeed) out += '\f';
  }
  return out;
}

// Put into the output file before a job, so that a file left alone can be told from one that was
// emptied or rewritten.
constexpr const char* kOld = "old contents\n";

// A case calls Open first, then sets up pc (keys, presses, onIdle), then runs the dialog; the
// fixture's pc supplies the input and holds the screen that is examined.
class PrintTest : public OutputTest {
 protected:
  // A failed ASSERT_TRUE leaves just this function: the redraw is skipped, but the calling test
  // goes on.
  void Open(const DocSpec& doc) {
    path_ = WriteDocument(doc);
    ASSERT_TRUE(OpenViewer(path_));
    FullRedraw();
  }
  // The keys must be queued before PrintDialog, which runs the dialog and the whole job before it
  // returns. ScriptDone then shows that no key was left over, so the dialog asked as many
  // questions as expected.
  void Print(const PrintAnswers& a) {
    ScriptPrintDialog(pc, a);
    PrintDialog();
    EXPECT_TRUE(pc.ScriptDone());
  }
  PrintPc pc;
  // Kept so that a test can open the same document again after saving its trailer.
  std::string path_;
};

// ---- pages, margins, parity, form feeds ------------------------------------

struct JobCase {
  // Also the suffix of the test's name, so it must be unique in the suite and hold nothing but
  // letters, digits and underscores.
  const char* name;
  PrintAnswers answers;
  // Set in the document, not answered in the dialog.
  bool formFeed;
  std::optional<std::string> output;  // empty: the old file is left untouched
  std::string said = {};              // a range without pages: the status line until a key
};

class PrintJobTest : public PrintTest, public ::testing::WithParamInterface<JobCase> {};

TEST_P(PrintJobTest, WritesTheChosenPages) {
  const JobCase& c = GetParam();
  PutText("OUT.TXT", kOld);
  DocSpec doc = PrintDocument();
  doc.formFeedAfterPage = c.formFeed;
  Open(doc);
  std::string status;
  // Overwritten at every wait, so it ends with the status line of the last one. For a refused
  // range that is the wait for the key that dismisses the message.
  pc.onIdle = [&] { status = pc.RowTrimmed(25); };
  ScriptPrintDialog(pc, c.answers);
  // The refusal waits for one more key after the dialog's own. It has to be queued between the
  // answers and PrintDialog, which is why Print is not used here.
  if (!c.said.empty()) pc.Keys({'x'});
  PrintDialog();
  EXPECT_TRUE(pc.ScriptDone());
  // Without an expected output the file must still hold kOld: neither a refused range nor Esc at
  // the question may truncate it.
  EXPECT_EQ(FileText("OUT.TXT"), c.output.value_or(kOld));
  // An empty text does not mean that something was printed: Esc at the start question also comes
  // here, with the old file kept and no bell.
  if (c.said.empty()) {
    EXPECT_EQ(pc.bells, 0);
  } else {
    EXPECT_EQ(status, " Nothing printed: " + c.said + ".  Press a key to continue....");
    EXPECT_EQ(pc.bells, 1);
  }
}

// Said when the limits are acceptable but select nothing: 4 to 4 with odd parity, 5 to 3, or first
// page 9 while the last page stays at 8.
const char* const kNoPage = "no page lies in that range";
// Said when the last page is 9 or the first page is 0. A first page of 9 gets this message if the
// last page is 9 too, but kNoPage if the last page stays at 8.
const char* const kOutside = "the document has pages 1 to 8";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Ranges, PrintJobTest,
    ::testing::Values(
        JobCase{"AllPagesByDefault", {}, false, Printed({1, 2, 3, 4, 5, 6, 7, 8})},
        JobCase{"OddPagesTwoToSeven", {.firstPage = "2", .lastPage = "7", .parity = "O"}, false, Printed({3, 5, 7})},
        JobCase{"LowerCaseOdd", {.firstPage = "2", .lastPage = "7", .parity = "o"}, false, Printed({3, 5, 7})},
        JobCase{"EvenPagesOneToFour", {.lastPage = "4", .parity = "E"}, false, Printed({2, 4})},
        JobCase{"EvenPagesFromAnEvenPage", {.firstPage = "6", .parity = "E"}, false, Printed({6, 8})},
        // A range the parity leaves empty does not empty the file either.
        JobCase{"OddFourToFourSaysSoAndOpensNothing", {.firstPage = "4", .lastPage = "4", .parity = "O"}, false,
                std::nullopt, kNoPage},
        JobCase{"XForParityPrintsAll", {.firstPage = "7", .parity = "x"}, false, Printed({7, 8})},
        JobCase{"EmptyParityPrintsAll", {.firstPage = "7", .parity = ""}, false, Printed({7, 8})},
        JobCase{"LastPageBeyondTheCount", {.lastPage = "9"}, false, std::nullopt, kOutside},
        JobCase{"FirstPageAfterTheEnd", {.firstPage = "9", .lastPage = "9"}, false, std::nullopt, kOutside},
        JobCase{"FirstPageZero", {.firstPage = "0"}, false, std::nullopt, kOutside},
        JobCase{"LastBeforeFirst", {.firstPage = "5", .lastPage = "3"}, false, std::nullopt, kNoPage},
        JobCase{"FirstAfterTheLastPage", {.firstPage = "9"}, false, std::nullopt, kNoPage},
        JobCase{"MarginFive", {.margin = "5", .lastPage = "2"}, false, Printed({1, 2}, 5)},
        JobCase{"NegativeMarginCountsAsNone", {.margin = "-3", .lastPage = "1"}, false, Printed({1})},
        JobCase{"FormFeedsOn", {.firstPage = "7"}, true, Printed({7, 8}, 0, true)},
        JobCase{"FormFeedsOnOddPages", {.lastPage = "3", .parity = "O"}, true, Printed({1, 3}, 0, true)},
        JobCase{"FormFeedsOff", {.firstPage = "7"}, false, Printed({7, 8})},
        JobCase{"AnyKeyStarts", {.lastPage = "1", .start = 'x'}, false, Printed({1})},
        JobCase{"EscAtTheQuestionPrintsNothing", {.start = key::Esc}, false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

class PrintFormTest : public PrintTest, public ::testing::WithParamInterface<StorageForm> {};

// The expected text does not depend on the parameter. Pages 3, 5 and 7 make the job skip pages in
// between, so finding a page in each storage form is tested along with unpacking it.
TEST_P(PrintFormTest, EveryStorageFormPrintsTheSameText) {
  Open(PrintDocument(GetParam()));
  Print({.firstPage = "2", .lastPage = "7", .parity = "O"});
  EXPECT_EQ(FileText("OUT.TXT"), Printed({3, 5, 7}));
}

INSTANTIATE_TEST_SUITE_P(Forms, PrintFormTest,
                         ::testing::Values(StorageForm::Plain, StorageForm::Packed, StorageForm::Blocks,
                                           StorageForm::Compressed),
                         [](const auto& info) { return StorageName(info.param); });

// ---- line contents -----------------------------------------------------------

struct LineCase {
  const char* name;
  // The lines of a single page, in code page 437 and possibly with colour codes; the output below
  // is the exact bytes of the file.
  std::vector<std::string> lines;
  PrintAnswers answers;
  std::string output;
  const char* locale = "C";  // the reader's LC_CTYPE
};

class PrintLineTest : public PrintTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(PrintLineTest, BecomesThisOutput) {
  const LineCase& c = GetParam();
  // Must be in place before the document is opened and last until the job has ended, because the
  // locale decides how IBM characters are written.
  ScopedCharset charset(c.locale);
  // A locale the machine lacks stops the case here, instead of comparing output made under another
  // one.
  ASSERT_TRUE(charset.Taken()) << c.locale;
  DocSpec doc;
  doc.printDevice = "OUT.TXT";
  // One page with these lines. An empty list still makes one page without lines, not a document
  // without pages, and that page prints as a single "\n".
  doc.pages = {c.lines};
  Open(doc);
  Print(c.answers);
  EXPECT_EQ(FileText("OUT.TXT"), c.output);
}

// clang-format off
const std::vector<std::string> kBoxLines = {
    "\xDA\xC4\xC4\xBF \xC9\xCD\xBB",  // single and double corners and lines
    "\xB3" "ab" "\xB3 \xBA\xF0\xBA",  // NOLINT(bugprone-suspicious-missing-comma): vertical lines, the identity sign
    "\xC0\xC4\xC1\xD9 \xC8\xCD\xBC",
    "caf\x82 \x8Ele \xA4",             // accented letters
    "\xB0\xB1\xB2\xDB\xDC\xDD\xDE",    // shades and blocks
    "\x03\x10 \x7F",                   // symbols of the control codes, the house
};
// clang-format on
const std::string kAsciiBoxLines = "+--+ +=+\n|ab| |=|\n+-++ +=+\ncaf+ +le +\n|||||||\n\x03\x10 \x7F\n";

// With margin 5, "  x" gets 5 + 2 blanks, while empty lines get none and trailing blanks go. A
// colour code is a zero byte and the two bytes after it: the 11 bytes lose 2 * 3 and leave
// "aredb". The length is given because the literal holds zero bytes, and "b" stands apart so that
// it is not read as part of the hex escape. The ASCII answer and the C locale's look-alikes
// differ: \x82 becomes '+' in the first and 'e' in the second, shades become '|' and '#'.
INSTANTIATE_TEST_SUITE_P(
    Lines, PrintLineTest,
    ::testing::Values(
        LineCase{"EmptyLinesStayEmptyWithAMargin",
                 {"", "  x", "", "trailing   "},
                 {.margin = "5"},
                 "\n       x\n\n     trailing\n"},
        LineCase{"ColourCodesRemoved",
                 {std::string("a\0\x04\x01red\0\x07\x00"
                              "b",
                              11)},
                 {},
                 "aredb\n"},
        LineCase{"AsciiTurnsBoxCharactersAndAccents", kBoxLines, {.charSet = "a"}, kAsciiBoxLines},
        LineCase{"AsciiIsTheSameInAUtf8Locale", kBoxLines, {.charSet = "a"}, kAsciiBoxLines, "C.UTF-8"},
        LineCase{"UpperCaseAAlsoChoosesAscii", {"\xC4\x82"}, {.charSet = "A"}, "-+\n"},
        // IBM characters as the screen shows them: UTF-8 in a UTF-8 locale,
        // the terminal's ASCII look-alikes in the C locale.
        LineCase{"IbmCharactersInUtf8",
                 kBoxLines,
                 {},
                 "\u250C\u2500\u2500\u2510 \u2554\u2550\u2557\n"
                 "\u2502ab\u2502 \u2551\u2261\u2551\n"
                 "\u2514\u2500\u2534\u2518 \u255A\u2550\u255D\n"
                 "caf\u00E9 \u00C4le \u00F1\n"
                 "\u2591\u2592\u2593\u2588\u2584\u258C\u2590\n"
                 "\u2665\u25BA \u2302\n",
                 "C.UTF-8"},
        LineCase{"IbmCharactersAsLookAlikesInTheCLocale",
                 kBoxLines,
                 {},
                 "+--+ +=+\n|ab| |=|\n+-++ +=+\ncafe Ale n\n#######\nv> ^\n"},
        LineCase{"OtherCharSetAnswersMeanIbm", {"\xC4"}, {.charSet = "q"}, "\u2500\n", "C.UTF-8"},
        LineCase{"APageWithoutLinesPrintsOneEmptyLine", {}, {}, "\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The serial ports keep what a DOS printer took (code page 437, CR LF);
// every other output is a Linux text.
TEST(TextFormTest, SerialPortsKeepDosText) {
  // The names cover the edges of the rule: case and a trailing colon do not matter ("com4:"), AUX
  // counts as serial, and COM5 is already an ordinary file name.
  const struct {
    const char* device;
    TextForm form;
  } cases[] = {{"COM1", TextForm::Dos},  {"com4:", TextForm::Dos},   {"AUX", TextForm::Dos},
               {"COM5", TextForm::Host}, {"PRN", TextForm::Host},    {"LPT2", TextForm::Host},
               {"NUL", TextForm::Host},  {"OUT.TXT", TextForm::Host}};
  for (const auto& c : cases) EXPECT_EQ(TextFormFor(c.device), c.form) << c.device;
  EXPECT_EQ(LineEnd(TextForm::Dos), "\r\n");
  EXPECT_EQ(LineEnd(TextForm::Host), "\n");
}

TEST(ToPlainAsciiTest, EveryCode) {
  // One string holds all 256 codes, each at its own index, so the check below also relies on the
  // conversion replacing characters one for one, the zero byte included.
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(char(c));
  ToPlainAscii(all);
  for (int c = 0; c < 256; ++c) {
    // The general rule first: codes below 128 stay and the rest become '+'. The lines below
    // override it for bars, shades and lines, so 130 stays '+', 179 becomes '|', 196 '-' and 205
    // '='.
    char expected = c < 128 ? char(c) : '+';
    for (int bar : {176, 177, 178, 179, 186, 219, 220, 221, 222})
      if (c == bar) expected = '|';
    if (c == 196) expected = '-';
    if (c == 205 || c == 240) expected = '=';
    EXPECT_EQ(all[size_t(c)], expected) << "code " << c;
  }
}

// ---- the dialog ------------------------------------------------------------------

TEST_F(PrintTest, DialogCellsIn25Rows) {
  Open(PrintDocument());
  ScreenAtWait seen;
  pc.onIdle = [&] { seen.Take(pc); };
  ScreenAtWait before;
  // Taken before the dialog opens, for the comparison after it has closed.
  before.Take(pc);
  // Esc in the first field ends the dialog there, so the last screen seen has the labels but just
  // the device field.
  pc.Keys({key::Esc});
  PrintDialog();
  // Box rows 6 to 20, columns 14 to 67, the title band framed on rows 6 to 8.
  EXPECT_EQ(seen.Char(6, 14), 0xDA);
  EXPECT_EQ(seen.Char(20, 67), 0xD9);
  EXPECT_EQ(seen.Char(8, 14), 0xB3);
  EXPECT_EQ(seen.Char(8, 15), 0xC4);
  EXPECT_EQ(seen.Char(8, 66), 0xC4);
  EXPECT_EQ(seen.Attr(6, 14), kBar);
  EXPECT_EQ(seen.Text(7, 33, 14), "Print Document");
  const struct {
    int row;
    std::string label;
  } labels[] = {{9, "Device or File Name:"}, {11, "IBM Char Set or ASCII? (I/A)"},
                {13, "Left Margin:"},        {15, "First Page:"},
                {17, "Last Page:"},          {19, "Print A)ll, O)dd or E)ven Pages? (A/O/E)"}};
  for (const auto& l : labels) {
    // The two extra characters check the gap before the field. The device label has 20 characters,
    // so its field starts in column 17 + 20 + 2 = 39.
    EXPECT_EQ(seen.Text(l.row, 17, int(l.label.size()) + 2), l.label + "  ");
    EXPECT_EQ(seen.Attr(l.row, 17), kBar);
  }
  // The device field is being edited; the later ones are not drawn yet.
  EXPECT_EQ(seen.Text(9, 39, 18), "OUT.TXT           ");
  EXPECT_EQ(seen.Attr(9, 39), kBar);
  EXPECT_EQ(seen.Text(11, 47, 1), " ");
  // What the box covered is back.
  ScreenAtWait after;
  after.Take(pc);
  EXPECT_EQ(after.cells, before.cells);
}

TEST_F(PrintTest, FieldsStartWithTheirTextsAndTheQuestionIsOnTheStatusLine) {
  Open(PrintDocument());
  ScreenAtWait seen;
  CursorState cursor;
  // Each wait replaces what the one before it stored. Esc is given at the start question, so the
  // question's screen and cursor are what remains.
  pc.onIdle = [&] {
    seen.Take(pc);
    cursor = GetCursor();
  };
  ScriptPrintDialog(pc, {.start = key::Esc});
  PrintDialog();
  // Seen while the question waits.
  EXPECT_EQ(seen.Text(11, 47, 1), "I");
  EXPECT_EQ(seen.Text(13, 31, 2), "0 ");
  EXPECT_EQ(seen.Text(15, 30, 6), "1     ");
  EXPECT_EQ(seen.Text(17, 29, 6), "8     ");
  EXPECT_EQ(seen.Text(19, 59, 1), "A");
  // The text has 46 characters and 34 blanks fill the row to 80, so nothing of the old status line
  // may show through.
  EXPECT_EQ(seen.Text(25, 1, 80), " Press a key to start printing, ESC to Cancel." + std::string(34, ' '));
  EXPECT_EQ(seen.Attr(25, 80), kBar);
  // GetCursor counts from 0, the screen checks from 1. Column 48 leaves one blank after the 46
  // characters of the question.
  EXPECT_EQ(cursor.row + 1, 25);
  EXPECT_EQ(cursor.column + 1, 48);
  // Cancelling at the question must not have created the file yet.
  EXPECT_FALSE(Exists("OUT.TXT"));
}

TEST_F(PrintTest, DialogIsCentredIn50Rows) {
  Open(PrintDocument());
  // The viewer's row count and the screen's own are changed together, after Open, so that both
  // agree when the dialog works out its place.
  View().screenRows = 50;
  SetTextRows(50);
  ScreenAtWait seen;
  pc.onIdle = [&] { seen.Take(pc); };
  pc.Keys({key::Esc});
  PrintDialog();
  // The box keeps its 15 rows and moves down by 13: 6 to 20 becomes 19 to 33, with 18 rows above
  // and 17 below. The title goes from row 7 to 20 and the device field from 9 to 22.
  EXPECT_EQ(seen.Char(19, 14), 0xDA);
  EXPECT_EQ(seen.Char(33, 67), 0xD9);
  EXPECT_EQ(seen.Text(20, 33, 14), "Print Document");
  EXPECT_EQ(seen.Text(22, 39, 7), "OUT.TXT");
}

TEST_F(PrintTest, LongTranslatedLabelsAreCutSoTheirFieldsFit) {
  DocSpec doc = PrintDocument();
  doc.messages = DefaultMessages();
  // Messages are numbered from 1 and stored from 0. Number 16 is the device label, number 21 the
  // last page label.
  doc.messages[16 - 1] = std::string(45, 'D');
  doc.messages[21 - 1] = std::string(60, 'L');
  Open(doc);
  ScreenAtWait seen;
  pc.onIdle = [&] { seen.Take(pc); };
  ScriptPrintDialog(pc, {.start = key::Esc});
  PrintDialog();
  // Device: 67 - 17 - 2 - 18 = 30 characters of label, the field in 49 to 66.
  EXPECT_EQ(seen.Text(9, 17, 32), std::string(30, 'D') + "  ");
  EXPECT_EQ(seen.Text(9, 49, 18), "OUT.TXT           ");
  EXPECT_EQ(seen.Char(9, 67), 0xB3);
  // The last page field is 6 wide, so the label keeps 67 - 17 - 2 - 6 = 42 of its 60 characters
  // and the field fills columns 61 to 66, right up to the frame.
  EXPECT_EQ(seen.Text(17, 17, 42), std::string(42, 'L'));
  EXPECT_EQ(seen.Text(17, 59, 8), "  8     ");
  EXPECT_EQ(seen.Char(17, 67), 0xB3);
}

TEST_F(PrintTest, DeviceNameKeptAfterEscAndAfterReopening) {
  Open(PrintDocument());
  ScriptField(pc, "NEW.TXT", 18, key::Esc);
  PrintDialog();
  // The trailer field has a fixed width of 18 and is padded with blanks, so it is read by length
  // and not up to a zero byte.
  EXPECT_EQ(std::string(Trailer().printDevice, 18), "NEW.TXT           ");
  EXPECT_FALSE(Exists("NEW.TXT"));
  EXPECT_FALSE(Exists("OUT.TXT"));

  ScreenAtWait seen;
  pc.onIdle = [&] { seen.Take(pc); };
  pc.Keys({key::Esc});
  PrintDialog();
  EXPECT_EQ(seen.Text(9, 39, 18), "NEW.TXT           ");

  // The second dialog could have taken the name from memory. Saving and reopening shows that it
  // reached the document file.
  SaveTrailer();
  ASSERT_TRUE(OpenTestDocument(path_));
  EXPECT_EQ(FieldText(Trailer().printDevice), "NEW.TXT");
}

// An accented name typed in the device field (code page 437 on the screen)
// names the file as a Linux reader expects it, in UTF-8; the field keeps it
// in code page 437.
TEST_F(PrintTest, AnAccentedFileNameIsTheUtf8Name) {
  Open(PrintDocument());
  Print({.device = "\x82t\x82.txt", .lastPage = "1"});
  EXPECT_EQ(FileText("\u00E9t\u00E9.txt"), Printed({1}));
  // No second file may appear under the raw code page bytes.
  EXPECT_EQ(FileNames("."), (std::vector<std::string>{"\u00E9t\u00E9.txt"}));
  EXPECT_EQ(FieldText(Trailer().printDevice), "\x82t\x82.txt");
}

// What is typed into a field that opens with text replaces it: "X.TXT"
// over "OUT.TXT", "2" over "1" and over "8" print page 2 into X.TXT.
TEST_F(PrintTest, TypingReplacesWhatAFieldOpensWith) {
  Open(PrintDocument());
  pc.Type("X.TXT");
  // These accept the device name and pass the character set and the margin, which brings the
  // script to the first page.
  pc.Keys({key::Enter, key::Enter, key::Enter});
  pc.Type("2");
  pc.Keys({key::Enter});
  pc.Type("2");
  // These end the last page, pass the parity and answer the start question.
  pc.Keys({key::Enter, key::Enter, key::Enter});
  PrintDialog();
  EXPECT_TRUE(pc.ScriptDone());
  EXPECT_EQ(FileText("X.TXT"), Printed({2}));
  EXPECT_EQ(FieldText(Trailer().printDevice), "X.TXT");
}

TEST_F(PrintTest, MarginKeptForTheNextDialogAlsoAfterEsc) {
  Open(PrintDocument());
  // Two Enters pass the device and the character set, so the next field edited is the margin.
  pc.Keys({key::Enter, key::Enter});
  ScriptField(pc, "7", 2, key::Esc);
  PrintDialog();
  EXPECT_EQ(Output().leftMargin, 7);
  ScreenAtWait seen;
  pc.onIdle = [&] { seen.Take(pc); };
  pc.Keys({key::Enter, key::Enter, key::Esc});
  PrintDialog();
  EXPECT_EQ(seen.Text(13, 31, 2), "7 ");
}

TEST_F(PrintTest, AfterAJobTheViewReloads) {
  Open(PrintDocument());
  // Loads pages before the job, so that the marks checked below come from the job and not from a
  // buffer that was never filled.
  LoadPagePair(1);
  Print({.firstPage = "5", .lastPage = "5"});
  // The same value marks the drawn position, the buffer's first line and both page slots, so
  // nothing from before the job counts as drawn or loaded.
  EXPECT_EQ(View().lastDrawnTop, ForceRedraw);
  EXPECT_EQ(Buffer().bufferFirstLine, ForceRedraw);
  EXPECT_EQ(Buffer().slot1Page, ForceRedraw);
  EXPECT_EQ(Buffer().slot2Page, ForceRedraw);
}

// ---- failures and cancelling ----------------------------------------------------

// The status line while the job waits after a failure (each wait also rings
// the bell once).
struct FailureWatch {
  // Also the flag for "not seen yet": once it is filled, Look returns at once.
  std::string text;
  int attr = 0;
  // Meant to be called at every wait. It keeps the first failure message and runs onFirst once,
  // while that message is still waiting for its key, so a test can remove the cause before the
  // retry.
  void Look(const TestPc& pc, const std::function<void()>& onFirst = {}) {
    if (!text.empty() || pc.Text(25, 2, 14) != "Error writing ") return;
    text = pc.RowTrimmed(25);
    attr = pc.Attr(25, 2);
    if (onFirst) onFirst();
  }
};

TEST_F(PrintTest, WriteFailureShowsMessage26AndRetries) {
  Open(PrintDocument());
  FailureWatch watch;
  // The directory appears while the message is up: the retry goes through.
  pc.onIdle = [&] { watch.Look(pc, [] { std::filesystem::create_directory("NEW"); }); };
  ScriptPrintDialog(pc, {.device = "NEW/OUT.TXT", .firstPage = "7"});
  // The message names RETURN, but a key other than Esc retries too.
  pc.Keys({'r'});
  PrintDialog();
  EXPECT_EQ(watch.text, " Error writing to output device.  Press RETURN to Retry.  ESC to Cancel.");
  EXPECT_EQ(watch.attr, kBar);
  EXPECT_EQ(pc.bells, 1);
  // The pages stand in the file once: the failed attempt leaves nothing in front of the retried
  // output.
  EXPECT_EQ(FileText("NEW/OUT.TXT"), Printed({7, 8}));
}

TEST_F(PrintTest, RetryAsOftenAsAskedThenEscCancels) {
  Open(PrintDocument());
  FailureWatch watch;
  pc.onIdle = [&] { watch.Look(pc); };
  ScriptPrintDialog(pc, {.device = "NEW/OUT.TXT", .firstPage = "3"});
  pc.Keys({key::Enter, key::Enter, key::Esc});
  PrintDialog();
  EXPECT_FALSE(watch.text.empty());
  // One bell for the first attempt and one for each of the two retries, which fail as well; Esc
  // then ends the job.
  EXPECT_EQ(pc.bells, 3);
  EXPECT_FALSE(Exists("NEW"));
}

TEST_F(PrintTest, RefusedTargetIsAWriteError) {
  Open(PrintDocument());
  std::filesystem::create_directory("victim");
  PutText("victim/data", kOld);
  // The link leads to an existing file, so following it would overwrite victim/data. The job must
  // report a write error instead and leave that content as it was.
  std::filesystem::create_symlink("victim/data", "LINK.TXT");
  FailureWatch watch;
  pc.onIdle = [&] { watch.Look(pc); };
  ScriptPrintDialog(pc, {.device = "LINK.TXT"});
  pc.Keys({key::Esc});
  PrintDialog();
  EXPECT_FALSE(watch.text.empty());
  EXPECT_EQ(pc.bells, 1);
  EXPECT_EQ(FileText("victim/data"), kOld);
}

TEST_F(PrintTest, EscDuringTheJobStopsBeforeTheNextLine) {
  DocSpec doc = PrintDocument();
  doc.formFeedAfterPage = true;
  Open(doc);
  // Pressed while page 2's first line is written.
  pc.presses = {{2, key::Esc}};
  Print({});
  // Page 2 is not finished and gets no form feed; the output is closed.
  EXPECT_EQ(FileText("OUT.TXT"), Printed({1}, 0, true) + PageLine(2, 1) + "\n");
  // Empty means the key was really pressed during the job, so the short output is the result of
  // Esc.
  EXPECT_TRUE(pc.presses.empty());
  // One message per page begun, not per line; page 3 is missing because the job ended in page 2.
  EXPECT_EQ(pc.progress, (std::vector<std::string>{" Printing page 1.  Press ESC to Cancel.",
                                                   " Printing page 2.  Press ESC to Cancel."}));
}

TEST_F(PrintTest, OtherKeysDuringTheJobAreIgnored) {
  Open(PrintDocument());
  // The number is the page during which the key arrives. Enter and F1 have meanings elsewhere in
  // the program, yet here they must neither stop the job nor change its output.
  pc.presses = {{1, 'x'}, {2, key::Enter}, {3, key::F1}};
  Print({.lastPage = "3"});
  EXPECT_EQ(FileText("OUT.TXT"), Printed({1, 2, 3}));
  EXPECT_TRUE(pc.presses.empty());
}

TEST_F(PrintTest, NoShellSeesTheName) {
  Open(PrintDocument());
  Print({.device = "$(touch PWNED)", .lastPage = "1"});
  // The name is taken literally. Had a shell expanded it, touch would have created PWNED.
  EXPECT_EQ(FileText("$(touch PWNED)"), Printed({1}));
  EXPECT_FALSE(Exists("PWNED"));
}

TEST_F(PrintTest, NulPrintsNowhere) {
  Open(PrintDocument());
  Print({.device = "nul"});
  // The lower-case name must be recognised as the null device too, or an ordinary file "nul" would
  // appear.
  EXPECT_FALSE(Exists("nul"));
  EXPECT_EQ(pc.bells, 0);
}

// ---- F2 and the menu ------------------------------------------------------------------

TEST_F(PrintTest, F2ClearsTheStatusLineOpensTheDialogAndRepaints) {
  Open(PrintDocument());
  std::string statusDuringDialog;
  // Keeps the status row from the first wait with the dialog's title on screen, before the start
  // question is written to that row.
  pc.onIdle = [&] {
    if (statusDuringDialog.empty() && pc.Text(7, 33, 14) == "Print Document")
      statusDuringDialog = pc.RowText(25);
  };
  pc.Key(key::F2);
  ScriptPrintDialog(pc, {.lastPage = "1"});
  // The pause lets the job end and the viewer repaint. An Esc that came too early could be taken
  // as cancelling the job instead of leaving the viewer.
  pc.WaitTicksThen(20);
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(statusDuringDialog, std::string(80, ' '));
  EXPECT_EQ(FileText("OUT.TXT"), Printed({1}));
  // The viewer is back: text rows and key help.
  EXPECT_EQ(pc.RowTrimmed(2), PageLine(1, 1));
  EXPECT_EQ(pc.Text(25, 2, 7), "F1-Help");
  EXPECT_EQ(pc.Text(7, 33, 14), std::string(14, ' '));
}

TEST_F(PrintTest, F2DoesNothingWhenPrintingIsNotAllowed) {
  DocSpec doc = PrintDocument();
  doc.printEnabled = false;
  Open(doc);
  pc.Key(key::F2);
  // Meant for the viewer itself. Had F2 opened the dialog, this Esc would have closed that and the
  // viewer would still be waiting.
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(pc.Char(6, 14), ' ');
  EXPECT_EQ(pc.Text(25, 2, 7), "F1-Help");
  EXPECT_FALSE(Exists("OUT.TXT"));
}

TEST_F(PrintTest, MenuPrintItemPrintsWithItsQuestionOnTheLastRow) {
  DocSpec doc = PrintDocument();
  doc.offerMenu = true;
  Open(doc);
  // The viewer was last in its upper half screen: the question still shows
  // on the menu screen's last row, and the viewer keeps its window.
  View().halfScreenMode = 1;
  // Works out the window's rows again from the mode just set; the bottom row 12 checked at the end
  // comes from here.
  LayoutWindow();
  std::string question;
  pc.onIdle = [&] {
    if (question.empty() && pc.Text(25, 2, 13) == "Press a key t") question = pc.RowTrimmed(25);
  };
  // Bounds the waiting once the keys have run out, so that the menu's loop ends in
  // ScriptExhausted.
  pc.idleLimit = 200;
  pc.Keys({'2'});
  ScriptPrintDialog(pc, {.firstPage = "8"});
  // After printing, the menu waits for another selection and does not return. Running out of keys
  // is therefore the expected end, and it leaves the redrawn menu on the screen for the checks
  // below.
  EXPECT_THROW(ShowMenu(), ScriptExhausted);
  EXPECT_EQ(question, " Press a key to start printing, ESC to Cancel.");
  EXPECT_EQ(FileText("OUT.TXT"), Printed({8}));
  EXPECT_EQ(View().windowBottomRow, 12);
  // The menu is drawn again.
  EXPECT_EQ(pc.Text(12, 30, 19), "2) - Print Document");
  EXPECT_EQ(pc.Text(19, 32, 16), "Enter Selection:");
}

}  // namespace
}  // namespace docview
