// Documents made by the builder, read back the way the viewer reads them
// (OpenDocument, LoadPagePair, FetchLine), and the command line around it:
// options, errors, the output file, --dump and --extract.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "container/doc_trailer.h"
#include "docbuild/docbuild.h"
#include "support/doc_fixture.h"
#include "support/param_names.h"
#include "support/test_pc.h"
#include "tools/docbuild_run.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// Pages of raw code page 437 lines that stress every storage form: empty
// lines, bytes 80-FF, the packing code bytes, colour codes (one with a line
// feed as its colour byte), runs, and the longest line the form allows.
std::vector<std::vector<std::string>> StressPages(int longest) {
  // The counter is an int so that the loop can end at 0x100. The 128 bytes are split over two
  // pages below, 100 on the first and the remaining 28 on the third, so together the pages hold
  // each byte from 80 to FF once in order.
  std::string high;
  for (int b = 0x80; b < 0x100; b += 1) high += char(b);
  // The pages hold 5, 5, 3 and 1 lines. At the 5 lines a page RoundTrip uses, the first two are
  // full and the last two are short, and the third ends in two empty lines that must survive. Code
  // takes the text colour first and the background second; a blank stands for the page's own
  // colour.
  return {
      {"First line", "", "\xFC\xFD\xFE\xFF codes", high.substr(0, 100), "   indented   blanks"},
      {"a" + Code(4, ' ') + "red" + Code(' ', ' ') + " back", std::string(longest, 'L'),
       Code('\n', 1) + "green on blue", "", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
      {high.substr(100), "", ""},
      {"last page, short"},
  };
}

// Writes the pages as one input text for the builder. It adds bytes unconverted, so the result has
// to be read with cp437Input set.
std::string JoinRaw(const std::vector<std::vector<std::string>>& pages, int linesPerPage) {
  std::string text;
  for (const auto& page : pages) {
    for (const std::string& line : page) text += line + "\n";
    // A full page is ended by its line count and gets no form feed. A short one needs it, or the
    // next page's lines would move up into it. The last page of StressPages has 1 line of 5 and so
    // ends in a form feed too, which must not open a fifth page.
    if (int(page.size()) < linesPerPage) text += "\f";
  }
  return text;
}

// One case of RoundTrip. The field longest is the length of the longest line in the text: 154
// bytes is what a line holds in line tables and 255 in page blocks. One byte more would be folded,
// and the lines read back would no longer match the pages.
struct Form {
  StorageForm storage;
  bool separators;
  int longest;
};
// googletest finds this overload through the type's namespace and uses it to print the parameter
// of a failed case, instead of dumping the bytes of the struct.
void PrintTo(const Form& c, std::ostream* os) {
  *os << StorageName(c.storage, c.separators) << ", longest line " << c.longest;
}

class RoundTrip : public ::testing::TestWithParam<Form> {};

// Builds the stress pages in one storage form, opens the result in the viewer code and compares
// messages and lines with what went in. It uses ASSERT inside the loops, so the first wrong line
// ends the case rather than flooding the log.
TEST_P(RoundTrip, EveryLineComesBackThroughTheViewer) {
  const Form f = GetParam();
  const int lpp = 5;
  auto pages = StressPages(f.longest);
  BuildOptions o;
  o.storage = f.storage;
  o.separators = f.separators;
  o.text.linesPerPage = lpp;
  // Without this the bytes 80-FF would be read as UTF-8 and could not come back as they were
  // given.
  o.text.cp437Input = true;
  o.title = "Round trip";
  BuildResult r = BuildDocument(o, kProgram, JoinRaw(pages, lpp));
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.document.compare(0, kProgram.size(), kProgram), 0);

  TestPc pc;
  ASSERT_TRUE(OpenTestDocument(Write("roundtrip.doc", r.document)));
  const DocTrailer& t = Trailer();
  ASSERT_EQ(t.pageCount, int16_t(pages.size()));
  EXPECT_EQ(t.linesPerPage, lpp);
  EXPECT_EQ(FieldText(t.title), "Round trip");
  // The flag tells the viewer which of two layouts the pages have: it is set for both kinds of
  // page block, compressed or not, and zero for both kinds of line table.
  EXPECT_EQ(t.pageBlocks != 0, f.storage == StorageForm::Blocks || f.storage == StorageForm::Compressed);
  for (int n = 1; n <= kMessageCount; ++n)
    ASSERT_EQ(FetchMessage(n), BuiltInMessages()[n]) << "message " << n;

  // A separator takes up a line of its own after the text lines, so with separators a page of 5
  // lines spans 6. FetchLine counts from 1 within the page just loaded.
  const int stride = lpp + (f.separators ? 1 : 0);
  for (int p = 1; p <= t.pageCount; ++p) {
    LoadPagePair(p);
    for (int k = 1; k <= stride; ++k) {
      std::string want;
      if (f.separators && k == stride) {
        want = std::string(136, '=');
      } else if (k <= int(pages[p - 1].size())) {
        want = pages[p - 1][k - 1];
      }
      ASSERT_EQ(FetchLine(k), want) << "page " << p << " line " << k;
    }
  }
}

