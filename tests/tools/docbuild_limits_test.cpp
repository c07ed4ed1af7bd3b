// The builder's limits met as early as they can be: the last page a
// document holds, a line of any length read and folded in pieces, input
// that is no text told by its first bytes, and the options that guard them.
#include <gtest/gtest.h>

#include <streambuf>

#include "container/doc_trailer.h"
#include "docbuild/docbuild.h"
#include "support/doc_fixture.h"
#include "tools/docbuild_run.h"

namespace docview {
namespace {

// A text that never ends: `line` again and again, counting what it gave.
struct EndlessReader {
  std::string line = "y\n";
  size_t given = 0;
  size_t operator()(char* buffer, size_t size, std::string&) {
    for (size_t i = 0; i < size; ++i) buffer[i] = line[(given + i) % line.size()];
    given += size;
    return size;
  }
};

// `yes` as standard input.
class EndlessInput : public std::streambuf {
 public:
  size_t given = 0;

 protected:
  int_type underflow() override {
    for (size_t i = 0; i < sizeof buffer_; i += 2) buffer_[i] = 'y', buffer_[i + 1] = '\n';
    given += sizeof buffer_;
    setg(buffer_, buffer_, buffer_ + sizeof buffer_);
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  char buffer_[1 << 16];
};

ConvertedText ConvertEndless(EndlessReader& reader, const TextOptions& o, int& pagesTaken) {
  std::map<int, PlaceOfLine> places;
  pagesTaken = 0;
  return ConvertTextPieces(
      std::ref(reader), o, [&pagesTaken](std::vector<std::string>&) { ++pagesTaken; }, places);
}

// The page after the last one a document holds ends the reading where it
// would begin, with what the pages hold at the lines a page given and at
// the most there may be.
TEST(PageLimit, TheReadingStopsWhereThePageAfterTheLastWouldBegin) {
  struct Case {
    int linesPerPage, most;
    std::string line, error;
  };
  const Case cases[] = {
      {60, 82, "y\n",
       "in.txt:1966021: the text goes on past page 32,767, the last a document holds: at 60 lines a page a "
       "document "
       "holds 1,966,020 lines; --lines-per-page 82 holds 2,686,894"},
      {1, 81, "y\n",
       "in.txt:32768: the text goes on past page 32,767, the last a document holds: at 1 lines a page a "
       "document "
       "holds 32,767 lines; --lines-per-page 81 holds 2,654,127"},
      {82, 82, "y\n",
       "in.txt:2686895: the text goes on past page 32,767, the last a document holds: at 82 lines a page a "
       "document "
       "holds 2,686,894 lines; split the text into more documents"},
      // Form feeds end pages of their own, empty ones too.
      {60, 82, "\f",
       "in.txt:1: the text goes on past page 32,767, the last a document holds: at 60 lines a page a "
       "document "
       "holds 1,966,020 lines; --lines-per-page 82 holds 2,686,894"},
  };
  for (const Case& c : cases) {
    TextOptions o;
    o.name = "in.txt";
    o.linesPerPage = c.linesPerPage;
    o.mostLinesPerPage = c.most;
    EndlessReader reader{c.line};
    int pages = 0;
    const ConvertedText t = ConvertEndless(reader, o, pages);
    EXPECT_EQ(t.error, c.error) << c.linesPerPage;
    EXPECT_EQ(pages, kMaxPages) << c.linesPerPage;
    // No more read than the pages take and the read ahead of one piece.
    const size_t needed = size_t(kMaxPages) * size_t(c.linesPerPage) * c.line.size();
    EXPECT_LE(reader.given, needed + (1u << 19)) << c.linesPerPage;
  }
}

// yes | docbuild - -o x ends with the message, exit status 1 and no file.
TEST(PageLimit, AnEndlessInputEndsTheBuildAndLeavesNothing) {
  const std::string dir = FreshDirectory("limit_endless");
  EndlessInput endless;
  std::istream in(&endless);
  std::ostringstream out, err;
  const int rc =
      RunDocbuild({"-", "-o", dir + "/x", "--viewer", dir + "/viewer"}, "/nonexistent", in, out, err);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(err.str(),
            "docbuild: <stdin>:1966021: the text goes on past page 32,767, the last a document holds: at 60 "
            "lines a "
            "page a document holds 1,966,020 lines; --lines-per-page 82 holds 2,686,894\n");
  EXPECT_LE(endless.given, (1966021u * 2) + (1u << 20));
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"viewer"});
}

// An input file whose line ends alone need more pages than a document
// holds is refused before anything is made, ahead of the faults of its
// text; one that fits builds.
TEST(PageLimit, AnInputFileIsMeasuredBeforeTheBuild) {
  const std::string dir = FreshDirectory("limit_file");
  const int fits = kMaxPages * kDefaultLinesPerPage;
  struct Case {
    std::string name, text;
    std::vector<std::string> more;
    int rc;
    std::string err;
  };
  const Case cases[] = {
      {"too_many.txt",
       "bad \x1B[5n\n" + std::string(size_t(fits), '\n'),
       {},
       1,
       "too_many.txt: 1,966,021 lines or more: at 60 lines a page a document holds 1,966,020 lines; "
       "--lines-per-page 82 holds 2,686,894"},
      {"separators.txt",
       std::string(size_t(kMaxPages) * 81 + 1, '\n'),
       {"--separators", "--lines-per-page", "81"},
       1,
       "separators.txt: 2,654,128 lines or more: at 81 lines a page a document holds 2,654,127 lines; split "
       "the "
       "text into more documents"},
      {"feeds.txt",
       std::string(size_t(kMaxPages) + 1, '\f'),
       {},
       1,
       "feeds.txt: 32,768 form feeds, each ending a page; a document holds 32,767 pages"},
      {"fits.txt", std::string(size_t(fits), '\n'), {}, 0, ""},
  };
  for (const Case& c : cases) {
    const std::string input = Write("limit_file/" + c.name, c.text);
    std::vector<std::string> args = {input, "-o", dir + "/doc", "--viewer", dir + "/viewer"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const RunOutcome r = Docbuild(args);
    EXPECT_EQ(r.rc, c.rc) << c.name;
    EXPECT_EQ(r.err, c.err.empty() ? "" : "docbuild: " + dir + "/" + c.err + "\n") << c.name;
    fs::remove(input);
    EXPECT_EQ(Entries(dir).size(), c.rc == 0 ? 2u : 1u) << c.name;
  }
  // A page length out of range is the option's fault, not the text's.
  const std::string many = Write("limit_file/many.txt", std::string(size_t(fits) + 1, '\n'));
  EXPECT_EQ(Docbuild({many, "-o", dir + "/other", "--viewer", dir + "/viewer", "--lines-per-page", "0"}).err,
            "docbuild: --lines-per-page: 1 to 82\n");
  fs::remove(many);
  EXPECT_EQ(DecodeTrailer(reinterpret_cast<const uint8_t*>(ReadWhole(dir + "/doc").c_str() +
                                                           fs::file_size(dir + "/doc") - kTrailerSize))
                .pageCount,
            kMaxPages);
}

// Gives a long line in pieces, noting how much it had given when the
// first page was taken.
struct LongLineReader {
  std::string_view text;
  size_t given = 0;
  size_t operator()(char* buffer, size_t size, std::string&) {
    const size_t n = std::min({size, size_t(4096), text.size() - given});
    std::copy_n(text.data() + given, n, buffer);
    given += n;
    return n;
  }
};

// A line is folded as it is read: its first page is done before much more
// of it than that page has been read, however long the line (and whatever
// it holds: a run of overstruck underscores as long as the line too).
TEST(LongLines, ALineIsFoldedAsItIsRead) {
  std::string words, underscores = "_\bx";
  while (words.size() < (8u << 20)) words += "\x1B[1mword\x1B[0m and more words ";
  while (underscores.size() < (8u << 20)) underscores += "_\b_";
  for (const auto& [line, wrap] :
       {std::pair{words + "\n", 0}, std::pair{words + "\n", 135}, std::pair{underscores + "\n", 135}}) {
    TextOptions o;
    o.wrap = wrap;
    o.maxLineBytes = kMaxBlockLine;
    LongLineReader reader{line};
    size_t givenAtFirstPage = 0;
    int pages = 0;
    std::map<int, PlaceOfLine> places;
    const ConvertedText t = ConvertTextPieces(
        std::ref(reader), o,
        [&](std::vector<std::string>&) {
          if (pages++ == 0) givenAtFirstPage = reader.given;
        },
        places);
    ASSERT_TRUE(t.ok()) << t.error;
    EXPECT_GT(pages, 100) << wrap;
    EXPECT_LT(givenAtFirstPage, 1u << 20) << wrap;
    EXPECT_EQ(t.foldedLines, wrap == 0 ? 1 : 0);
    if (line == underscores + "\n") {
      EXPECT_EQ(t.pageCount, int(underscores.size() / 3 / 135 / kDefaultLinesPerPage) + 1);
    }
  }
}

// What a long line is written out in never changes what it becomes: the
// cells that stay (an overstrike's letter, a run of overstruck
// underscores and its neighbours) decide the same way.
TEST(LongLines, OverstrikesAcrossTheWrittenOutStartKeepTheirMeaning) {
  TextOptions o;
  o.wrap = 100;
  o.maxLineBytes = kMaxBlockLine;
  o.linesPerPage = kMaxLinesPerPage;
  // man's bold, letter by letter, for 60,000 columns.
  std::string bold;
  for (int i = 0; i < 60000; ++i) bold += "b\bb";
  // Underlined words ending in an overstruck underscore: after underlined
  // text it is underlined too, wherever the line was cut (before a blank it
  // would be bold).
  std::string underlined;
  for (int i = 0; i < 6000; ++i) underlined += std::string("_\bx_\bx_\bx_\bx_\bx_\bx_\bx_\bx") + "_\b_ ";
  std::string word;
  for (int i = 0; i < 10; ++i) word += Code(kUnderlineColour, ' ') + "xxxxxxxx_" + Code(' ', ' ') + " ";
  for (const auto& [text, part] :
       {std::pair{bold, Code(kBoldColour, ' ') + std::string(100, 'b')}, std::pair{underlined, word}}) {
    const ConvertedText t = ConvertText(text + "\n", o);
    ASSERT_TRUE(t.ok()) << t.error;
    std::vector<std::string> lines;
    for (const auto& page : t.pages) lines.insert(lines.end(), page.begin(), page.end());
    ASSERT_EQ(lines.size(), 600u);
    lines.pop_back();  // its blank at the end is trimmed
    for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], part) << "line " << i;
  }
}

