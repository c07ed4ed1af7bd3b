// The builder reading its text a piece at a time and writing the document
// as it goes: the same pages, places, notes and errors whatever the pieces,
// and a document written while the text is still being read.
#include <gtest/gtest.h>

#include "docbuild/docbuild.h"
#include "support/param_names.h"
#include "tools/docbuild_run.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// Gives `text` in pieces of at most `piece` bytes, counting what it gave.
struct PieceReader {
  std::string_view text;
  size_t piece;
  size_t given = 0;
  size_t operator()(char* buffer, size_t size, std::string&) {
    const size_t n = std::min({size, piece, text.size() - given});
    std::copy_n(text.data() + given, n, buffer);
    given += n;
    return n;
  }
};

struct PieceCase {
  const char* name;
  std::string text;
  bool cp437 = false;
};

// Texts whose characters, escapes and colour codes reach across lines or
// end the text half-way, so that a piece ends inside each of them.
// clang-format off
const PieceCase kPieceCases[] = {
    {"Utf8", "\u2018quoted\u2019 \u4E2D \U0001F600 x\nnext \u2010 line\n"},
    {"ByteOrderMark",
     "\xEF\xBB\xBF"
     "bom\nline\n"},
    {"CarriageReturns", "a\r\nb\r\n10%\r20%\n"},
    {"Escapes",
     "\x1B[1mbold\x1B[0m \x1B[38;5;196mred\x1B[m \x1B]8;;u\x1B\\link\x1B]8;;\x1B\\ \x1B(B\x1B[K\n"
     "\x1B[31;42mc\x1B[2K\n"},
    {"Overstrikes", "b\bbo\bo _\bu_\bn \u00E9\b_\n"},
    {"FormFeeds", "one\n\ftwo\n\f\fthree\f\nfour"},
    {"RawColourCodes", std::string("\0\n\nraw\0\x0F\x01 x\n\0\n\x1E end\n", 20), true},
    {"TruncatedUtf8", "good\nbad \xE2\x80\nmore\n"},
    {"Utf8CutByTheEnd", "good\nends \xE2\x80"},
    {"EscapeAtTheEnd", "line\nesc \x1B"},
    {"UnterminatedControlSequence", "line\n\x1B[12\nmore\n"},
    {"UnterminatedOsc",
     "a\x1B]2;t\x07"
     "b\n\x1B]0;open\nz\n"},
    {"RawCodeCutByTheEnd", std::string("line\nz\0\x01\0", 9), true},
    {"ManyPages", std::string(300, '\n') + "last"},
    // Longer than the window a long line is read in, an escape and a
    // character across its end, a carriage return after its start was
    // written out.
    {"LongLine", std::string(65534, 'a') + "\x1B[1mbold\x1B[0m \u2018q\u2019" + std::string(20000, 'b') +
                     "\rover\n" + std::string(65535, 'c') + "\u00E9\x1B]8;;u\x1B\\link\n"},
    // What the text looks like is judged by the same first bytes.
    {"ZeroByteAfterTheFirstLine", std::string("line\nmore\0x\n", 12)},
    {"EscapeLongerThanAnyThereIs", "ok\n\x1B]8;;" + std::string(70000, 'u') + "\x07link\n"},
};
// clang-format on

class Pieces : public testing::TestWithParam<PieceCase> {};

TEST_P(Pieces, ConvertAsTheWholeTextDoes) {
  TextOptions o;
  o.name = "in.txt";
  o.cp437Input = GetParam().cp437;
  o.linesPerPage = 7;
  const ConvertedText whole = ConvertText(GetParam().text, o);
  for (size_t piece : {size_t(1), size_t(2), size_t(5)}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    PieceReader reader{GetParam().text, piece};
    std::vector<std::vector<std::string>> pages;
    std::map<int, PlaceOfLine> places;
    for (int line = 1; line < int(whole.placeOfInputLine.size()); ++line) places[line] = {-1, -1};
    const ConvertedText t = ConvertTextPieces(
        std::ref(reader), o, [&pages](std::vector<std::string>& lines) { pages.push_back(lines); }, places);
    EXPECT_EQ(t.error, whole.error);
    if (!whole.ok()) continue;
    EXPECT_EQ(pages, whole.pages);
    EXPECT_EQ(t.pageCount, int(whole.pages.size()));
    EXPECT_EQ(t.inputLines, int(whole.placeOfInputLine.size()) - 1);
    for (auto [line, place] : places)
      EXPECT_EQ(place, whole.placeOfInputLine[size_t(line)]) << "line " << line;
    EXPECT_EQ(t.replacements, whole.replacements);
    EXPECT_EQ(t.ignoredEscapes, whole.ignoredEscapes);
    EXPECT_EQ(t.coloured, whole.coloured);
  }
}

TEST_P(Pieces, BuildTheSameDocument) {
  BuildOptions o;
  o.text.name = "in.txt";
  o.text.cp437Input = GetParam().cp437;
  o.text.linesPerPage = 7;
  o.indexText = "1\tFirst\n3\tThird\n";
  for (StorageForm storage : {StorageForm::Compressed, StorageForm::Packed}) {
    o.storage = storage;
    const BuildResult whole = BuildDocument(o, kProgram, GetParam().text);
    PieceReader reader{GetParam().text, 3};
    std::string document;
    const BuildResult r = BuildDocumentPieces(o, kProgram, std::ref(reader), [&document](std::string_view b) {
      document += b;
      return std::string();
    });
    EXPECT_EQ(r.error, whole.error);
    EXPECT_EQ(r.notes, whole.notes);
    if (whole.ok()) {
      EXPECT_EQ(document, whole.document);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, Pieces, testing::ValuesIn(kPieceCases),
                         [](const testing::TestParamInfo<PieceCase>& i) { return i.param.name; });

// The held text and document stay small: whenever a piece of the text is
// asked for, all but the last two megabytes of what was read are written.
TEST(Pieces, TheDocumentIsWrittenWhileTheTextIsRead) {
  std::string text;
  for (int i = 0; text.size() < 16u << 20; ++i) text += "line " + std::to_string(i) + " of the long text\n";
  BuildOptions o;
  o.storage = StorageForm::Plain;
  PieceReader pieces{text, 1 << 16};
  size_t written = 0, mostHeld = 0;
  const ReadText read = [&](char* buffer, size_t size, std::string& error) {
    mostHeld = std::max(mostHeld, pieces.given - std::min(pieces.given, written));
    return pieces(buffer, size, error);
  };
  const BuildResult r = BuildDocumentPieces(o, "", read, [&written](std::string_view b) {
    written += b.size();
    return std::string();
  });
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_GT(written, text.size());
  EXPECT_LT(mostHeld, size_t(2) << 20);
}

// Failures to read or write end the build with their own message.
TEST(Pieces, ReadAndWriteFailuresAreTold) {
  BuildOptions o;
  o.text.name = "in.txt";
  const ReadText failing = [](char*, size_t, std::string& error) {
    error = "in.txt: cannot read: Input/output error";
    return size_t(0);
  };
  const WriteBytes discard = [](std::string_view) { return std::string(); };
  EXPECT_EQ(BuildDocumentPieces(o, kProgram, failing, discard).error,
            "in.txt: cannot read: Input/output error");
  PieceReader reader{"text\n", 64};
  const WriteBytes full = [](std::string_view) {
    return std::string("out: cannot write: No space left on device");
  };
  EXPECT_EQ(BuildDocumentPieces(o, kProgram, std::ref(reader), full).error,
            "out: cannot write: No space left on device");
}

}  // namespace
}  // namespace docview