// Each of the four storage forms runs with and without separators. The last argument makes the
// test names, which googletest requires to be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Forms, RoundTrip,
    ::testing::Values(Form{StorageForm::Plain, false, 154}, Form{StorageForm::Plain, true, 154},
                      Form{StorageForm::Packed, false, 154}, Form{StorageForm::Packed, true, 154},
                      Form{StorageForm::Blocks, false, 255}, Form{StorageForm::Blocks, true, 255},
                      Form{StorageForm::Compressed, false, 255}, Form{StorageForm::Compressed, true, 255}),
    [](const auto& info) { return StorageName(info.param.storage, info.param.separators); });

// Reads the finished bytes directly instead of through the viewer, to pin down where the parts of
// a document stand: program, page 0 with the messages, text pages, page table, trailer. Three
// input lines at 2 a page give two text pages, so the table has three records.
TEST(BuildDocument, LayoutAndStoredForms) {
  BuildOptions o;
  o.text.linesPerPage = 2;
  o.storage = StorageForm::Compressed;
  // Page 1 repeats itself and shrinks; page 2 is too short to.
  std::string text = std::string(200, 'a') + "\n" + std::string(200, 'a') + "\nxy\n";
  BuildResult r = BuildDocument(o, kProgram, text);
  ASSERT_TRUE(r.ok()) << r.error;
  PageLines p0 = ReadDocumentPage(r.document, 0);
  ASSERT_TRUE(p0.ok()) << p0.error;
  EXPECT_EQ(p0.lines.size(), 63u);
  // The trailer is the last kTrailerSize bytes of the file, so it is found by counting back from
  // the end.
  const uint8_t* end = reinterpret_cast<const uint8_t*>(r.document.data() + r.document.size());
  DocTrailer t = DecodeTrailer(end - kTrailerSize);
  // Page table right before the trailer; page 0 right after the program.
  EXPECT_EQ(size_t(t.pageTablePos - 1), r.document.size() - kTrailerSize - 3 * kPageRecordSize);
  // Positions in a document count from 1, hence the minus 1 before they serve as an offset. The
  // lambda captures by reference, so it reads whatever r and t hold at the time of the call.
  auto record = [&](int p) {
    return DecodePageRecord(reinterpret_cast<const uint8_t*>(r.document.data()) + t.pageTablePos - 1 +
                            p * kPageRecordSize);
  };
  EXPECT_EQ(record(0).position, int32_t(kProgram.size() + 1));
  // The size of the count is the number of lines in the block and its sign tells how it is stored:
  // positive for compressed, negative for stored as it is. Page 2 holds the single line "xy", so
  // its count is -1.
  EXPECT_EQ(record(0).count, 63);  // compressed
  EXPECT_EQ(record(1).count, 2);   // compressed
  EXPECT_EQ(record(2).count, -1);  // stored as it is
  EXPECT_EQ(t.pageSeparator, 0);
  EXPECT_EQ(t.pageBlocks, -1);
  EXPECT_EQ(t.savedTopLine, 1);
  EXPECT_EQ(t.barAttr, kDefaultBarAttr);
  EXPECT_EQ(t.colourTextAttr, kDefaultColourTextAttr);
  // Packed line tables store a line packed only where that is shorter.
  o.storage = StorageForm::Packed;
  // This replaces the string that the pointer end points into, so the trailer has to be located
  // and decoded again before its positions are used.
  r = BuildDocument(o, kProgram, "abc\n" + std::string(40, ' ') + "x\n");
  ASSERT_TRUE(r.ok());
  t = DecodeTrailer(reinterpret_cast<const uint8_t*>(r.document.data() + r.document.size()) - kTrailerSize);
  // Record 0 belongs to the messages; adding one record size gives the record of the first text
  // page.
  PageRecord p1 = DecodePageRecord(reinterpret_cast<const uint8_t*>(r.document.data()) + t.pageTablePos - 1 +
                                   kPageRecordSize);
  const char* words = r.document.data() + p1.position - 1;
  // A line table begins with one 16-bit word for each line, low byte first; a negative length
  // marks a packed line. Here "abc" stays at 3 bytes, while 40 blanks and an x, 41 bytes, pack
  // into 3 and give -3. The casts to uint8_t matter: a plain char of FDh could be negative and
  // would fill the high byte with ones.
  EXPECT_EQ(int16_t(uint8_t(words[0]) | uint8_t(words[1]) << 8), 3);
  EXPECT_EQ(int16_t(uint8_t(words[2]) | uint8_t(words[3]) << 8), -3);  // FF 27h, then F8h for " x"
}

// Needs a successful build: a refused one has an empty document, and the pointer would land before
// its start. The trailer is returned by value, so passing a temporary result is fine.
DocTrailer TrailerOf(const BuildResult& r) {
  return DecodeTrailer(reinterpret_cast<const uint8_t*>(r.document.data() + r.document.size()) -
                       kTrailerSize);
}