// The first bytes of an input that is no text say what it looks like and
// what gives its text, instead of a control character deep in it.
TEST(NonText, CompressedAndBinaryInputIsNamed) {
  struct Case {
    std::string name, text;
    bool cp437;
    std::string error;
  };
  const std::string gzip("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03\xCB\x48\xCD\xC9\xC9\x57", 16);
  const Case cases[] = {
      {"notes.gz", gzip, false,
       "notes.gz: this looks like compressed data (gzip): zcat notes.gz | docbuild - ..."},
      {"<stdin>", gzip, false, "<stdin>: this looks like compressed data (gzip): zcat FILE | docbuild - ..."},
      {"notes.gz", gzip, true,
       "notes.gz: this looks like compressed data (gzip): zcat notes.gz | docbuild - ..."},
      {"n.bz2", "BZh91AY&SY\x01\x02", false,
       "n.bz2: this looks like compressed data (bzip2): bzcat n.bz2 | docbuild - ..."},
      {"n.xz",
       std::string("\xFD"
                   "7zXZ\0\0\x04",
                   8),
       false, "n.xz: this looks like compressed data (xz): xzcat n.xz | docbuild - ..."},
      {"n.zst", "\x28\xB5\x2F\xFD\x24", false,
       "n.zst: this looks like compressed data (zstd): zstdcat n.zst | docbuild - ..."},
      {"prog", kViewer, false, "prog: this looks like binary data (an ELF program), not text"},
      {"data", std::string("text\0more", 9), false,
       "data: this looks like binary data, not text (byte 0 at offset 4)"},
      {"u16.txt", std::string("\xFF\xFEh\0i\0", 6), false,
       "u16.txt: this looks like UTF-16 text, not the text docbuild reads: iconv -f UTF-16 -t UTF-8 u16.txt "
       "| "
       "docbuild - ..."},
      {"doc.pdf", "%PDF-1.4\n", false,
       "doc.pdf: this looks like a PDF file, not the text docbuild reads: pdftotext doc.pdf - | docbuild - "
       "..."},
      // Texts that merely start alike are texts.
      {"bz.txt", "BZh is no word\n", false, ""},
      {"raw.txt",
       std::string("a\0\x04\x01"
                   "b\n",
                   6),
       true, ""},
  };
  for (const Case& c : cases) {
    TextOptions o;
    o.name = c.name;
    o.cp437Input = c.cp437;
    EXPECT_EQ(ConvertText(c.text, o).error, c.error) << c.name;
  }
  // A field is never taken for a file.
  EXPECT_TRUE(ConvertField("BZh91AY&SY", false, false).ok());
}