// With no storage form set, the builder picks one from the longest line and the pop-up option. The
// options object is changed step by step, so each part depends on the settings left by the part
// before.
TEST(BuildDocument, TheStorageFormFollowsTheDocument) {
  // The escape becomes a 3-byte colour code, so the line takes 150 + 3 + 10 = 163 bytes but shows
  // 160 columns. That is too long for line tables (154), short enough for page blocks (255), and
  // past the last column the viewer shows (135).
  const std::string wide = std::string(150, 'w') + "\x1B[1m" + std::string(10, 'b') + "\n";  // 163 bytes
  BuildOptions o;
  o.text.name = "in.txt";
  BuildResult r = BuildDocument(o, kProgram, wide);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(TrailerOf(r).pageBlocks, -1);  // compressed page blocks
  EXPECT_EQ(ReadDocumentPage(r.document, 1).lines,
            std::vector<std::string>{std::string(150, 'w') + Code(kBoldColour, ' ') + std::string(10, 'b')});
  EXPECT_EQ(r.notes,
            std::vector<std::string>{"in.txt:1: 1 line(s) reach past column 135, which the viewer cannot "
                                     "show (the first here); --wrap 135 folds them"});
  // The pop-up viewer needs line tables.
  o.popupEnabled = true;
  r = BuildDocument(o, kProgram, "short\n");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(TrailerOf(r).pageBlocks, 0);
  // A line too long for line tables folds where its bytes run out, with a
  // word in the summary; --strict refuses it, and with --popup only --wrap
  // is offered, since --popup refuses page blocks.
  r = BuildDocument(o, kProgram, "ok\n" + wide);
  ASSERT_TRUE(r.ok()) << r.error;
  // The first piece is exactly full: 150 + 3 + 1 = 154 bytes. The colour code is repeated at the
  // start of the next piece, since a line begins in the page's own colours and the other nine
  // letters would lose their bold.
  EXPECT_EQ(ReadDocumentPage(r.document, 1).lines,
            (std::vector<std::string>{"ok", std::string(150, 'w') + Code(kBoldColour, ' ') + "b",
                                      Code(kBoldColour, ' ') + std::string(9, 'b')}));
  // Folding by bytes does not make the line narrow enough: its first piece still shows 151
  // columns, so the note about column 135 is due as well.
  EXPECT_EQ(r.notes,
            (std::vector<std::string>{"in.txt:2: folded 1 line(s) longer than the 154 bytes a line holds in "
                                      "line tables; --wrap 135 keeps everything the viewer can show",
                                      "in.txt:2: 1 line(s) reach past column 135, which the viewer cannot "
                                      "show (the first here); --wrap 135 folds them"}));
  o.text.strict = true;
  EXPECT_EQ(
      BuildDocument(o, kProgram, "ok\n" + wide).error,
      "in.txt:2: line longer than the 154 bytes a line holds in line tables (colour codes count 3 each); "
      "--strict does not fold it: use --wrap N (--wrap 135 keeps everything the viewer can show)");
  // Now the line tables come from an explicit storage form and not from the pop-up, so the message
  // can also offer page blocks as a way out.
  o.popupEnabled = false;
  o.storage = StorageForm::Packed;
  EXPECT_EQ(
      BuildDocument(o, kProgram, "ok\n" + wide).error,
      "in.txt:2: line longer than the 154 bytes a line holds in line tables (colour codes count 3 each); "
      "--strict does not fold it: use --wrap N (--wrap 135 keeps everything the viewer can show) or "
      "--storage compressed (255 a line)");
  // An empty optional hands the choice back to the builder. Wrapping at 135 columns folds the 160
  // columns into 135 and 25, both short enough for the line tables the pop-up needs, so nothing is
  // left to report.
  o.storage.reset();
  o.popupEnabled = true;
  o.text.strict = false;
  o.text.wrap = 135;
  r = BuildDocument(o, kProgram, wide);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.notes.empty());
  // BuildDocument follows an explicit storage form even with the pop-up enabled. The pair is
  // refused earlier, by ParseArguments.
  o.storage = StorageForm::Compressed;
  EXPECT_EQ(TrailerOf(BuildDocument(o, kProgram, "x")).pageBlocks, -1);
}

// The default text attribute depends on whether the input sets colours itself, by a colour or by
// reverse video. An attribute given in the options wins in both cases, and the monochrome
// attribute does not change.
TEST(BuildDocument, ColouredInputIsShownOnBlack) {
  struct Case {
    std::string input;
    std::optional<int> given;
    int16_t want;
  };
  const Case cases[] = {
      {"plain\n", {}, kDefaultColourTextAttr},
      {"b\bbold _\bu\n", {}, kDefaultColourTextAttr},  // man's emphasis keeps the blue page
      {"\x1B[34mblue\x1B[0m\n", {}, kColourInputTextAttr},
      {"\x1B[7mreverse\x1B[0m\n", {}, kColourInputTextAttr},
      {"\x1B[34mblue\x1B[0m\n", 0x1E, 0x1E},
      {"plain\n", 0x2F, 0x2F},
  };
  for (const Case& c : cases) {
    BuildOptions o;
    o.colourTextAttr = c.given;
    BuildResult r = BuildDocument(o, kProgram, c.input);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(TrailerOf(r).colourTextAttr, c.want) << c.input;
    EXPECT_EQ(TrailerOf(r).monoTextAttr, kDefaultMonoTextAttr) << c.input;
  }
  // Reverse video of the text colour takes the colours of the one given.
  BuildOptions o;
  // An attribute is background * 16 + foreground, so 0x1E is colour 14 on background 1. Reverse
  // video swaps them, which gives text colour 1 on background 14.
  o.colourTextAttr = 0x1E;
  EXPECT_EQ(ReadDocumentPage(BuildDocument(o, kProgram, "\x1B[7mr").document, 1).lines,
            std::vector<std::string>{Code(1, 0xE) + "r"});
}