TEST(NonText, AGzipFileIsToldBeforeTheBuild) {
  const std::string dir = FreshDirectory("nontext_gzip");
  const std::string input =
      Write("nontext_gzip/notes.gz", std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03\x1F", 11));
  const RunOutcome r = Docbuild({input, "-o", dir + "/doc", "--viewer", dir + "/viewer"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "docbuild: " + input + ": this looks like compressed data (gzip): zcat " + input +
                       " | docbuild - ...\n");
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"notes.gz", "viewer"}));
  // The same through a pipe.
  const RunOutcome piped = Docbuild({"-", "-o", dir + "/doc", "--viewer", dir + "/viewer"}, ReadWhole(input));
  EXPECT_EQ(piped.err,
            "docbuild: <stdin>: this looks like compressed data (gzip): zcat FILE | docbuild - ...\n");
  EXPECT_EQ(Entries(dir), (std::vector<std::string>{"notes.gz", "viewer"}));
}

TEST(Options, WrapTakesAtLeastOneColumn) {
  EXPECT_EQ(ParseArguments({"in.txt", "-o", "doc", "--wrap", "0"}).error,
            "--wrap: at least 1 column (leave --wrap out to fold only lines too long to store)");
  EXPECT_EQ(ParseArguments({"in.txt", "-o", "doc", "--wrap=0"}).error,
            "--wrap: at least 1 column (leave --wrap out to fold only lines too long to store)");
  EXPECT_TRUE(ParseArguments({"in.txt", "-o", "doc", "--wrap", "1"}).ok());
}

// The template holds the 63 built-in messages in order, each after a
// comment line; given back as --messages it makes the same messages.
TEST(MessagesTemplate, HoldsTheBuiltInMessagesAndReadsBack) {
  const RunOutcome r = Docbuild({"--messages-template"});
  ASSERT_EQ(r.rc, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), size_t(2 * kMessageCount));
  for (int n = 1; n <= kMessageCount; ++n) {
    const std::string& comment = lines[size_t(2 * n - 2)];
    EXPECT_EQ(comment.rfind("# " + std::to_string(n) + ": ", 0), 0u) << comment;
    EXPECT_EQ(lines[size_t(2 * n - 1)], BuiltInMessages()[size_t(n)]) << n;
  }
  EXPECT_EQ(lines[0], "# 1: opening menu, first item: view the document; room for 44 characters");
  EXPECT_EQ(lines[16], "# 9: status line while searching; && is the page; room for 76 characters");
  EXPECT_EQ(lines[34],
            "# 18: print dialog: the answer letters of message 17, IBM then ASCII; the letters in this "
            "order, one a choice");
  EXPECT_EQ(lines[54],
            "# 28: status line key help, with printing and the pop-up's F10; room for 79 characters");

  // A translation made from it: line numbers in what is said are the file's.
  std::string translated = r.out;
  translated.replace(translated.find("\nView Document\n"), 15, "\nDokument ansehen\n");
  const size_t at = translated.find("\nSearching...   Page: &&\n");
  translated.replace(at, 25, "\nSuche...\n");
  BuildOptions o;
  o.messagesName = "de.txt";
  o.messagesText = translated;
  BuildResult built = BuildDocument(o, kProgram, "text\n");
  ASSERT_TRUE(built.ok()) << built.error;
  EXPECT_EQ(built.notes,
            std::vector<std::string>{"de.txt:18: message 9 has no \"&&\" for what the viewer fills in "
                                     "(\"Searching...   Page: &&\")"});
  PageLines page = ReadDocumentPage(built.document, 0);
  ASSERT_EQ(page.lines.size(), size_t(kMessageCount));
  EXPECT_EQ(page.lines[0], "Dokument ansehen");
  EXPECT_EQ(page.lines[62], "Page && of");
  // A file of exactly 63 lines has no comments: a message may start with "#".
  std::string plain = "#1 Dokument\n";
  for (int n = 2; n <= kMessageCount; ++n) plain += std::string(BuiltInMessages()[size_t(n)]) + "\n";
  o.messagesText = plain;
  built = BuildDocument(o, kProgram, "text\n");
  ASSERT_TRUE(built.ok()) << built.error;
  EXPECT_EQ(ReadDocumentPage(built.document, 0).lines[0], "#1 Dokument");
  // One message short among the comments.
  o.messagesText = r.out.substr(0, r.out.rfind("# 63:"));
  EXPECT_EQ(
      BuildDocument(o, kProgram, "x").error,
      "de.txt: 62 messages; a messages file has exactly 63, one message per line (lines starting with # are "
      "comments)");
}

TEST(MessagesTemplate, TheHelpAndTheGuideNameIt) {
  EXPECT_NE(HelpText().find("--messages-template"), std::string_view::npos);
  EXPECT_NE(HelpText().find("  docbuild --messages-template\n"), std::string_view::npos);
  EXPECT_NE(ReadWhole(DOCVIEW_SOURCE_DIR "/docs/guide.txt").find("--messages-template"), std::string::npos);
}

}  // namespace
}  // namespace docview