// What the conversion dropped or replaced is gathered into one note with its parts joined by
// semicolons, rather than one note for each character.
TEST(BuildDocument, OneSummaryLineTellsWhatTheTextLost) {
  BuildOptions o;
  o.text.name = "in.txt";
  BuildResult r = BuildDocument(o, kProgram, "ok\nab \x1B[5m\u2018x\u2019 \u4E2D\x1B]2;title\x07\n");
  ASSERT_TRUE(r.ok()) << r.error;
  // Look-alikes lose nothing: only the "?" is told, at its own place;
  // --verbose counts the look-alikes too.
  EXPECT_EQ(r.notes,
            std::vector<std::string>{
                "in.txt:2:12: replaced 1 character(s) missing from code page 437 with \"?\" (the first: "
                "U+4E2D); --strict refuses them; ignored 2 escape sequence(s) that change no text (the "
                "first at 2:4)"});
  o.verbose = true;
  r = BuildDocument(o, kProgram, "ok\nab \x1B[5m\u2018x\u2019 \u4E2D\x1B]2;title\x07\n");
  EXPECT_EQ(r.notes,
            std::vector<std::string>{
                "in.txt:2:12: replaced 1 character(s) missing from code page 437 with \"?\" (the first: "
                "U+4E2D); --strict refuses them; ignored 2 escape sequence(s) that change no text (the "
                "first at 2:4); 2 character(s) missing from code page 437 shown by look-alikes (the first: "
                "U+2018 at 2:8)"});
  o.verbose = false;
  // Every man page has groff's hyphens U+2010: no word about them.
  r = BuildDocument(o, kProgram, "ls \u2010 list\n\u2018a\u2019 \u2014 b\n");
  EXPECT_EQ(r.notes, std::vector<std::string>{});
  // Lines folded for want of bytes are told, the first by its line.
  r = BuildDocument(o, kProgram, "ok\n" + std::string(300, 'x') + "\n\u4E2D " + std::string(600, 'y') + "\n");
  EXPECT_EQ(
      r.notes[0],
      "in.txt:3:1: replaced 1 character(s) missing from code page 437 with \"?\" (the first: U+4E2D); "
      "--strict refuses them; folded 2 line(s) longer than the 255 bytes a line holds in page blocks (the "
      "first on line 2); --wrap 135 keeps everything the viewer can show");
  r = BuildDocument(o, kProgram, "\n\x1B[9mstruck\n");
  EXPECT_EQ(r.notes,
            std::vector<std::string>{"in.txt:2:1: ignored 1 escape sequence(s) that change no text"});
  // Text from an option has no line or column, so its note names the option instead. The rule for
  // look-alikes is the same as for the input: they are mentioned only with --verbose.
  o.banner = "\U0001F600";
  r = BuildDocument(o, kProgram, "x");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.notes, std::vector<std::string>{
                         "--banner: replaced 1 character(s) missing from code page 437 with \"?\""});
  o.banner = "\u2014";
  EXPECT_EQ(BuildDocument(o, kProgram, "x").notes, std::vector<std::string>{});
  o.verbose = true;
  EXPECT_EQ(
      BuildDocument(o, kProgram, "x").notes,
      std::vector<std::string>{"--banner: 1 character(s) missing from code page 437 shown by look-alikes"});
}

// Sets the fields an author can choose and reads them back from the opened document, then checks
// that index entries given by input line come out as document lines.
TEST(BuildDocument, AuthorFieldsAndIndex) {
  BuildOptions o;
  o.text.linesPerPage = 3;
  o.separators = true;
  // The directory is dropped and the name cut to the 12 characters its field holds, which leaves
  // "averylongnam" without an extension.
  o.outputName = "/some/dir/averylongname.doc";
  o.title = "Caf\u00E9 \u2014 Guide";
  o.banner = "DOCS ";
  o.password = "OPEN 42";
  o.printDevice = "LPT1";
  o.barAttr = 0x1F;
  o.offerMenu = o.printEnabled = o.showPageIndicator = o.useBookmarkFile = true;
  // The lines count in the input text as the author sees it, not in the document. The empty line
  // in the middle is skipped, so three entries remain.
  o.indexText = "1\tStart\n5\tFifth input line\n\n7\tLast\n";
  BuildResult r = BuildDocument(o, kProgram, "1\n2\n3\n4\n5\n6\n7\n");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.notes, std::vector<std::string>{});  // the title's dash has a look-alike

  TestPc pc;
  ASSERT_TRUE(OpenTestDocument(Write("fields.doc", r.document)));
  const DocTrailer& t = Trailer();
  EXPECT_EQ(FieldText(t.storedFileName), "averylongnam");
  EXPECT_EQ(FieldText(t.title), "Caf\x82 - Guide");
  EXPECT_EQ(FieldText(t.menuBannerText), "DOCS");
  EXPECT_EQ(FieldText(t.printDevice), "LPT1");
  std::string scrambled;
  // The password is stored with each character XORed with one constant, so applying the same step
  // again gives back the plain text.
  for (char c : std::string("OPEN 42")) scrambled += char(c ^ kPasswordScramble);
  EXPECT_EQ(FieldText(t.password), scrambled);
  EXPECT_EQ(t.barAttr, 0x1F);
  EXPECT_EQ(t.offerMenu, -1);
  EXPECT_EQ(t.printEnabled, -1);
  EXPECT_EQ(t.popupEnabled, 0);
  EXPECT_NE(t.pageSeparator, 0);
  EXPECT_EQ(t.indexCount, 3);
  // This is the length of "Fifth input line", the longest of the three entries.
  EXPECT_EQ(t.indexWidth, 16);
  // Input line 5 is line 2 of page 2: document line 4 + 2 with separators.
  std::string text;
  EXPECT_EQ(ReadIndexEntry(1, &text), 1);
  EXPECT_EQ(text, "Start");
  EXPECT_EQ(ReadIndexEntry(2, &text), 6);
  EXPECT_EQ(text, "Fifth input line");
  EXPECT_EQ(ReadIndexEntry(3, &text), 9);
  EXPECT_EQ(text, "Last");
}

// All the messages are replaced together or not at all: a file with another number of lines is
// refused, since each message is known only by its place in the file.
TEST(BuildDocument, MessagesFileReplacesTheBuiltInTexts) {
  std::string messages;
  // The line ends are CR LF and the texts are UTF-8; the viewer must get neither the CR nor the
  // two-byte form, but code page 437's single byte 81h.
  for (int n = 1; n <= kMessageCount; ++n) messages += "Nachricht " + std::to_string(n) + " \u00FC\r\n";
  BuildOptions o;
  o.messagesText = messages;
  o.storage = StorageForm::Blocks;
  BuildResult r = BuildDocument(o, kProgram, "text\n");
  ASSERT_TRUE(r.ok()) << r.error;
  TestPc pc;
  ASSERT_TRUE(OpenTestDocument(Write("messages.doc", r.document)));
  EXPECT_EQ(FetchMessage(1), "Nachricht 1 \x81");
  EXPECT_EQ(FetchMessage(63), "Nachricht 63 \x81");

  o.messagesText = "only one\n";
  EXPECT_EQ(
      BuildDocument(o, kProgram, "x").error,
      "messages: 1 lines; a messages file has exactly 63, one message per line (lines starting with # are "
      "comments)");
}

// Index and messages files saved by an editor that starts UTF-8 with a
// byte-order mark read as without it; in code page 437 those bytes are text.
TEST(BuildDocument, ByteOrderMarksBeforeIndexAndMessages) {
  std::string messages = "\xEF\xBB\xBF";
  // The messages the viewer fills in keep their "&&", so that no note is due.
  for (int n = 1; n <= kMessageCount; ++n)
    messages +=
        "Message " + std::to_string(n) + (n == 9 || n == 24 || n == 42 || n == 63 ? " &&" : "") + "\r\n";
  BuildOptions o;
  o.messagesText = messages;
  // The literal is split because a hex escape takes in every hex digit after it: written together,
  // the 2 would become part of the last escape.
  o.indexText =
      "\xEF\xBB\xBF"
      "2\tSecond\r\n";
  BuildResult r = BuildDocument(o, kProgram, "one\ntwo\n");
  ASSERT_TRUE(r.ok()) << r.error;
  // The text after << is evaluated only when the check fails, so notes[0] is not touched while the
  // list is empty.
  EXPECT_TRUE(r.notes.empty()) << r.notes[0];
  TestPc pc;
  ASSERT_TRUE(OpenTestDocument(Write("bom.doc", r.document)));
  EXPECT_EQ(FetchMessage(1), "Message 1");
  std::string text;
  EXPECT_EQ(ReadIndexEntry(1, &text), 2);
  EXPECT_EQ(text, "Second");

  // The mark now belongs to the entry's line number, which therefore no longer reads as a number.
  o.text.cp437Input = true;
  EXPECT_EQ(BuildDocument(o, kProgram, "one\ntwo\n").error,
            "index:1: \"\xEF\xBB\xBF"
            "2\" is not a line of the input (1 to 2)");
}

// Each case breaks one rule in fresh options and expects the exact message, named after the option
// or the index line at fault, and no document at all.
TEST(BuildDocument, RefusedSettings) {
  struct Case {
    std::function<void(BuildOptions&)> set;
    std::string error;
  };
  const Case cases[] = {
      {[](BuildOptions& o) { o.password = "secret"; },
       "--password: lower-case letters cannot be typed (the viewer upper-cases what is typed); use SECRET"},
      {[](BuildOptions& o) { o.password = "Open \u00E4 42"; },
       "--password: lower-case letters cannot be typed (the viewer upper-cases what is typed); use OPEN "
       "\u00E4 42"},
      {[](BuildOptions& o) { o.password = "ABCDEFGHIJKLM"; }, "--password: at most 12 characters"},
      {[](BuildOptions& o) { o.password = "\u00E0"; }, "--password: the character \u00E0 cannot be stored"},
      {[](BuildOptions& o) { o.password = "AB "; },
       "--password: must not end in a blank (the viewer trims trailing blanks)"},
      {[](BuildOptions& o) { o.title = std::string(40, 't'); }, "--title: 40 characters; the field holds 39"},
      {[](BuildOptions& o) { o.banner = "\U0001F600", o.text.strict = true; },
       "--banner: U+1F600 has no code page 437 equivalent (--strict refuses to replace it with \"?\")"},
      {[](BuildOptions& o) { o.text.linesPerPage = 83; }, "--lines-per-page: 1 to 82"},
      {[](BuildOptions& o) { o.text.linesPerPage = 82, o.separators = true; },
       "--lines-per-page: 1 to 81 with --separators"},
      {[](BuildOptions& o) { o.barAttr = 256; },
       "--bar-attr: an attribute is 0 to 255 (background * 16 + foreground)"},
      {[](BuildOptions& o) { o.indexText = "2\tTwo"; }, "index:1: \"2\" is not a line of the input (1 to 1)"},
      {[](BuildOptions& o) { o.indexText = "1 One"; }, "index:1: expected LINE<TAB>TEXT"},
      {[](BuildOptions& o) { o.indexText = "1\t" + std::string(75, 'x'); },
       "index:1: entry text longer than 74 characters"},
  };
  for (const Case& c : cases) {
    BuildOptions o;
    c.set(o);
    BuildResult r = BuildDocument(o, kProgram, "one line\n");
    EXPECT_EQ(r.error, c.error);
    EXPECT_TRUE(r.document.empty());
  }
}

// ---- the command line ----------------------------------------------------------

TEST(ParseArguments, Errors) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The pop-up and the storage form are refused together in either order, so the check cannot be
  // made while the options are still being read. The last case, with an empty error, shows that
  // the pop-up with line tables is accepted.
  const Case cases[] = {
      {{"in.txt"}, "no OUTPUT given: use -o OUTPUT"},
      {{"-o", "x"}, "no INPUT given (see --help)"},
      {{"a", "b", "-o", "x"}, "more than one INPUT given: \"b\""},
      {{"in", "-o"}, "--output needs a value"},
      {{"in", "-o", "-"},
       "-o -: a document cannot go to standard output (it is a program file); name a file (./- for \"-\")"},
      {{"-", "--output=-"},
       "-o -: a document cannot go to standard output (it is a program file); name a file (./- for \"-\")"},
      {{"in", "-o", "x", "--frobnicate"}, "unknown option --frobnicate (see --help)"},
      {{"in", "-o", "x", "--lines-per-page", "ten"},
       "--lines-per-page: expected a number (decimal or 0x hex), got \"ten\""},
      {{"in", "-o", "x", "--storage", "zip"},
       "--storage: expected plain, packed, blocks or compressed, got \"zip\""},
      {{"in", "-o", "x", "--menu=yes"}, "--menu takes no value"},
      {{"--dump", "a", "b"}, "unexpected argument \"b\""},
      {{"in", "-o", "x", "--popup", "--storage", "compressed"},
       "--popup needs line tables: use --storage plain or packed, or leave --storage out"},
      {{"in", "-o", "x", "--storage", "blocks", "--popup"},
       "--popup needs line tables: use --storage plain or packed, or leave --storage out"},
      {{"in", "-o", "x", "--popup", "--storage", "packed"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseArguments(c.args).error, c.error);

  // A value may follow as the next argument or after an equals sign, and numbers may be decimal or
  // hex. Input from "-" gets the name "<stdin>", which is what later messages show.
  Arguments a = ParseArguments({"-", "-o", "out.doc", "--bar-attr", "0x1e", "--text-attr=23",
                                "--storage=blocks", "--separators", "--wrap", "72", "--ignore-case"});
  ASSERT_TRUE(a.ok()) << a.error;
  EXPECT_EQ(a.input, "-");
  EXPECT_EQ(a.build.text.name, "<stdin>");
  EXPECT_EQ(a.build.barAttr, 0x1E);
  EXPECT_EQ(a.build.colourTextAttr, 23);
  EXPECT_EQ(a.build.storage, StorageForm::Blocks);
  EXPECT_TRUE(a.build.separators);
  EXPECT_EQ(a.build.text.wrap, 72);
  EXPECT_TRUE(a.build.searchIgnoresCase);
  EXPECT_EQ(ParseArguments({"--help"}).command, Command::Help);
  // Options left out must stay unset instead of getting a default here, because BuildDocument
  // chooses the storage form and the text attribute from the input when they are empty.
  EXPECT_FALSE(ParseArguments({"in", "-o", "x"}).build.storage.has_value());
  EXPECT_FALSE(ParseArguments({"in", "-o", "x"}).build.colourTextAttr.has_value());
  // The blanks after "--print" and "--index" are needed: without them the search would be
  // satisfied by "--print-device" or "--index-attr".
  for (const char* option : {"--cp437",
                             "--strict",
                             "--tab-width",
                             "--wrap",
                             "--lines-per-page",
                             "--separators",
                             "--storage",
                             "--title",
                             "--banner",
                             "--password",
                             "--print-device",
                             "--bar-attr",
                             "--text-attr",
                             "--mono-attr",
                             "--banner-attr",
                             "--index-attr",
                             "--index-select-attr",
                             "--menu",
                             "--start-in-viewer",
                             "--print ",
                             "--popup",
                             "--form-feed",
                             "--bookmark-file",
                             "--ignore-case",
                             "--page-indicator",
                             "--index ",
                             "--index-width",
                             "--messages",
                             "--viewer",
                             "--dump",
                             "--extract",
                             "--output",
                             "--help",
                             "--version"}) {
    EXPECT_NE(HelpText().find(option), std::string_view::npos) << option;
  }
}

TEST(RunDocbuild, WritesAnExecutableCopyOfTheViewer) {
  std::string dir = FreshDirectory("run_ok");
  RunOutcome r =
      Docbuild({"-", "-o", dir + "/out.doc", "--viewer", dir + "/viewer"}, "hello \u2018world\u2019\n");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.err,
            "");  // the quotes have look-alikes
  struct stat st {};
  ASSERT_EQ(stat((dir + "/out.doc").c_str(), &st), 0);
  // The mask removes the file type and keeps the permission bits, so the comparison covers the
  // execute bits that let the document run as a program.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  // Comparing the whole directory also catches a temporary file left beside the output.
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"out.doc", "viewer"}));
  std::ifstream f(dir + "/out.doc", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  PageLines page = ReadDocumentPage(bytes, 1);
  EXPECT_EQ(page.lines, std::vector<std::string>{"hello 'world'"});

  // The default viewer is docview beside docbuild.
  RunOutcome missing = Docbuild({"-", "-o", dir + "/x.doc"}, "x");
  EXPECT_EQ(missing.rc, 1);
  EXPECT_EQ(missing.err,
            "docbuild: /nonexistent/docview: no viewer program there (give one with --viewer PATH)\n");
}

// An existing document must survive a failed build and no new or temporary file may remain,
// whether the failure lies in the text, in a --strict refusal or in opening the input.
TEST(RunDocbuild, AFailedBuildLeavesNothingBehind) {
  std::string dir = FreshDirectory("run_fail");
  Write("run_fail/out.doc", "old document");
  struct Case {
    std::vector<std::string> args;
    std::string input, err;
  };
  const Case cases[] = {
      {{"-", "-o", dir + "/new.doc", "--viewer", dir + "/viewer"},
       "good\nbad \x1B[5n\n",
       "docbuild: <stdin>:2:5: unsupported escape sequence ESC [5n (only colour and style escapes are "
       "read)\n"},
      {{"-", "-o", dir + "/out.doc", "--viewer", dir + "/viewer", "--strict"},
       "\u2010",
       "docbuild: <stdin>:1:1: U+2010 is not in code page 437 (--strict refuses the look-alike \"-\")\n"},
      {{dir + "/missing.txt", "-o", dir + "/new.doc", "--viewer", dir + "/viewer"},
       "",
       "docbuild: " + dir + "/missing.txt: cannot open: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    RunOutcome r = Docbuild(c.args, c.input);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"out.doc", "viewer"}));
  }
  // A directory at the name is refused before anything is written.
  fs::create_directories(dir + "/taken");
  RunOutcome r = Docbuild({"-", "-o", dir + "/taken", "--viewer", dir + "/viewer"}, "text");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err,
            "docbuild: " + dir +
                "/taken: is a directory, not a regular file; OUTPUT must be a new name or a regular file\n");
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"out.doc", "taken", "viewer"}));
  std::ifstream f(dir + "/out.doc");
  std::string old;
  std::getline(f, old);
  EXPECT_EQ(old, "old document");
}

TEST(RunDocbuild, ManPageOutputWithOverstrikes) {
  // As `MAN_KEEP_FORMATTING=1 man ls` writes it: bold and underline by
  // backspacing, U+2010 hyphens.
  std::string man =
      "LS(1)                            User Commands                           LS(1)\n\n"
      "N\bNA\bAM\bME\bE\n"
      "       ls \u2010 list directory contents\n\n"
      "S\bSY\bYN\bNO\bOP\bPS\bSI\bIS\bS\n"
      "       l\bls\bs [_\bO_\bP_\bT_\bI_\bO_\bN]... [_\bF_\bI_\bL_\bE]...\n";
  std::string dir = FreshDirectory("run_man");
  RunOutcome r =
      Docbuild({"-", "-o", dir + "/ls.doc", "--viewer", dir + "/viewer", "--storage", "compressed"}, man);
  ASSERT_EQ(r.rc, 0) << r.err;
  std::ifstream f(dir + "/ls.doc", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  TestPc pc;
  ASSERT_TRUE(OpenTestDocument(dir + "/ls.doc"));
  LoadPagePair(1);
  // The attributes for bold and underline change only the text colour; the blank as background
  // keeps that of the page. Two blanks return to the page's own colours.
  const std::string bold = Code(kBoldColour, ' '), under = Code(kUnderlineColour, ' '),
                    plain = Code(' ', ' ');
  EXPECT_EQ(FetchLine(3), bold + "NAME");
  // The bold of the line before is never closed there, yet this line needs no code to be plain:
  // colours start anew on each line, and a code that would only end a line is left out.
  EXPECT_EQ(FetchLine(4), "       ls - list directory contents");
  EXPECT_EQ(FetchLine(7), "       " + bold + "ls" + plain + " [" + under + "OPTION" + plain + "]... [" +
                              under + "FILE" + plain + "]...");
  EXPECT_EQ(FetchPlainLine(7), "       ls [OPTION]... [FILE]...");
}

// Dumps and extracts a document, then builds the extracted text again and expects the same bytes,
// so extraction must keep whatever the builder stores, page breaks and empty pages included.
TEST(RunDocbuild, DumpAndExtractRoundTrip) {
  std::string dir = FreshDirectory("run_dump");
  // A line feed right after a form feed belongs to it. The two form feeds end page 1 and an empty
  // page 2; of the line feeds that follow, the first goes with the form feed and the second is the
  // empty line that opens page 3.
  std::string text =
      "Title line \u2592\u2593 \u2554\u2550\u2557\n"
      "\x1B[1;31mbright red\x1B[0m then \x1B[44mon blue\x1B[0m\n\n"
      "\f\f\n\npage three\n";  // the third page starts with an empty line
  std::string input = Write("run_dump/in.txt", text);
  // The rebuild below replaces elements 0 and 2, the input and the output, so their places in this
  // list must not change.
  std::vector<std::string> build = {input,       "-o",         dir + "/a.doc", "--viewer", dir + "/viewer",
                                    "--storage", "compressed", "--title",      "Dumped",   "--separators"};
  ASSERT_EQ(Docbuild(build).rc, 0);
  RunOutcome dump = Docbuild({"--dump", dir + "/a.doc"});
  ASSERT_EQ(dump.rc, 0) << dump.err;
  EXPECT_NE(dump.out.find("title               \"Dumped\"\n"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("pageCount           3\n"), std::string::npos);
  EXPECT_NE(dump.out.find("pageSeparator       set\n"), std::string::npos);
  EXPECT_NE(dump.out.find("     0         103     63  compressed block of"), std::string::npos) << dump.out;

  RunOutcome extract = Docbuild({"--extract", dir + "/a.doc"});
  ASSERT_EQ(extract.rc, 0) << extract.err;
  // The colours come out in one normal form, not as typed: "1;31" becomes bright red as 91 with
  // the default background as 49. Separator lines are left out, since building with --separators
  // adds them again, and each page, the last too, ends in a form feed on a line of its own.
  EXPECT_EQ(extract.out,
            "Title line \u2592\u2593 \u2554\u2550\u2557\n"
            "\x1B[91;49mbright red\x1B[39;49m then \x1B[39;44mon blue\x1B[0m\n\n\f\n\f\n\npage three\n\f\n");
  // The extracted text builds the same document again.
  Write("run_dump/again.txt", extract.out);
  build[0] = dir + "/again.txt";
  build[2] = dir + "/again/a.doc";  // the same name: it is stored in the trailer
  fs::create_directories(dir + "/again");
  ASSERT_EQ(Docbuild(build).rc, 0);
  std::ifstream a(dir + "/a.doc", std::ios::binary), b(dir + "/again/a.doc", std::ios::binary);
  std::string ab((std::istreambuf_iterator<char>(a)), {}), bb((std::istreambuf_iterator<char>(b)), {});
  // This also requires that nothing which differs from run to run, such as a time or the output
  // directory, gets into a document.
  EXPECT_EQ(ab, bb);

  RunOutcome bad = Docbuild({"--dump", input});
  EXPECT_EQ(bad.rc, 1);
  EXPECT_EQ(bad.err, "docbuild: " + input + ": not a viewer file (shorter than a trailer)\n");
}

// Standard output that takes nothing (a full disk): every command that
// writes there says so and fails.
TEST(RunDocbuild, OutputThatCannotBeWrittenFails) {
  std::string dir = FreshDirectory("run_unwritable");
  std::string input = Write("run_unwritable/in.txt", "some text\n");
  ASSERT_EQ(Docbuild({input, "-o", dir + "/a.doc", "--viewer", dir + "/viewer"}).rc, 0);
  const std::vector<std::string> commands[] = {
      {"--dump", dir + "/a.doc"}, {"--extract", dir + "/a.doc"}, {"--help"}, {"--version"}};
  // RunDocbuild is called directly here because the test has to supply its own output stream.
  for (const std::vector<std::string>& args : commands) {
    std::istringstream in;
    // A stream without a buffer is in a failed state from the start, so this covers commands that
    // look at the stream right after writing.
    std::ostream full(nullptr);  // every write fails
    std::ostringstream err;
    EXPECT_EQ(RunDocbuild(args, "/nonexistent", in, full, err), 1) << args[0];
    EXPECT_NE(err.str().find("cannot write"), std::string::npos) << args[0] << ": " << err.str();
  }
  // As standard output on a full disk: the bytes go into the stream's
  // buffer and fail only when it is flushed.
  if (!std::filesystem::exists("/dev/full")) return;
  for (const std::vector<std::string>& args : commands) {
    std::istringstream in;
    std::ofstream full("/dev/full");
    std::ostringstream err;
    EXPECT_EQ(RunDocbuild(args, "/nonexistent", in, full, err), 1) << args[0] << " (buffered)";
    EXPECT_NE(err.str().find("cannot write"), std::string::npos) << args[0] << " (buffered): " << err.str();
  }
}

// The results are ignored on purpose: an error or odd text is fine as long as the calls return.
// Both a line table form and a page block form are tried, because they are decoded differently.
TEST(DumpDocument, DamagedDocumentsGiveErrorsNotCrashes) {
  BuildOptions o;
  // At 4 lines a page the first page is full, "five" is alone on the second, and the form feed
  // puts the line with the long run on a third, so short and full pages are both damaged.
  o.text.linesPerPage = 4;
  for (StorageForm s : {StorageForm::Packed, StorageForm::Compressed}) {
    o.storage = s;
    BuildResult r = BuildDocument(o, kProgram, "one\ntwo\nthree\nfour\nfive\n\fsix " + std::string(50, '-'));
    ASSERT_TRUE(r.ok());
    // Every truncation keeps the trailer in place but cuts the data.
    for (size_t cut = 1; cut < r.document.size() - kTrailerSize; cut += 7) {
      std::string damaged = r.document;
      // Erasing right behind the program moves up what follows, so the positions in the trailer,
      // counted from the start of the file, no longer point at the parts they name.
      damaged.erase(kProgram.size(), cut);
      (void)DumpDocument(damaged);
      std::ostringstream sink;
      (void)ExtractDocument(damaged, false, sink);
    }
    // The changes add up: a byte once flipped stays flipped, so the damage grows with each turn.
    // The loop stops before the trailer but goes through the page table in front of it, so wrong
    // positions and counts are met as well as wrong page data.
    std::string flipped = r.document;
    for (size_t i = kProgram.size(); i < flipped.size() - kTrailerSize; i += 3) {
      flipped[i] = char(flipped[i] ^ 0x5A);
      std::ostringstream sink;
      (void)ExtractDocument(flipped, true, sink);
    }
  }
}

}  // namespace
}  // namespace docview
